#include "tSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Closes a descriptor at the end of the scope unless it was handed on.
struct tFd {
  int fd = -1;
  ~tFd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::string octal(unsigned mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03o", mode);
  return buf;
}

// Empty when the opened object belongs to this user, is of the expected kind and is closed to others.
std::string whyNotPrivate(int fd, bool folder) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? "not a folder" : "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & 077) != 0) return "open to other users (mode " + octal(st.st_mode & 0777) + ")";
  return {};
}

}  // namespace

tSingleInstance::tSingleInstance(const std::string& name, const std::filesystem::path& sharedBase) {
  const std::string file = name + ".lock";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // The runtime folder is the user's own by contract; only the file itself is checked.
    fpath = std::filesystem::path(runtime) / file;
    tFd folder{::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) {
      refuse(std::strerror(errno));
      return;
    }
    take(folder.fd, file);
    return;
  }
  // /tmp is shared: a folder of the user's own, made 0700 and checked after opening it.
  const std::filesystem::path dir = sharedBase / (name + "-" + std::to_string(::geteuid()));
  fpath = dir / file;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    refuse(std::strerror(errno));
    return;
  }
  tFd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (folder.fd < 0) {
    refuse(dir.string() + ": " + std::strerror(errno));
    return;
  }
  if (std::string why = whyNotPrivate(folder.fd, true); !why.empty()) {
    refuse(dir.string() + ": " + why);
    return;
  }
  take(folder.fd, file);
}

void tSingleInstance::take(int folder, const std::string& file) {
  tFd fd{::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
  if (fd.fd < 0) return refuse(std::strerror(errno));
  if (std::string why = whyNotPrivate(fd.fd, false); !why.empty()) return refuse(why);
  if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      fstate = tState::Running;
      return;
    }
    return refuse(std::strerror(errno));
  }
  ffd = fd.release();
  fstate = tState::Acquired;
}

void tSingleInstance::refuse(const std::string& reason) {
  fstate = tState::Unusable;
  ferror = "Cannot use the lock file " + fpath.string() + ": " + reason;
}

tSingleInstance::~tSingleInstance() {
  if (ffd >= 0) ::close(ffd);
}
