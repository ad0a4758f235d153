/*
 * Turns the simulator's command-line arguments into tSimOptions. Each option is matched in turn,
 * its value is taken from the next argument and range-checked, and a schedule file is loaded as
 * soon as --script is seen. Every bad input surfaces as an exception whose text is meant for the
 * user, and then nothing is returned.
 */
#include "tSimOptions.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace {
template <class T>
T integer(std::string_view opt, std::string_view text, T lo, T hi) {
  // Parses through long long so that every T up to uint32_t fits. The whole text must be consumed,
  // so '12x' or ' 12' is refused, as is a value outside lo..hi such as 70000 for a 16-bit port.
  long long v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || v < static_cast<long long>(lo) ||
      v > static_cast<long long>(hi)) {
    throw tSimUsageError(std::string(opt) + " expects a whole number " + std::to_string(lo) + ".." +
                         std::to_string(hi) + ", not '" + std::string(text) + "'");
  }
  return static_cast<T>(v);
}

double real(std::string_view opt, std::string_view text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Besides trailing text, this rejects infinities, NaN and negatives: every time and rate option
  // is a non-negative number of seconds or of events per second.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v) || v < 0) {
    throw tSimUsageError(std::string(opt) + " expects a number >= 0, not '" + std::string(text) + "'");
  }
  return v;
}

std::vector<tSimEvent> readScript(std::string_view path) {
  std::ifstream in{std::string(path)};
  if (!in) throw tSimUsageError("cannot read the schedule file '" + std::string(path) + "'");
  try {
    return loadSimScript(in);
  } catch (const tSimScriptError& e) {
    // Puts the file path in front of the schedule's own error text so the user learns which file
    // is bad.
    throw tSimScriptError(std::string(path) + ": " + e.what());
  }
}
}  // namespace

const char* simUsage() {
  return "usage: tarvelion-sim [options]\n"
         "  --port N          TCP port on 127.0.0.1 (default 8088; 0 picks a free one and prints it)\n"
         "  --devices N       number of chassis, 0..65535 (default 8; port types cycle 1..8)\n"
         "  --seed S          random seed (default 1)\n"
         "  --faults R        random faults per second (default 0)\n"
         "  --script FILE     scheduled events, one a line (see sim/README.md)\n"
         "  --silent-at T     stop answering and sending T seconds after start ...\n"
         "  --silent-for N    ... for N seconds\n"
         "  --storm N         N chassis flip port P1 every second ...\n"
         "  --storm-at T      ... from T seconds after start (default 0) ...\n"
         "  --storm-for D     ... for D seconds (default: until stopped)\n"
         "  --card-every S    push one chassis' card presence every S seconds (default 30; 0 never)\n"
         "  --verbose         also log routine answers\n"
         "  --help            this text\n";
}

tSimOptions parseSimOptions(std::span<const std::string_view> args) {
  tSimOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    // Takes the next argument as this option's value and moves i past it, so the loop does not
    // read the value as an option; an option at the end of the list has no value and throws.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw tSimUsageError(std::string(opt) + " needs a value");
      return args[++i];
    };
    if (opt == "--port") {
      o.port = integer<uint16_t>(opt, value(), 0, 65535);
    } else if (opt == "--devices") {
      o.devices = integer<int>(opt, value(), 0, 65535);
    } else if (opt == "--seed") {
      o.seed = integer<uint32_t>(opt, value(), 0, UINT32_MAX);
    } else if (opt == "--faults") {
      o.faults = real(opt, value());
    } else if (opt == "--script") {
      o.script = readScript(value());
    } else if (opt == "--silent-at") {
      o.silentAt = real(opt, value());
    } else if (opt == "--silent-for") {
      o.silentFor = real(opt, value());
    } else if (opt == "--storm") {
      o.stormCount = integer<int>(opt, value(), 0, 65535);
    } else if (opt == "--storm-at") {
      o.stormAt = real(opt, value());
    } else if (opt == "--storm-for") {
      o.stormFor = real(opt, value());
    } else if (opt == "--card-every") {
      o.cardEvery = real(opt, value());
    } else if (opt == "--verbose") {
      o.verbose = true;
    } else {
      throw tSimUsageError("unknown option '" + std::string(opt) + "'");
    }
  }
  // Checked after the loop so the two options may come in either order; a scheduled silence must
  // have a positive length.
  if (o.silentAt >= 0 && o.silentFor <= 0) throw tSimUsageError("--silent-at needs --silent-for N > 0");
  return o;
}
