#pragma once
// Where the program keeps its data (SysDb.dat, sys.ini) and where it reads its
// pictures, alarm sound and help.
//
// A start from a folder (the default) keeps everything in the working folder,
// as it always did. A start from the application menu or the service unit sets
// TARVELION_PER_USER_DATA=1: the data then lives in $XDG_DATA_HOME/tarvelion
// (~/.local/share/tarvelion when XDG_DATA_HOME is unset or not absolute),
// created private (0700) on first start. The choice is explicit so that running
// in an empty folder still creates a fresh database there.
//
// Pictures, sound and help come from the data folder when it has a res/ folder,
// else from the installation's share/tarvelion beside bin/, else from the
// program's own folder (a build tree), else from the data folder anyway.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct tDataFolder {
  std::filesystem::path data;
  std::filesystem::path resources;
  bool perUser = false;
  std::string warning;  // a bad TARVELION_PER_USER_DATA value: said once, then the working folder is used

  using Env = std::function<std::optional<std::string>(const char* name)>;
  static tDataFolder choose(const Env& env, const std::filesystem::path& cwd,
                            const std::filesystem::path& exeDir);
  static Env processEnv();

  // Creates the per-user folder (mode 0700) when missing. Throws std::runtime_error when impossible.
  void prepare() const;

  // The manual shipped with the program: help/index.html of the resource folder
  // (the build tree's program folder included) or of the installation; empty when none.
  static std::filesystem::path shippedManual(const std::filesystem::path& resources,
                                             const std::filesystem::path& exeDir);
};
