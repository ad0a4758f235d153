#pragma once
// JSON text for the wall display. Every text from the server or the database
// goes through appendPageJsonString: quotes, backslashes and control characters are
// escaped, and so are <, > and & (a JSON body is then harmless even if some
// browser sniffs it as HTML) and U+2028/U+2029; bytes that are not UTF-8 (a name
// typed in another code page) become U+FFFD, so a browser's parser never fails
// on one odd name and loses the whole update. (Alertmanager's JSON, AlertJson.h,
// keeps <, > and & as they are: it never reaches a page.)
#include <cstdint>
#include <string>
#include <string_view>

// Appends `text` as a quoted JSON string.
void appendPageJsonString(std::string& out, std::string_view text);
// The same, returned.
std::string pageJsonString(std::string_view text);
// Appends a whole number.
void appendJsonInt(std::string& out, int64_t value);
