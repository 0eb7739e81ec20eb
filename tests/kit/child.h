#pragma once
// Programs run by tests as real child processes: one run to its end with its output, or one kept
// running (a server) whose standard output the test reads line by line.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovi::testing {

struct ChildResult {
  int status = -1;  // the exit status; 128 + the signal for a death by a signal; -1: not started or over time
  std::string out;
  std::string err;
};

// Runs `program` with `args`, the test's environment with `env` ("NAME=value") set on top, and
// `input` on its standard input; killed when it runs longer than `limit`.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const std::string& input = "",
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

class ChildProcess {
 public:
  // Starts `program` with standard output to a pipe the test reads; throws when it cannot start.
  // Standard error goes where the test's own goes, or is appended to `errorFile` when one is named.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& errorFile = "");
  // Ends it like stop() when it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its output, at most `limit` away; nullopt at its end or after the limit.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // Waits at most `limit` for it to end by itself; its exit status when it did.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL after `grace`; its exit status as runChild gives it.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // SIGKILL at once, as a crash or a power cut would end it; its exit status (128 + 9).
  int kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

// The environment of a child: the test's own with `env` set on top.
std::vector<std::string> childEnvironment(const std::vector<std::string>& env);

}  // namespace tovi::testing
