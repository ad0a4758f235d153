/*
 * Renders a tMetricsSnapshot as Prometheus text exposition, and fills such snapshots from a device
 * registry and from /proc. tMetricsSnapshot::collect appends one site and its chassis per
 * registry, and tProcessFigures::read takes the process figures. tMetricsText::render then writes
 * every family in a fixed order through tWriter, which hands pieces of kPiece bytes to the
 * caller's sink and stops passing them on once the sink returns false. Each chassis' label set is
 * built once per render in tLabelSets and shared by the per-chassis families. renderMetrics joins
 * all pieces into one QByteArray.
 */
#include "tMetricsText.h"

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

const std::string kNoSite;

// Names indexed by event kind number; eventKindName maps any number outside these 28 entries to
// "unknown".
constexpr std::array<std::string_view, 28> kKindNames = {
    "login",     "box_off",     "box_on",      "card_off",  "card_on",       "port_off",      "port_on",
    "port2_off", "port2_on",    "fiber_off",   "fiber_on",  "fiber_off_t",   "fiber_on_t",    "port_off_t",
    "port_on_t", "port2_off_t", "port2_on_t",  "eoc",       "eou",           "server_off",    "server_on",
    "vec",       "pow_current", "pow_voltage", "pow_power", "pow_current_r", "pow_voltage_r", "pow_power_r"};

