// A desktop tool (or open program) that reports the descriptors above standard error it was
// started with: their numbers as the value of a "get" answer, their count as its exit status.

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 100;
  const int own = ::dirfd(dir);
  std::string list;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == own) continue;
    if (!list.empty()) list += ' ';
    list += entry->d_name;
    ++count;
  }
  ::closedir(dir);
  std::printf("{\"ok\":true,\"data\":{\"value\":\"%s\"}}\n", list.c_str());
  return count > 99 ? 99 : count;
}
