// The SNMP community of a network printer as the two-way library reaches it: the community its
// target names ("udp:<community>@host:port" under the library's printer or port key), else
// "public".
#pragma once

#include <string>

#include "win/types.h"

// A community travels in every request; a longer setting is no community and gives the default.
inline constexpr std::size_t kMaxCommunityBytes = 255;
inline constexpr char kDefaultCommunity[] = "public";

std::string TwTargetCommunity(int nameKind, LPCWSTR name);

// The community of one target text; the default for a target that names none.
std::string CommunityOfTarget(const std::u16string& target);