// Fills a piece buffer through a raw cursor and hands full pieces to the sink;
// room() makes sure the next writes fit. Once the sink refused, the rest is dropped.
class tWriter {
 public:
  // The buffer starts at one piece and fp is the write cursor inside it; every put assumes that a
  // prior room call reserved enough bytes.
  explicit tWriter(const tMetricsSink& sink) : fsink(sink), fbuf(tMetricsText::kPiece) { fp = fbuf.data(); }
  // If at least n bytes remain nothing happens; otherwise the filled part goes to the sink, and
  // when n exceeds the whole buffer it grows to n, so one oversized line still fits in a single
  // piece.
  void room(size_t n) {
    if (static_cast<size_t>(fbuf.data() + fbuf.size() - fp) >= n) return;
    flush();
    if (fbuf.size() < n) {  // one line longer than a piece (a very long name)
      // Resizing may move the storage, so the cursor is set again from the new data pointer.
      fbuf.resize(n);
      fp = fbuf.data();
    }
  }
  // Sends what was written since the last flush and rewinds the cursor. After a refusal the sink
  // is no longer called, but the buffer keeps being reused so later puts stay in bounds.
  bool flush() {
    const size_t used = static_cast<size_t>(fp - fbuf.data());
    if (used > 0 && fok) fok = fsink(std::string_view(fbuf.data(), used));
    fp = fbuf.data();
    return fok;
  }
  bool ok() const { return fok; }
  void put(std::string_view s) {
    std::memcpy(fp, s.data(), s.size());
    fp += s.size();
  }
  void put(char c) { *fp++ = c; }
  // An int64 takes at most 20 characters, which fits the 24-byte window.
  void putInt(int64_t v) { fp = std::to_chars(fp, fp + 24, v).ptr; }
  // n / 10^Decimals as a decimal, trailing zeros of the fraction dropped. The
  // divisor is a constant, so the divisions compile to multiplications.
  template <int Decimals>
  void putFixed(uint64_t n) {
    // 10^Decimals is computed at compile time; for Decimals 14 that is 1e14, still within uint64.
    constexpr uint64_t scale = [] {
      uint64_t x = 1;
      for (int i = 0; i < Decimals; ++i) x *= 10;
      return x;
    }();
    // The integer part is written first; for putFixed<3>(1500) this is "1".
    fp = std::to_chars(fp, fp + 24, n / scale).ptr;
    uint64_t frac = n % scale;
    // Whole values end here with no point: putFixed<3>(2000) gives "2".
    if (frac == 0) return;
    char digits[Decimals];
    // The fraction is written as exactly Decimals digits, leading zeros included: 500 becomes
    // "500" and 5 becomes "005".
    for (int i = Decimals - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    // Trailing zeros are cut. frac is nonzero, so at least one digit stays, and 1500 ends as
    // "1.5".
    int len = Decimals;
    while (digits[len - 1] == '0') --len;
    *fp++ = '.';
    std::memcpy(fp, digits, static_cast<size_t>(len));
    fp += len;
  }
  void putDouble(double v) { fp = std::to_chars(fp, fp + 32, v).ptr; }

 private:
  const tMetricsSink& fsink;
  std::vector<char> fbuf;
  char* fp = nullptr;
  bool fok = true;
};

// The 32 spare bytes cover the fixed text "# HELP " and "\n# TYPE ", the two blanks and the
// newline.
void header(tWriter& w, std::string_view name, std::string_view type, std::string_view help) {
  w.room(name.size() * 2 + type.size() + help.size() + 32);
  w.put("# HELP ");
  w.put(name);
  w.put(' ');
  w.put(help);
  w.put("\n# TYPE ");
  w.put(name);
  w.put(' ');
  w.put(type);
  w.put('\n');
}

// An empty labels view writes the bare name with no braces, as the totals and process families
// use.
void sample(tWriter& w, std::string_view name, std::string_view labels, int64_t value) {
  w.room(name.size() + labels.size() + 32);
  w.put(name);
  if (!labels.empty()) {
    w.put('{');
    w.put(labels);
    w.put('}');
  }
  w.put(' ');
  w.putInt(value);
  w.put('\n');
}

void sampleDouble(tWriter& w, std::string_view name, double value) {
  w.room(name.size() + 40);
  w.put(name);
  w.put(' ');
  w.putDouble(value);
  w.put('\n');
}

// The exposition is UTF-8: bytes that are not (a name typed in another code page)
// become U+FFFD instead of making the whole scrape unreadable.
std::string validUtf8(const std::string& text) {
  // Pure ASCII is already valid UTF-8, so it is returned without a round trip through QString.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? text : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string siteLabel(const std::string& site) {
  return "site=\"" + escapeLabel(validUtf8(site)) + '"';
}

// Every chassis' label set (site, device_id, name, address) end to end in one buffer, made afresh
// for each scrape and dropped with it: a few milliseconds at 65,535 chassis, where a set kept per
// chassis between scrapes held some 20 MB for good.
class tLabelSets {
 public:
  // Site labels are escaped once per site and then copied for each chassis of that site.
  explicit tLabelSets(const tMetricsSnapshot& s) {
    std::vector<std::string> siteText;
    siteText.reserve(s.sites.size());
    for (const tMetricsSite& site : s.sites) siteText.push_back(siteLabel(site.label));
    const std::string noSite = siteLabel(kNoSite);
    // fat holds one offset per chassis plus a leading zero, so chassis i spans fat[i] to fat[i+1].
    fat.reserve(s.devices.size() + 1);
    ftext.reserve(s.devices.size() * 80);
    fat.push_back(0);
    for (const tMetricsDevice& d : s.devices) {
      // A chassis whose site index lies past the sites list gets the label made from kNoSite.
      ftext += d.site < siteText.size() ? siteText[d.site] : noSite;
      ftext += ",device_id=\"";
      char id[16];
      ftext.append(id, std::to_chars(id, id + sizeof id, d.id).ptr);
      ftext += "\",name=\"";
      ftext += escapeLabel(validUtf8(d.name));
      ftext += "\",address=\"";
      ftext += escapeLabel(validUtf8(d.address));
      ftext += '"';
      fat.push_back(ftext.size());
    }
  }
  // With sets of 100 and 90 bytes, fat is {0, 100, 190}, and index 1 yields the 90 bytes from
  // offset 100; i must be below the number of chassis.
  std::string_view operator[](size_t i) const {
    return std::string_view(ftext).substr(fat[i], fat[i + 1] - fat[i]);
  }

