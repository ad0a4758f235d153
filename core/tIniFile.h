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

// One section as it stands in the file: its name as written and its key=value lines in order.
struct tIniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  bool operator==(const tIniSection&) const = default;
};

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

  // Every section whose name starts with `prefix` (any letter case), in file order; a name that
  // occurs twice gives two sections. None for a missing file. Throws std::runtime_error naming the
  // file and the reason when it is there but cannot be read.
  std::vector<tIniSection> readSections(std::string_view prefix) const;

  // Replaces every section whose name starts with `prefix` (with its keys and comments) by
  // `sections`, put where the first of them stood, or at the end when there was none. Every other
  // line stays as it was; nothing is written when there is nothing to remove or add. Throws
  // std::invalid_argument for a name or value that cannot stand on one line, and otherwise fails
  // as writeValues does.
  void replaceSections(std::string_view prefix, const std::vector<tIniSection>& sections) const;

 private:
  // The file's lines; no lines for a missing file, nothing (and the reason in `err`) when it
  // exists but cannot be read.
  std::optional<std::vector<std::string>> tryReadLines(int& err) const;
  std::vector<std::string> readLines() const;
  std::filesystem::path fpath;
};
