#pragma once
// Small helpers shared by the benchmark programs: a throw-away folder, a program run to its end
// with its output read (the bare spawn the measured paths are compared with), and a server kept
// running as a child whose output is read line by line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.h"

extern char** environ;

namespace tovi::bench {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tovi-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// This process's environment with `extra` ("NAME=value") set on top.
inline std::vector<std::string> environment(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// argv/envp arrays pointing into the given texts, which must outlive them.
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts `program` with standard output to a pipe (returned in *out) and standard error to
// /dev/null; -1 when it cannot start.
inline pid_t spawnReading(const std::string& program, char* const* argv, char* const* envp, int* out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    return -1;
  }
  *out = fds[0];
  return pid;
}

// Spawns the program, reads its output to the end and waits for it: nullopt when it could not
// start or did not exit 0.
inline std::optional<std::string> runForOutput(const std::string& program, char* const* argv, char* const* envp) {
  int fd = -1;
  pid_t pid = spawnReading(program, argv, envp, &fd);
  if (pid < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

inline std::optional<std::string> runForOutput(std::vector<std::string> args, std::vector<std::string> env) {
  auto argv = pointers(args);
  auto envp = pointers(env);
  return runForOutput(args.at(0), argv.data(), envp.data());
}

// A program kept running (a server), stopped with SIGTERM (SIGKILL after 5 s) when destroyed.
class Child {
 public:
  Child(std::vector<std::string> args, std::vector<std::string> env) {
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_ = spawnReading(args.at(0), argv.data(), envp.data(), &out_);
    if (pid_ < 0) throw std::runtime_error("cannot start " + args.at(0));
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of its output, at most `limit` away.
  std::optional<std::string> readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      buffered_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Whether it has exited (and is reaped).
  bool exited() {
    if (pid_ < 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!exited() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// The stand-in planning server as a child: its script in `folder`/script.json, its record in
// `folder`/record.jsonl.
struct StandInServer {
  std::unique_ptr<Child> child;
  int port = 0;

  StandInServer(const fs::path& binDir, const fs::path& folder, const nlohmann::json& script,
                const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& env = environment()) {
    std::ofstream(folder / "script.json") << script.dump();
    std::vector<std::string> args = {(binDir / "tools" / "stand_in" / "tovi-stand-in").string(), "--script",
                                     (folder / "script.json").string(), "--record", record(folder).string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    child = std::make_unique<Child>(args, env);
    auto first = child->readLine(std::chrono::seconds(20));
    auto hello = parseJson(first.value_or(""));
    auto said = hello ? getInt(*hello, "port") : std::nullopt;
    if (!said || *said <= 0 || *said > 65535) throw std::runtime_error("the stand-in did not start");
    port = static_cast<int>(*said);
  }

  static fs::path record(const fs::path& folder) { return folder / "record.jsonl"; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The JSON lines of a file that parse.
inline std::vector<nlohmann::json> jsonLines(const fs::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto j = parseJson(line)) out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace tovi::bench
