/*
 * Decides where the program keeps its data and where it finds its pictures and manual, from an
 * environment lookup, the working folder and the executable's folder passed in by the caller.
 * choose() settles both folders; prepare() then creates a per-user data folder before it is used.
 */
#include "tDataFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPerUserVar = "TARVELION_PER_USER_DATA";

fs::path perUserFolder(const tDataFolder::Env& env) {
  const std::optional<std::string> xdg = env("XDG_DATA_HOME");
  // XDG_DATA_HOME counts only when set, non-empty and absolute; without HOME the result is the
  // relative ".local/share/tarvelion".
  if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "tarvelion";
  const std::optional<std::string> home = env("HOME");
  return fs::path(home.value_or("")) / ".local" / "share" / "tarvelion";
}

bool hasPictures(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir / "res", ec);
}

}  // namespace

tDataFolder tDataFolder::choose(const Env& env, const fs::path& cwd, const fs::path& exeDir) {
  tDataFolder out;
  out.data = cwd;
  const std::optional<std::string> flag = env(kPerUserVar);
  // Only "1" switches to the per-user folder; "0" or an empty value silently keeps the working
  // folder, and any other value (say "yes") keeps it with a warning.
  if (flag && *flag == "1") {
    out.perUser = true;
    out.data = perUserFolder(env);
  } else if (flag && !flag->empty() && *flag != "0") {
    out.warning = std::string(kPerUserVar) + "='" + *flag + "' is not 0 or 1; using the working folder";
  }
  // For an executable in /usr/bin this is /usr/share/tarvelion; the first folder holding res/
  // wins, else the data folder.
  const fs::path installed = exeDir.parent_path() / "share" / "tarvelion";
  if (hasPictures(out.data))
    out.resources = out.data;
  else if (hasPictures(installed))
    out.resources = installed;
  else if (hasPictures(exeDir))
    out.resources = exeDir;
  else
    out.resources = out.data;
  return out;
}

tDataFolder::Env tDataFolder::processEnv() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

void tDataFolder::prepare() const {
  if (!perUser) return;
  std::error_code ec;
  if (fs::is_directory(data, ec)) return;
  // Errors creating the parent are ignored here; the mkdir below still fails, or succeeds when the
  // folder appeared meanwhile.
  fs::create_directories(data.parent_path(), ec);
  // The folder holds password hashes: only its owner may enter it.
  if (::mkdir(data.c_str(), 0700) != 0 && !fs::is_directory(data, ec))
    throw std::runtime_error("cannot create the data folder " + data.string());
}

// Searches the resources folder before the installed share folder; returns an empty path when
// neither holds help/index.html.
fs::path tDataFolder::shippedManual(const fs::path& resources, const fs::path& exeDir) {
  for (const fs::path& dir : {resources, exeDir.parent_path() / "share" / "tarvelion"}) {
    const fs::path manual = dir / "help" / "index.html";
    std::error_code ec;
    if (fs::is_regular_file(manual, ec)) return manual;
  }
  return {};
}
