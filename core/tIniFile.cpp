#include "tIniFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithName(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && sameName(name.substr(0, prefix.size()), prefix);
}

bool blank(std::string_view line) {
  return trim(line).empty();
}

// A name or value that would end its line early, or make a key line read back as something else.
bool fitsOneLine(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// The section a line opens, if it is a section line.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// The key of a key=value line (comments and other lines have none).
std::optional<std::string_view> keyOf(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

std::runtime_error failure(const std::string& what, const std::filesystem::path& path, int err) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

// Closes the descriptor when the scope ends, unless it was closed (and checked) already.
struct tFd {
  int fd = -1;
  ~tFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A new file is private: sys.ini names the server; its administrator may keep a password in it.
mode_t modeToKeep(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0600;
}

// Created here or not at all: an existing name (a leftover, or a link planted by someone else) is
// never opened, so nothing outside this file is written through it.
int createExclusive(const std::filesystem::path& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

void writeAll(int fd, const std::string& text, const std::filesystem::path& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure("Cannot write", path, errno);
    done += static_cast<size_t>(n);
  }
}

void syncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  tFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || ::fsync(dir.fd) != 0) throw failure("Cannot sync the folder of", file, errno);
}

// Written beside the file, synced and renamed over it, then the folder synced: a crash or a full
// disk leaves either the old file or the new one, never half of one.
void replaceFile(const std::filesystem::path& path, const std::string& text) {
  const mode_t mode = modeToKeep(path);
  const std::filesystem::path tmp = path.string() + ".tmp";
  tFd out{createExclusive(tmp, mode)};
  if (out.fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0) out.fd = createExclusive(tmp, mode);
  if (out.fd < 0) throw failure("Cannot create", tmp, errno);
  try {
    if (::fchmod(out.fd, mode) != 0) throw failure("Cannot set the mode of", tmp, errno);
    writeAll(out.fd, text, tmp);
    if (::fsync(out.fd) != 0) throw failure("Cannot write", tmp, errno);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) throw failure("Cannot write", tmp, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw failure("Cannot write", path, errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  syncFolder(path);
}

}  // namespace

tIniFile::tIniFile(std::filesystem::path path) : fpath(std::move(path)) {}

std::optional<std::vector<std::string>> tIniFile::tryReadLines(int& err) const {
  std::vector<std::string> lines;
  tFd in{::open(fpath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return lines;  // no file there: nothing in it
    err = errno;
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    std::string line(rest.substr(0, eol));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
  }
  return lines;
}

std::vector<std::string> tIniFile::readLines() const {
  // Reading settings falls back to the defaults whatever went wrong.
  int err = 0;
  return tryReadLines(err).value_or(std::vector<std::string>{});
}

std::string tIniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  bool inSection = false;
  for (const std::string& line : readLines()) {
    if (auto s = sectionOf(line)) {
      inSection = sameName(*s, section);
    } else if (inSection) {
      auto k = keyOf(line);
      if (k && sameName(*k, key)) return std::string(trim(std::string_view(line).substr(line.find('=') + 1)));
    }
  }
  return std::string(def);
}

int tIniFile::readInteger(std::string_view section, std::string_view key, int def) const {
  const std::string text = readString(section, key, "");
  if (text.empty()) return def;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || v < INT_MIN || v > INT_MAX) return def;
  return static_cast<int>(v);
}

std::vector<tIniSection> tIniFile::readSections(std::string_view prefix) const {
  int err = 0;
  std::optional<std::vector<std::string>> lines = tryReadLines(err);
  if (!lines) throw failure("Cannot read", fpath, err);
  std::vector<tIniSection> out;
  bool inSection = false;
  for (const std::string& line : *lines) {
    if (auto s = sectionOf(line)) {
      inSection = startsWithName(*s, prefix);
      if (inSection) out.push_back({std::string(*s), {}});
    } else if (inSection) {
      if (auto k = keyOf(line))
        out.back().values.emplace_back(std::string(*k),
                                       std::string(trim(std::string_view(line).substr(line.find('=') + 1))));
    }
  }
  return out;
}

void tIniFile::replaceSections(std::string_view prefix, const std::vector<tIniSection>& sections) const {
  std::vector<std::string> added;
  for (const tIniSection& s : sections) {
    if (!fitsOneLine(s.name) || s.name.find(']') != std::string::npos)
      throw std::invalid_argument("Section name cannot be written to " + fpath.string() + ": " + s.name);
    if (!added.empty()) added.emplace_back();
    added.push_back("[" + s.name + "]");
    for (const auto& [key, value] : s.values) {
      if (!fitsOneLine(key) || !fitsOneLine(value) || key.find('=') != std::string::npos || blank(key) ||
          key.find_first_of(";#[") == 0)
        throw std::invalid_argument("Key cannot be written to " + fpath.string() + " [" + s.name +
                                    "]: " + key);
      added.push_back(key + "=" + value);
    }
  }
  int err = 0;
  std::optional<std::vector<std::string>> read = tryReadLines(err);
  if (!read) throw failure("Cannot read", fpath, err);
  const std::vector<std::string>& lines = *read;

  // A section runs from its heading to its last line that is not blank; the blank lines after it
  // stay as the gap before whatever follows, so that removing sections leaves one gap where they
  // stood, not one per section.
  std::vector<bool> drop(lines.size(), false);
  std::optional<size_t> first;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto s = sectionOf(lines[i]);
    if (!s || !startsWithName(*s, prefix)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !sectionOf(lines[end])) ++end;
    size_t last = i;
    for (size_t k = i + 1; k < end; ++k)
      if (!blank(lines[k])) last = k;
    for (size_t k = i; k <= last; ++k) drop[k] = true;
    // The new sections go where the first one stood, between its gaps; any other takes its own
    // gap before it along.
    if (first || added.empty())
      for (size_t k = i; k > 0 && blank(lines[k - 1]) && !drop[k - 1]; --k) drop[k - 1] = true;
    if (!first) first = i;
  }
  if (!first && added.empty()) return;

  std::vector<std::string> out;
  auto insert = [&] {
    if (added.empty()) return;
    if (!out.empty() && !blank(out.back())) out.emplace_back();
    out.insert(out.end(), added.begin(), added.end());
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (first && i == *first) {
      insert();
      // What follows the new sections keeps a gap from them.
      size_t next = i;
      while (next < lines.size() && drop[next]) ++next;
      if (!added.empty() && next < lines.size() && !blank(lines[next])) out.emplace_back();
    }
    if (!drop[i]) out.push_back(lines[i]);
  }
  if (!first) insert();

  std::string text;
  for (const std::string& line : out) text.append(line).push_back('\n');
  replaceFile(fpath, text);
}

