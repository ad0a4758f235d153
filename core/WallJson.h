#pragma once
// The wall display's messages: a full state for a viewer that (re)connects and,
// after it, only what changed between the state a viewer was last sent and the
// newest. Each viewer looks at one page, and is sent the site's summary plus
// that page's part: the chassis cells (overview), the alarm rows, or one
// chassis. The chassis cells travel as one letter each in a string and the ids
// as runs, so the largest fleet's full state stays around 70 KB.
#include <cstdint>
#include <string>

#include "tWallState.h"

struct tWallView {
  enum class Page : uint8_t { Overview, Alarms, Chassis };
  Page page = Page::Overview;
  int32_t chassis = 0;  // for Page::Chassis
  auto operator<=>(const tWallView&) const = default;
};

// The site key of the one site there is today, as it appears in addresses and messages.
inline constexpr const char* kWallSite = "main";

// JSON for `view`: everything when `before` is null, otherwise what changed since `before`.
// Empty when nothing changed.
std::string wallMessage(const tWallState* before, const tWallState& now, const tWallView& view);
// Ids as runs of consecutive values: [[first,count],...].
std::string wallIdRuns(const std::vector<int32_t>& ids);
