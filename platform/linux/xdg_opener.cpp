/*
 * Starts the opener program directly with posix_spawnp, waits for it and turns its end into true
 * or a sentence for a person. The one-argument open forwards to the other, which does the work in
 * order: refuse unusable addresses, prepare the child's files and signals, spawn, reap, judge the
 * exit status.
 */
#include "linux/xdg_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace tovi {
namespace {

// Frees the spawn settings on every return path. The flags are needed because destroying a
// structure that was not initialised is undefined.
struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actionsMade = false, attrMade = false;
  ~Spawn() {
    if (actionsMade) posix_spawn_file_actions_destroy(&actions);
    if (attrMade) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

XdgOpener::XdgOpener(std::string program) : program_(std::move(program)) {}

bool XdgOpener::open(const std::string& address) { return open(address, nullptr); }

bool XdgOpener::open(const std::string& address, std::string* why) {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  // A NUL would cut the argument short, so another address would open.
  if (address.empty() || address.front() == '-' || address.find('\0') != std::string::npos) {
    return fail("the address cannot be handed to " + program_);
  }

  Spawn setup;
  if (posix_spawn_file_actions_init(&setup.actions) != 0) return fail(program_ + " could not be started");
  setup.actionsMade = true;
  if (posix_spawnattr_init(&setup.attr) != 0) return fail(program_ + " could not be started");
  setup.attrMade = true;
  // Results are combined with |=, which serves to see that some step failed but no longer gives a
  // usable error number; hence the message without a reason.
  int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  rc |= posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // No blocked signals and default dispositions: what the application ignores must not reach it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The system does not let the disposition of SIGKILL or SIGSTOP be changed, so both are left out
  // of the set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  rc |= posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  rc |= posix_spawnattr_setsigmask(&setup.attr, &none);
  rc |= posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc != 0) return fail(program_ + " could not be started");

  // argv needs writable strings, and the address is const.
  std::string argument = address;
  char* argv[] = {program_.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (int failed = ::posix_spawnp(&pid, program_.c_str(), &setup.actions, &setup.attr, argv, environ); failed != 0) {
    // A name with a slash is not looked up on PATH, so this message would mislead there.
    if (failed == ENOENT && program_.find('/') == std::string::npos) {
      return fail("there is no " + program_ + " on PATH");
    }
    return fail(program_ + " could not be started: " + std::strerror(failed));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled in this process can interrupt the wait; giving up then would leave the
    // child unreaped.
    if (errno != EINTR) return fail("how " + program_ + " ended is not known");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFSIGNALED(status)) return fail(program_ + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return fail(program_ + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace tovi
