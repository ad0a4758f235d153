/*
 * Turns the program's argument list into a run mode plus the per-user-data choice, and supplies
 * the texts printed for --help and --version. parse() walks the arguments once, recording the
 * known flags and returning Error at the first unknown "--" option. After the walk, help outranks
 * version and both outrank headless.
 */
#include "tCommandLine.h"

namespace {

// Only double-dash arguments and the two short forms count as ours; anything else, such as
// "-platform offscreen", passes through untouched in console mode.
bool isOurs(const std::string& a) {
  return a.starts_with("--") || a == "-h" || a == "-v";
}

}  // namespace

tCommandLine tCommandLine::parse(const std::vector<std::string>& args) {
  tCommandLine out;
  bool headless = false;
  bool perUser = false;
  bool help = false;
  bool version = false;
  for (const std::string& a : args) {
    if (a == "--headless") {
      headless = true;
    } else if (a == "--per-user-data") {
      perUser = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version" || a == "-v") {
      version = true;
    } else if (isOurs(a)) {
      return {tRunMode::Error, "unknown option '" + a + "'"};
    } else if (headless) {
      // Without a window there is no toolkit to hand the argument to.
      return {tRunMode::Error, "unexpected argument '" + a + "' with --headless"};
    }
  }
  // Help beats version, so {"--version", "-h"} gives Help; both also win over --headless.
  if (help) return {tRunMode::Help, {}};
  if (version) return {tRunMode::Version, {}};
  // The first loop lets through toolkit arguments that come before --headless, so {"-platform",
  // "offscreen", "--headless"} is rejected here instead.
  if (headless) {
    // Toolkit arguments given before --headless are just as meaningless.
    for (const std::string& a : args)
      if (a != "--headless" && a != "--per-user-data")
        return {tRunMode::Error, "unexpected argument '" + a + "' with --headless"};
    out.mode = tRunMode::Headless;
  }
  // Only Console and Headless results carry the flag; the earlier returns leave it false.
  out.perUserData = perUser;
  return out;
}

std::string tCommandLine::usage(const std::string& program) {
  return "Usage: " + program +
         " [--headless] [--per-user-data] | --help | --version\n"
         "\n"
         "Monitors power-over-coax chassis through their management server.\n"
         "Without options the console starts with its login window.\n"
         "\n"
         "  --headless       run the monitoring, alarm evaluation and event log without a\n"
         "                   window or a login (rows name the user \"service\"); SIGTERM or\n"
         "                   SIGINT ends it\n"
         "  --per-user-data  keep the data in the user's data folder, $XDG_DATA_HOME/tarvelion\n"
         "                   (~/.local/share/tarvelion), instead of the working folder\n"
         "  -h, --help       show this text and exit\n"
         "  -v, --version    show the version and exit\n"
         "\n"
         "Data folder: the working folder, or the user's data folder with --per-user-data or\n"
         "when the environment holds TARVELION_PER_USER_DATA=1 (the menu entry gives the\n"
         "option, the service unit sets the variable).\n";
}

std::string tCommandLine::version() {
  return "tarvelion " TARVELION_VERSION "\n";
}
