/*
 * Move-only holder of a descriptor: a move hands the number over and leaves -1 behind, so only the
 * last holder closes it.
 */
#pragma once
// Owns one file descriptor (socket, eventfd) and closes it exactly once.
#include <unistd.h>

#include <utility>

class tFd {
 public:
  tFd() = default;
  explicit tFd(int fd) : ffd(fd) {}
  ~tFd() { reset(); }
  tFd(tFd&& o) noexcept : ffd(std::exchange(o.ffd, -1)) {}
  tFd& operator=(tFd&& o) noexcept {
    // Without this check a self-move would close the descriptor it keeps.
    if (this != &o) {
      reset();
      ffd = std::exchange(o.ffd, -1);
    }
    return *this;
  }
  tFd(const tFd&) = delete;
  tFd& operator=(const tFd&) = delete;

  int get() const { return ffd; }
  bool valid() const { return ffd >= 0; }
  explicit operator bool() const { return valid(); }
  void reset(int fd = -1) {
    if (ffd >= 0) ::close(ffd);
    ffd = fd;
  }

 private:
  int ffd = -1;
};
