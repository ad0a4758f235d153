#pragma once
// Texts that tell an operator how old the values on screen are.
#include <QString>
#include <chrono>
#include <optional>

// Why a device's values are not live: the server link is down, or the device is lost; empty when they are.
QString staleReason(bool linkDown, bool lost);
// "updated 2 s ago", "updated 3 min ago"; "no readings yet" without any.
QString readingAgeText(std::optional<std::chrono::seconds> age);