void tIniFile::writeValues(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values) const {
  // Only a file that is not there counts as empty: rewriting one that could not be read would
  // replace every other section in it with nothing.
  int err = 0;
  std::optional<std::vector<std::string>> read = tryReadLines(err);
  if (!read) throw failure("Cannot read", fpath, err);
  std::vector<std::string> lines = std::move(*read);
  std::vector<bool> written(values.size(), false);
  bool inSection = false;
  bool found = false;
  size_t insertAt = lines.size();  // after the section's last key line
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto s = sectionOf(lines[i])) {
      inSection = sameName(*s, section);
      if (inSection) {
        found = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (!trim(lines[i]).empty()) insertAt = i + 1;
    auto k = keyOf(lines[i]);
    if (!k) continue;
    for (size_t v = 0; v < values.size(); ++v) {
      if (!written[v] && sameName(*k, values[v].first)) {
        lines[i] = values[v].first + "=" + values[v].second;
        written[v] = true;
      }
    }
  }
  std::vector<std::string> added;
  for (size_t v = 0; v < values.size(); ++v) {
    if (!written[v]) added.push_back(values[v].first + "=" + values[v].second);
  }
  if (!found) {
    insertAt = lines.size();
    std::string header(1, '[');
    header.append(section).push_back(']');
    added.insert(added.begin(), std::move(header));
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());

  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  replaceFile(fpath, text);
}
