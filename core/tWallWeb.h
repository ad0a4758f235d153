#pragma once
// The wall display's side of the metrics endpoint: the pages (/, /alarms,
// /chassis/<site>/<id>), their script and style sheet, and /events, whose
// connections are handed over to the event stream and so leave the scrape
// workers at once. Read-only: GET alone is answered (405 otherwise). The pages
// carry no data; the data comes through /events, which asks for the access
// token when one is set ([web] token=). Every answer forbids inline script and
// any other origin (Content-Security-Policy) and content sniffing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "WallJson.h"
#include "tWallStream.h"

// What the HTTP server read of a request.
struct tWebRequest {
  std::string_view method;
  std::string_view path;
  std::string_view query;  // after '?', without it
  std::string_view token;  // the X-Tarvelion-Token header
  bool http10 = false;
  bool close = false;
};

class tWallWeb {
 public:
  struct Options {
    std::string token;  // empty: no token asked for
    tWallStream::tLimits limits;
  };
  enum class Outcome { Keep, Close, Adopted };

  explicit tWallWeb(Options options);

  // Whether the path is one of the display's (any other stays the metrics server's).
  static bool owns(std::string_view path);
  // Answers on the blocking socket `fd`. Adopted: the socket now belongs to the event stream.
  Outcome serve(int fd, const tWebRequest& request);

  // The page a path shows and the view its events are for; none for a path that is no page.
  static std::optional<tWallView> pageOf(std::string_view path);
  // The view an /events query asks for ("view=overview|alarms|chassis&site=main&id=3").
  static std::optional<tWallView> viewOf(std::string_view query);
  // The value of one query parameter, percent-decoded.
  static std::optional<std::string> queryValue(std::string_view query, std::string_view name);
  // Compares in a time that depends on the expected token's length only, not on how much of it
  // the given one gets right.
  static bool tokenMatches(std::string_view expected, std::string_view given);
  // The response head and body of a short answer, with the display's security headers.
  static std::string response(int status, std::string_view contentType, std::string_view body, bool http10,
                              bool close, std::string_view extraHeaders = {});

  tWallStream& stream() { return fstream; }

 private:
  Options foptions;
  tWallStream fstream;
};