 private:
  std::string ftext;
  std::vector<size_t> fat;  // where each chassis' set starts; one more for the end of the last
};

// Exact decimals: 12207e-8 A, 5835e-6 V and their product 12207*5835e-14 W per count.
enum class tQuantity { Current, Voltage, Power };

// "1\"} " to "16\"} ": what follows port=" on a port line.
constexpr std::array<std::string_view, 16> kPortEnds = {
    "1\"} ", "2\"} ",  "3\"} ",  "4\"} ",  "5\"} ",  "6\"} ",  "7\"} ",  "8\"} ",
    "9\"} ", "10\"} ", "11\"} ", "12\"} ", "13\"} ", "14\"} ", "15\"} ", "16\"} "};

// Writes one line per port for every chassis that has a reading. Q is fixed at compile time, so
// each family's formula is chosen without a test per line.
template <tQuantity Q>
void portFamily(tWriter& w, const tMetricsSnapshot& s, std::string_view name) {
  // name{site="SITE",device_id="ID",port=" with the part up to the id kept while the site is the same
  std::string prefix;
  uint32_t prefixSite = UINT32_MAX;
  size_t idAt = 0;
  for (const tMetricsDevice& d : s.devices) {
    // A chassis never read (reading time 0) gets no port lines, just as the timestamp family skips
    // it.
    if (d.readingTimeMs == 0) continue;
    // The site part is rebuilt only when the site index differs from the previous chassis', so
    // chassis listed site by site reuse it.
    if (d.site != prefixSite) {
      prefixSite = d.site;
      const std::string site = d.site < s.sites.size() ? s.sites[d.site].label : std::string();
      prefix = std::string(name) + '{' + siteLabel(site) + ",device_id=\"";
      idAt = prefix.size();
    }
    char id[16];
    const char* idEnd = std::to_chars(id, id + sizeof id, d.id).ptr;
    const char* idBegin = id;
    // Cutting back to idAt drops the previous chassis' id before the new one is appended.
    prefix.resize(idAt);
    prefix.append(idBegin, idEnd).append("\",port=\"");
    const std::string_view head(prefix);
    // Port counts are clamped to the 16 entries of kPortEnds and of the reading arrays.
    const size_t ports = static_cast<size_t>(std::clamp(d.ports, 0, 16));
    // Room for every port line of the chassis is taken at once; the 32 bytes per line cover the
    // port end and the formatted value.
    w.room((head.size() + 32) * ports);
    for (size_t i = 0; i < ports; ++i) {
      const uint64_t c = d.current[i];
      const uint64_t v = d.voltage[i];
      w.put(head);
      w.put(kPortEnds[i]);
      // Worked example: a count of 2 gives 24414, written as 24414 / 1e8, i.e. "0.00024414"
      // amperes.
      if constexpr (Q == tQuantity::Current)
        w.putFixed<8>(c * 12207);
      else if constexpr (Q == tQuantity::Voltage)
        w.putFixed<6>(v * 5835);
      else
        w.putFixed<14>(c * 12207 * v * 5835);
      w.put('\n');
    }
    // Once the sink has refused a piece, the remaining chassis are skipped.
    if (!w.ok()) return;
  }
}

}  // namespace

std::string_view eventKindName(int kind) {
  return kind >= 0 && kind < static_cast<int>(kKindNames.size()) ? kKindNames[static_cast<size_t>(kind)]
                                                                 : std::string_view("unknown");
}

