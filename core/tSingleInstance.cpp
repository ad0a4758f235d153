#include "tSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string lockPath(const std::string& name) {
  // The runtime directory is private to the user; /tmp is shared, so the user id keeps users apart.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/" + name + ".lock";
  }
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

tSingleInstance::tSingleInstance(const std::string& name) {
  const int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  ffd = fd;
}

tSingleInstance::~tSingleInstance() {
  if (ffd >= 0) ::close(ffd);
}
