#pragma once
// A private folder for the files a fuzz target hands to the program: in $TMPDIR when it is set,
// otherwise in /dev/shm, so that writing an input and reading it back never waits for a disk. The
// folder and everything in it are removed when the object goes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

class tScratchFile {
 public:
  tScratchFile();
  ~tScratchFile();
  tScratchFile(const tScratchFile&) = delete;
  tScratchFile& operator=(const tScratchFile&) = delete;

  std::filesystem::path path(std::string_view name) const { return fdir / name; }
  // Replaces the file's content with `bytes`, and removes the side files SQLite keeps beside a
  // database of that name (a log left by the last input would be read as part of this one).
  std::filesystem::path write(std::string_view name, std::span<const uint8_t> bytes) const;

 private:
  std::filesystem::path fdir;
};