// Escapes backslash, double quote and newline, as the Prometheus text format requires inside label
// values; every other byte passes unchanged.
std::string escapeLabel(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Appends rather than replaces, so several registries can be gathered into one snapshot, with each
// chassis pointing at its own site by index.
void tMetricsSnapshot::collect(const tobjBoxMen& reg, std::string_view site) {
  registry = true;
  // The new site's index is the number of sites before it is added.
  const auto index = static_cast<uint32_t>(sites.size());
  sites.push_back({std::string(site), reg.online()});
  // The registry stays locked while hold lives, i.e. for the whole copy below.
  auto hold = reg.lock();
  const int n = reg.count();
  const size_t first = devices.size();
  devices.resize(first + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const tobjBox& b = *reg.getobjboxbyid(i);
    tMetricsDevice& d = devices[first + static_cast<size_t>(i)];
    d.site = index;
    d.id = b.boxRD().Id;
    d.name = b.boxRD().fname;
    d.address = b.boxRD().ip;
    d.online = b.inited();
    d.activeAlarms = b.nerror();
    // Capped at 16 because only 16 readings per chassis are copied.
    d.ports = std::min(pocPortsOf(b.boxporttype()), 16);
    const auto t = b.curvolTime();
    // A default time point means no reading yet and becomes 0, which render treats as absent.
    d.readingTimeMs =
        t == decltype(t){}
            ? 0
            : std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const MSG_EOC_CURRENT_VOLTAGE_t& cv = b.curvol();
    for (size_t p = 0; p < 16; ++p) {
      d.current[p] = cv.Port_Current[p];
      d.voltage[p] = cv.Port_Voltage[p];
    }
  }
}

tProcessFigures tProcessFigures::read() {
  tProcessFigures f;
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses (which may hold blanks): state is field 3.
  const size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> v;
    // v[0] is field 3 (state), so field k of the stat line is v[k - 3].
    for (std::string s; fields >> s;) v.push_back(s);
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    // With 22 fields or fewer, or with no tick rate, these figures stay at their defaults.
    if (v.size() > 21 && tick > 0) {
      f.cpuSeconds = (std::stod(v[11]) + std::stod(v[12])) / tick;  // utime, stime
      double boot = 0;
      // starttime counts ticks since boot, so the boot time from the btime line of /proc/stat is
      // added to turn it into epoch seconds.
      std::ifstream st("/proc/stat");
      for (std::string key; st >> key;) {
        if (key == "btime") {
          st >> boot;
          break;
        }
      }
      f.startTimeSeconds = boot + std::stod(v[19]) / tick;  // starttime
      f.virtualBytes = std::stoll(v[20]);
      // rss is counted in pages, hence the multiplication by the page size.
      f.residentBytes = static_cast<int64_t>(std::stod(v[21]) * page);
    }
  }
  std::error_code ec;
  // Each entry of /proc/self/fd counts as one descriptor; an error stops the count at what it had
  // reached.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++f.openFds;
  return f;
}

