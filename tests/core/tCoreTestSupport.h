#pragma once
// Shared pieces of the core tests: a private working directory and file helpers.
#include <filesystem>
#include <string>

class tTempDir {
 public:
  tTempDir();
  ~tTempDir();
  tTempDir(const tTempDir&) = delete;
  tTempDir& operator=(const tTempDir&) = delete;
  const std::filesystem::path& path() const { return fpath; }
  std::filesystem::path operator/(const char* name) const { return fpath / name; }

 private:
  std::filesystem::path fpath;
};

std::string readFileText(const std::filesystem::path& p);
void writeFileText(const std::filesystem::path& p, const std::string& text);
