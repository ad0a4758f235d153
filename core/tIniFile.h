#pragma once
// A small INI file reader and writer (sections in brackets, key=value lines).
// Section and key names match in any letter case. Reading never creates the
// file; writing changes only the given keys and keeps every other line as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class tIniFile {
 public:
  explicit tIniFile(std::filesystem::path path);

  // A missing file, section or key, or a value that is not a whole decimal number, gives the default.
  int readInteger(std::string_view section, std::string_view key, int def) const;
  std::string readString(std::string_view section, std::string_view key, std::string_view def) const;

  // Sets each key of `section` (adding the section or key when missing) and rewrites the file
  // through a new file beside it, keeping the file's mode (0600 for a new file). Throws
  // std::runtime_error naming the file and the reason when it cannot be read (other than by not
  // being there) or written; the file is then as it was.
  void writeValues(std::string_view section,
                   const std::vector<std::pair<std::string, std::string>>& values) const;

 private:
  // The file's lines; no lines for a missing file, nothing (and the reason in `err`) when it
  // exists but cannot be read.
  std::optional<std::vector<std::string>> tryReadLines(int& err) const;
  std::vector<std::string> readLines() const;
  std::filesystem::path fpath;
};
