// The strict number and hex-byte forms that both the control commands and the scenario file
// accept: no blanks, no sign on hex bytes, nothing that a C conversion would quietly wrap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace printersim {

// Decimal or "0x" hex, optionally negative; false for anything else or a value beyond 64 bits.
bool ParseNumber(std::string_view text, long long& out);
// Pairs of hex digits ("none" = no bytes); false for an odd count or any other character.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out);
// The bytes as pairs of upper-case hex digits, the form ParseHexBytes reads.
std::string HexBytes(std::string_view bytes);

} // namespace printersim
