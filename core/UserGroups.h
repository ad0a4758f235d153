#pragma once
// The rights groups of the user accounts (SysUser.usergroup, stored: the numbers must not change).
#include <cstdint>
#include <initializer_list>

enum class tUserGroup : int32_t {
  Administrator = 0,
  Operator = 1,
  Monitor = 2,  // looks only; also the unattended service's user
};

// True when `group` is one of `allowed`.
constexpr bool inGroups(int32_t group, std::initializer_list<tUserGroup> allowed) {
  for (tUserGroup g : allowed)
    if (static_cast<int32_t>(g) == group) return true;
  return false;
}
