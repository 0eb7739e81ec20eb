// A child that keeps its standard output full: it widens the pipe and hands it the same pages
// again and again without copying them, so it refills the pipe faster than any reader empties it
// and every read of the other end finds a full buffer waiting.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

int main() {
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  std::vector<char> chunk(1 << 20, 'x');
  for (;;) {
    iovec part{chunk.data(), chunk.size()};
    if (::vmsplice(STDOUT_FILENO, &part, 1, 0) < 0 && ::write(STDOUT_FILENO, chunk.data(), chunk.size()) < 0) return 1;
  }
}
