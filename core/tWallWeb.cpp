/*
 * Answers the wall display's HTTP requests on a blocking socket handed over by the metrics server.
 * serve first checks the method, then sends the script or style sheet, or routes /events through
 * viewOf, the token check and an optional probe to the event stream's adopt, or answers any path
 * pageOf accepts with the index page. Every short answer is built by response and written whole by
 * sendAll. The returned Outcome tells the caller whether to keep the connection, close it, or let
 * it go because the stream now owns the socket.
 */
#include "tWallWeb.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "WallAssets.h"
#include "tSiteConfig.h"

namespace {

constexpr std::string_view kSecurity =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n";

// Loops because send may take only part of the bytes; an interrupted call is retried, and an error
// or a zero-byte send gives false so that the caller closes.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Any status not listed, 503 among them, reads Service Unavailable.
const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Service Unavailable";
  }
}

// The whole text must be a non-negative decimal: "3" gives 3, while "3x" (trailing text), "-1",
// "+3" and values beyond int32_t give none.
std::optional<int32_t> chassisId(std::string_view text) {
  int32_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id < 0) return std::nullopt;
  return id;
}

// A site's key as sys.ini allows it (letters, digits, '-' and '_'); whether such a site exists is
// the state's to say, since sites come and go while the service runs.
bool siteKeyValid(std::string_view key) {
  if (key.empty() || key.size() > tSiteConfig::kMaxKey) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Either case is accepted; -1 for any other character lets queryValue keep a malformed escape
// literally.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

tWallWeb::tWallWeb(Options options) : foptions(std::move(options)), fstream(foptions.limits) {}

// The /chassis/ prefix alone makes a path the display's, so a malformed chassis path gets the
// display's 404 rather than the metrics server's answer.
bool tWallWeb::owns(std::string_view path) {
  return path == "/" || path == "/alarms" || path.starts_with("/chassis/") || path == "/app.js" ||
         path == "/app.css" || path == "/events";
}

// For example /chassis/main/3 splits at the first slash after the prefix into site "main" and id
// 3; /chassis/main/3/ gives none because "3/" is no number.
std::optional<tWallView> tWallWeb::pageOf(std::string_view path) {
  if (path == "/") return tWallView{};
  if (path == "/alarms") return tWallView{tWallView::Page::Alarms, 0, {}};
  constexpr std::string_view prefix = "/chassis/";
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || !siteKeyValid(rest.substr(0, slash))) return std::nullopt;
  const auto id = chassisId(rest.substr(slash + 1));
  if (!id) return std::nullopt;
  return tWallView{tWallView::Page::Chassis, *id, std::string(rest.substr(0, slash))};
}

std::optional<std::string> tWallWeb::queryValue(std::string_view query, std::string_view name) {
  // Pairs are split on '&', and at runs up to size() inclusive so that an empty last pair is still
  // looked at; the first pair with the name wins. A name without '=' gives an empty value. For
  // example site=a%2Db+c decodes to "a-b c".
  for (size_t at = 0; at <= query.size();) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    at = end + 1;
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    const std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && hexDigit(raw[i + 1]) >= 0 &&
                 hexDigit(raw[i + 2]) >= 0) {
        value += static_cast<char>(hexDigit(raw[i + 1]) * 16 + hexDigit(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

std::optional<tWallView> tWallWeb::viewOf(std::string_view query) {
  // A missing view means the overview, and a chassis view without site falls back to
  // kWallFirstSite, but one without id gives none. Decoding comes before the site-key check, so an
  // escaped character outside the allowed set is still refused.
  const std::string view = queryValue(query, "view").value_or("overview");
  if (view == "overview") return tWallView{};
  if (view == "alarms") return tWallView{tWallView::Page::Alarms, 0, {}};
  if (view != "chassis") return std::nullopt;
  std::string site = queryValue(query, "site").value_or(std::string(kWallFirstSite));
  const auto id = chassisId(queryValue(query, "id").value_or(""));
  if (!id || !siteKeyValid(site)) return std::nullopt;
  return tWallView{tWallView::Page::Chassis, *id, std::move(site)};
}

bool tWallWeb::tokenMatches(std::string_view expected, std::string_view given) {
  // Every byte of the expected token is looked at whatever the given one holds; only its length
  // (not a secret worth the name) shows in the time taken.
  volatile unsigned char diff = expected.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Past the end of the given token a zero byte is compared, so the loop length follows the
    // expected token only; a length difference has already set diff.
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(expected[i]) ^ g));
  }
  return diff == 0;
}

std::string tWallWeb::response(int status, std::string_view contentType, std::string_view body, bool http10,
                               bool close, std::string_view extraHeaders) {
  // Content-Length is always set, so the connection can carry the next request after the body when
  // close is false.
  std::string r = std::string(http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " +
                  reasonOf(status) + "\r\n";
  r.append(kSecurity);
  r.append(extraHeaders);
  r += "Content-Type: ";
  r.append(contentType);
  r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Cache-Control: no-cache\r\n";
  if (close) r += "Connection: close\r\n";
  r += "\r\n";
  r.append(body);
  return r;
}

tWallWeb::Outcome tWallWeb::serve(int fd, const tWebRequest& r) {
  // Keep only when the whole answer went out and no close was asked for; a failed send closes
  // whatever the request wanted.
  const auto reply = [&](int status, std::string_view type, std::string_view body, bool close,
                         std::string_view extra = {}) {
    const bool ok = sendAll(fd, response(status, type, body, r.http10, close, extra));
    return ok && !close ? Outcome::Keep : Outcome::Close;
  };
  constexpr std::string_view kText = "text/plain; charset=utf-8";
  if (r.method != "GET") return reply(405, kText, "GET only\n", true, "Allow: GET\r\n");
  if (r.path == "/app.js" || r.path == "/app.css") {
    const tWallAsset a = wallAsset(r.path.substr(1));
    return reply(200, a.contentType, a.body, r.close);
  }
  if (r.path == "/events") {
    // The view is checked before the token, so an unknown view gets 400 even without a token; a
    // token in the header is preferred over one in the query.
    const std::optional<tWallView> view = viewOf(r.query);
    if (!view) return reply(400, kText, "no such view\n", true);
    if (!foptions.token.empty()) {
      const std::string given =
          r.token.empty() ? queryValue(r.query, "token").value_or("") : std::string(r.token);
      if (!tokenMatches(foptions.token, given)) return reply(401, kText, "token required\n", true);
    }
    // A page whose event stream failed asks this way whether its token is the reason.
    if (queryValue(r.query, "probe")) return reply(204, kText, "", r.close);
    // On Adopted the socket belongs to the stream and must not be written or closed here; when
    // adopt refuses, the socket stays here and the 503 closes it.
    if (fstream.adopt(fd, *view)) return Outcome::Adopted;
    return reply(503, kText, "too many viewers\n", true, "Retry-After: 10\r\n");
  }
  // Every path pageOf accepts gets the same index page; a /chassis/ path it rejects gets 404.
  if (!pageOf(r.path)) return reply(404, kText, "Not Found\n", r.close);
  const tWallAsset page = wallAsset("index.html");
  return reply(200, page.contentType, page.body, r.close);
}
