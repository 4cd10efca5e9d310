// What every parse must leave in a StatusBuff, whether it succeeded or not: counts within the
// arrays, levels that mean something, a terminated job name and untouched reserved fields.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "engine/StatusBuff.h"

inline bool IsLevel(BYTE level) {
    return level <= 100 || level >= INK_LEVEL_OTHER_KIND;
}

inline void CheckCommonRanges(const StatusBuff& b) {
    FUZZ_CHECK(b.bInkCount <= STATUSBUFF_MAX_INKS);
    FUZZ_CHECK(b.bInkCodeCount <= STATUSBUFF_MAX_INKS);
    FUZZ_CHECK(b.bWarningCount <= STATUSBUFF_MAX_WARNINGS);
    for (int i = 0; i < STATUSBUFF_MAX_INKS; ++i) {
        FUZZ_CHECK(i < b.bInkCount ? IsLevel(b.bInkLevel[i]) : b.bInkLevel[i] == 0);
    }
    for (int i = b.bWarningCount; i < STATUSBUFF_MAX_WARNINGS; ++i) {
        FUZZ_CHECK(b.bWarning[i] == 0);
    }
    FUZZ_CHECK(b.dwCancelRequest <= 1);
    FUZZ_CHECK(b.szJobName[STATUSBUFF_JOBNAME_CHARS] == 0);
    FUZZ_CHECK(b.dwErrorCondition == 0 && b.dwWarningCondition == 0);
    FUZZ_CHECK(b.bReserved1 == 0 && b.bReserved2 == 0 && b.sReserved == -1 && b.bReserved3 == 0);
    FUZZ_CHECK(b.dwReserved1 == 0 && b.dwReserved2 == 2);
    for (BYTE r : b.bReserved4) {
        FUZZ_CHECK(r == 0xFF);
    }
}

// The input with a prefix in a buffer of exactly its size, so a read past the end is caught.
inline std::vector<char> WithPrefix(const char* prefix, std::size_t prefixLength, const uint8_t* data,
                                    std::size_t size) {
    std::vector<char> reply(prefixLength + size);
    for (std::size_t i = 0; i < prefixLength; ++i) {
        reply[i] = prefix[i];
    }
    for (std::size_t i = 0; i < size; ++i) {
        reply[prefixLength + i] = static_cast<char>(data[i]);
    }
    return reply;
}
