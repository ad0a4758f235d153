#pragma once
// The program's own command-line options. Only options that start with "--"
// (and the short -h / -v) are ours; single-dash arguments such as "-platform
// offscreen" keep going to the windowing toolkit as before, so a plain start
// behaves exactly as it always did.
#include <string>
#include <vector>

enum class tRunMode { Console, Headless, Help, Version, Error };

struct tCommandLine {
  tRunMode mode = tRunMode::Console;
  std::string error;         // for Error: what was wrong, one line
  bool perUserData = false;  // --per-user-data: the same choice as TARVELION_PER_USER_DATA=1

  static tCommandLine parse(const std::vector<std::string>& args);  // args without the program name
  static std::string usage(const std::string& program);
  static std::string version();
};
