#pragma once
// The wall display's messages: a full state for a viewer that (re)connects and,
// after it, only what changed between the state a viewer was last sent and the
// newest. Each viewer looks at one page and is sent every site's summary plus
// that page's part: each site's chassis cells (overview), each site's alarm
// rows, or one chassis of one site. The chassis cells travel as one letter each
// in a string and the ids as runs, so the largest fleet's full state stays
// around 70 KB a site.
//
// A message: {"full":bool,"now":ms, "order":[keys] when the list of sites changed (always in a full
// one), "sites":[{"key":..., the summary when it changed, "ids"/"cells"/"cellChanges" or
// "rows"/"rowsSet"/"rowsDrop" when they changed}] for the sites with news, "chassis":{...}|null}.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "tWallState.h"

struct tWallView {
  enum class Page : uint8_t { Overview, Alarms, Chassis };
  Page page = Page::Overview;
  int32_t chassis = 0;  // for Page::Chassis
  std::string site;     // for Page::Chassis: the key of the chassis' site
  auto operator<=>(const tWallView&) const = default;
};

// The key the first site has in addresses and messages.
inline constexpr std::string_view kWallFirstSite = "main";

// JSON for `view`: everything when `before` is null, otherwise what changed since `before`.
// Empty when nothing changed.
std::string wallMessage(const tWallState* before, const tWallState& now, const tWallView& view);
// Ids as runs of consecutive values: [[first,count],...].
std::string wallIdRuns(const std::vector<int32_t>& ids);
