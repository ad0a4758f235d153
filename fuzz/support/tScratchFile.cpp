#include "tScratchFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// $TMPDIR when it is set (scripts/fuzz-run points it at a folder of its own in /dev/shm and removes
// it afterwards), otherwise /dev/shm, otherwise /tmp.
std::filesystem::path makeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/dev/shm";
  if (::access(base.c_str(), W_OK) != 0) base = "/tmp";
  std::string pattern = base + "/tarvelion-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

tScratchFile::tScratchFile() : fdir(makeFolder()) {}

tScratchFile::~tScratchFile() {
  std::error_code ec;
  std::filesystem::remove_all(fdir, ec);
}

std::filesystem::path tScratchFile::write(std::string_view name, std::span<const uint8_t> bytes) const {
  const std::filesystem::path file = path(name);
  for (const char* side : {"-wal", "-shm", "-journal"}) ::unlink((file.string() + side).c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return file;
}