// Families go out in a fixed order. The result is false if the sink refused any piece, and true
// otherwise.
bool tMetricsText::render(const tMetricsSnapshot& s, const tMetricsSink& sink) {
  const tLabelSets labels(s);
  tWriter w(sink);

  header(w, "tarvelion_server_link_up", "gauge", "1 while the link to the site's management server is up.");
  // Before any site is collected, a single site "main" is reported as down, so the family is never
  // empty.
  if (s.sites.empty()) sample(w, "tarvelion_server_link_up", siteLabel("main"), 0);  // not started yet
  for (const tMetricsSite& site : s.sites)
    sample(w, "tarvelion_server_link_up", siteLabel(site.label), site.linkUp ? 1 : 0);
  header(w, "tarvelion_devices", "gauge", "Chassis in the device list.");
  sample(w, "tarvelion_devices", {}, static_cast<int64_t>(s.devices.size()));

  header(w, "tarvelion_device_info", "gauge",
         "Always 1: names and addresses of the chassis, for joins by device_id.");
  for (size_t i = 0; i < s.devices.size(); ++i) sample(w, "tarvelion_device_info", labels[i], 1);
  header(w, "tarvelion_device_online", "gauge", "1 while the chassis reports, 0 when it is lost or silent.");
  for (size_t i = 0; i < s.devices.size(); ++i)
    sample(w, "tarvelion_device_online", labels[i], s.devices[i].online ? 1 : 0);
  header(w, "tarvelion_device_active_alarms", "gauge", "Faults of the chassis not yet acknowledged.");
  for (size_t i = 0; i < s.devices.size(); ++i)
    sample(w, "tarvelion_device_active_alarms", labels[i], s.devices[i].activeAlarms);
  header(w, "tarvelion_poc_reading_timestamp_seconds", "gauge",
         "Wall-clock time of the chassis' last PoC reading (all its ports at once).");
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const int64_t ms = s.devices[i].readingTimeMs;
    if (ms == 0) continue;
    const std::string_view l = labels[i];
    w.room(l.size() + 80);
    w.put("tarvelion_poc_reading_timestamp_seconds{");
    w.put(l);
    w.put("} ");
    // Milliseconds are printed as seconds with up to three decimals: 12345 becomes "12.345".
    w.putFixed<3>(static_cast<uint64_t>(ms));
    w.put('\n');
  }
  // A refused sink stops rendering here instead of building the port families for nothing.
  if (!w.ok()) return false;

  header(w, "tarvelion_poc_current_amperes", "gauge", "Last PoC current of the port.");
  portFamily<tQuantity::Current>(w, s, "tarvelion_poc_current_amperes");
  header(w, "tarvelion_poc_voltage_volts", "gauge", "Last PoC voltage of the port.");
  portFamily<tQuantity::Voltage>(w, s, "tarvelion_poc_voltage_volts");
  header(w, "tarvelion_poc_power_watts", "gauge", "Last PoC power of the port (current times voltage).");
  portFamily<tQuantity::Power>(w, s, "tarvelion_poc_power_watts");

  header(w, "tarvelion_events_logged_total", "counter", "Event rows written since the start, by kind.");
  for (size_t k = 0; k < s.eventsLogged.size(); ++k) {
    // One line per kind counter; kinds beyond the name table are labelled "unknown".
    const std::string l = "kind=\"" + std::string(eventKindName(static_cast<int>(k))) + '"';
    sample(w, "tarvelion_events_logged_total", l, static_cast<int64_t>(s.eventsLogged[k]));
  }

  header(w, "tarvelion_alarms", "gauge", "Active alarms by state; each alarm is counted in one state.");
  for (size_t k = 0; k < kAlarmStates; ++k) {
    const auto state = static_cast<tAlarmState>(k);
    const std::string l = "state=\"" + std::string(tAlarmFigures::nameOf(state)) + '"';
    sample(w, "tarvelion_alarms", l, static_cast<int64_t>(s.alarms.of(state)));
  }
  header(w, "tarvelion_alarms_raised_total", "counter",
         "Alarm conditions that became active since the start.");
  sample(w, "tarvelion_alarms_raised_total", {}, static_cast<int64_t>(s.alarms.raised));
  header(w, "tarvelion_alarm_floods_total", "counter",
         "Floods of alarms (more than 10 raised within 10 minutes) since the start.");
  sample(w, "tarvelion_alarm_floods_total", {}, static_cast<int64_t>(s.alarms.floods));

  header(w, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.");
  sampleDouble(w, "process_cpu_seconds_total", s.process.cpuSeconds);
  header(w, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  sample(w, "process_resident_memory_bytes", {}, s.process.residentBytes);
  header(w, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
  sample(w, "process_virtual_memory_bytes", {}, s.process.virtualBytes);
  header(w, "process_open_fds", "gauge", "Number of open file descriptors.");
  sample(w, "process_open_fds", {}, s.process.openFds);
  header(w, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  sampleDouble(w, "process_start_time_seconds", s.process.startTimeSeconds);
  // Sends the last partial piece; its result is the render's result.
  return w.flush();
}

// The sink accepts every piece, so the whole body ends up in one QByteArray.
QByteArray renderMetrics(const tMetricsSnapshot& s) {
  QByteArray text;
  tMetricsText().render(s, [&](std::string_view piece) {
    text.append(piece.data(), static_cast<qsizetype>(piece.size()));
    return true;
  });
  return text;
}
