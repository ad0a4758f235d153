#include "tCommandLine.h"

namespace {

bool isOurs(const std::string& a) {
  return a.starts_with("--") || a == "-h" || a == "-v";
}

}  // namespace

tCommandLine tCommandLine::parse(const std::vector<std::string>& args) {
  tCommandLine out;
  bool headless = false;
  bool help = false;
  bool version = false;
  for (const std::string& a : args) {
    if (a == "--headless") {
      headless = true;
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
  if (help) return {tRunMode::Help, {}};
  if (version) return {tRunMode::Version, {}};
  if (headless) {
    // Toolkit arguments given before --headless are just as meaningless.
    for (const std::string& a : args)
      if (a != "--headless") return {tRunMode::Error, "unexpected argument '" + a + "' with --headless"};
    return {tRunMode::Headless, {}};
  }
  return out;
}

std::string tCommandLine::usage(const std::string& program) {
  return "Usage: " + program +
         " [--headless | --help | --version]\n"
         "\n"
         "Without options the console starts with its login window.\n"
         "\n"
         "  --headless     run the monitoring, alarm evaluation and event log without a window\n"
         "                 or a login (rows name the user \"service\"); SIGTERM or SIGINT ends it\n"
         "  -h, --help     show this text and exit\n"
         "  -v, --version  show the version and exit\n"
         "\n"
         "Data folder: the working folder, or $XDG_DATA_HOME/tarvelion when the environment\n"
         "holds TARVELION_PER_USER_DATA=1 (set by the menu entry and the service unit).\n";
}

std::string tCommandLine::version() {
  return "tarvelion " TARVELION_VERSION "\n";
}
