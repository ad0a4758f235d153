#pragma once
// The wall display's page, script and style sheet (core/web/), built into the
// program: nothing is read from disk or fetched when a browser asks for them.
#include <string_view>

struct tWallAsset {
  std::string_view body;
  std::string_view contentType;
};

// The asset of that file name ("index.html", "app.js", "app.css"); an empty body when there is none.
tWallAsset wallAsset(std::string_view name);
