/*
 * Starts programs with posix_spawn and gathers their output and exit status. runChild feeds input
 * and drains both output streams in one poll loop, then collects the child; ChildProcess keeps a
 * child running and reads its output by line. Both go through spawn(), childEnvironment() and
 * statusOf(), so environment and status follow the same rules. In ChildProcess, status_ is filled
 * when the child is collected, and later calls answer from it without touching the pid again.
 */
#include "kit/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

extern char** environ;

namespace tovi::testing {
namespace {

using Clock = std::chrono::steady_clock;

// O_CLOEXEC keeps these ends out of the children; the copies made by adddup2 in spawn() lose the
// flag and stay open. Without it a child would inherit the write end of its own input and never
// see that input end.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    read = fds[0];
    write = fds[1];
  }
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // argv and envp hold pointers into argStore and envStore, so both stores must stay unchanged
  // until posix_spawn returns; each array ends with a null pointer.
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = childEnvironment(env);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& env) {
  // Keyed by name so that a later entry replaces an earlier one: with PATH=/usr/bin inherited and
  // PATH=/a, PATH=/b in env, the result holds only PATH=/b.
  std::map<std::string, std::string> all;
  for (char** e = environ; e && *e; ++e) {
    std::string item(*e);
    all[item.substr(0, item.find('='))] = item;
  }
  for (const auto& item : env) all[item.substr(0, item.find('='))] = item;
  std::vector<std::string> out;
  for (auto& [name, item] : all) out.push_back(item);
  return out;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& input, std::chrono::milliseconds limit) {
  ChildResult result;
  Pipe in, out, err;
  pid_t pid = spawn(program, args, env, in.read, out.write, err.write);
  // The parent drops the child's ends at once: while it held out.write or err.write, reading would
  // never reach the end of output.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (pid < 0) {
    closeFd(in.write);
    closeFd(out.read);
    closeFd(err.read);
    return result;
  }
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty()) closeFd(in.write);
  const auto deadline = Clock::now() + limit;
  bool overTime = false;
  // A child that stops reading must not end the test: SIGPIPE is held back while writing to it.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  while (out.read >= 0 || err.read >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      overTime = true;
      break;
    }
    // poll ignores negative descriptors and leaves their revents at 0, so a stream already closed
    // takes no part.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(i == 0 ? out.read : err.read);
      }
    }
    if (in.write >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // An error such as EPIPE gives up the rest of the input by counting it as written, which
      // closes the pipe below; output is still read.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) closeFd(in.write);
    }
  }
  closeFd(in.write);
  closeFd(out.read);
  closeFd(err.read);
  const timespec zero{0, 0};
  // Takes a SIGPIPE still pending from the writes; once the old mask returns it could otherwise be
  // delivered and end the test.
  while (::sigtimedwait(&pipeSignal, nullptr, &zero) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (overTime) ::kill(pid, SIGKILL);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = overTime ? -1 : statusOf(raw);
  return result;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& errorFile) {
  Pipe out;
  int err = -1;
  if (!errorFile.empty()) {
    err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (err < 0) throw std::runtime_error("cannot open " + errorFile);
  }
  pid_ = spawn(program, args, env, -1, out.write, err);
  closeFd(out.write);
  closeFd(err);
  if (pid_ < 0) {
    closeFd(out.read);
    throw std::runtime_error("cannot start " + program);
  }
  out_ = out.read;
}

ChildProcess::~ChildProcess() {
  stop();
  closeFd(out_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Buffered text comes first, so a line already received is returned even with a limit of zero.
    // From "a\nb" it returns "a" and keeps "b" until a newline follows.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (out_ < 0 || left <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n > 0) {
      buffered_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      closeFd(out_);
    }
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_ || pid_ < 0) return status_;
  // Waits for the exit on a descriptor of the process.
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (exited >= 0) {
    pollfd fd{exited, POLLIN, 0};
    while (::poll(&fd, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
    ::close(exited);
  }
  int raw = 0;
  // WNOHANG makes a timeout leave status_ empty instead of blocking.
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = statusOf(raw);
  return status_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  if (auto status = wait(grace)) return *status;
  return kill();
}

int ChildProcess::kill() {
  if (status_) return *status_;
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  // A child that ended before the signal is still waiting to be collected, so its own status is
  // returned rather than 137.
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = statusOf(raw);
  return *status_;
}

}  // namespace tovi::testing
