// Hex text <-> bytes for readable byte-exact expectations.
#pragma once

#include <cstdio>
#include <string>

// Spaces are dropped before pairing, so they may stand anywhere; an odd last digit is ignored.
inline std::string Unhex(const std::string& hex) {
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The loop variable is unsigned so that 0xA0 prints as A0 and not sign-extended, which would
// overflow buf's two digits.
inline std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}
