// Another program holding a file's lock ("<path>.lock", as file_lock takes
// it): a child process that locks it, says so, and holds it until it is
// let go (or the test ends).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct lock_holder {
  pid_t pid = -1;
  int go = -1;  // closed: the child lets the lock go and ends

  explicit lock_holder(const std::string& path) {
    int held[2], release[2];
    if (pipe(held) != 0) return;
    if (pipe(release) != 0) {
      close(held[0]);
      close(held[1]);
      return;
    }
    const std::string lock = path + ".lock";
    pid = fork();
    if (pid == 0) {
      close(held[0]);
      close(release[1]);
      const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(held[1], "h", 1) != 1) _exit(1);
      char c;
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(held[1]);
    close(release[0]);
    go = release[1];
    char c = 0;
    if (pid < 0 || read(held[0], &c, 1) != 1) pid = -1;
    close(held[0]);
  }
  bool holds() const { return pid > 0; }
  void let_go() {
    if (go >= 0) close(go);
    go = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~lock_holder() { let_go(); }
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;
};
