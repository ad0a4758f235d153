#pragma once
// Fixed-width NUL-filled text fields and byte-limited text. Text is in the
// workstation's code page, which is UTF-8 here: a cut never splits a
// multi-byte character.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
std::string cutToBytes(std::string_view text, size_t maxBytes);

// Drops control characters (C0, DEL, C1) and the bidirectional embedding, override and isolate
// characters, so a text from the wire can neither break a line nor reorder what is shown around it.
std::string stripUnsafeChars(std::string_view text);

// Trims leading and trailing blanks and control bytes.
std::string trimBlanks(std::string_view text);

// Reads a field of `width` bytes at `off`: up to its first NUL or its full width, without the
// characters stripUnsafeChars drops.
std::string readFixedText(std::span<const uint8_t> bytes, size_t off, size_t width);

// Reads like readFixedText, then trims leading and trailing blanks and control bytes.
std::string readTrimmedText(std::span<const uint8_t> bytes, size_t off, size_t width);

// Writes `text` cut to `width` bytes at a character boundary, NUL-filling the rest.
void writeFixedText(std::span<uint8_t> bytes, size_t off, size_t width, std::string_view text);
