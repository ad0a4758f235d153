#pragma once
// The server's device list as tests send it: one chassis per port type given, ids 1, 2, ... with
// names "dev<id>" and addresses 192.168.1.<id>.
#include <cstdint>
#include <vector>

// The Version field that announces port type `porttype` (1..8).
uint16_t versionOf(int porttype);
// A CMD_RES_LIST payload listing one chassis per entry of `porttypes`.
std::vector<uint8_t> deviceListPayload(const std::vector<int>& porttypes);
