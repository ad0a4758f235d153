#pragma once
// Sets the process's time zone (TZ) for as long as it lives and puts the one before back after:
// tests of local-time behaviour read the clock of the zone they are written for, whatever the
// machine's is.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class tScopedTimeZone {
 public:
  explicit tScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) fsaved = tz;
    set(zone);
  }
  ~tScopedTimeZone() {
    if (fsaved)
      set(fsaved->c_str());
    else
      set(nullptr);
  }
  tScopedTimeZone(const tScopedTimeZone&) = delete;
  tScopedTimeZone& operator=(const tScopedTimeZone&) = delete;

  static void set(const char* zone) {
    if (zone)
      setenv("TZ", zone, 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> fsaved;
};
