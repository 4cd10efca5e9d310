// One channel of the two-way library's list, laid out byte for byte as the library writes it.
#pragma once

#include "win/types.h"

struct ChannelEntry {
    DWORD dwChannel; // channel id
    WORD wMode;      // mode bits
    WORD wPad;
};
static_assert(sizeof(ChannelEntry) == 8, "the library writes 8-byte entries");

// Mode bits the system tests: both command bits, the status bit, the network bit.
constexpr WORD TW_MODE_COMMAND = 0x0003;
constexpr WORD TW_MODE_STATUS = 0x0004;
constexpr WORD TW_MODE_NETWORK = 0x8000;

// Name kinds of every call that names a printer.
constexpr int TW_NAME_PORT = 0;
constexpr int TW_NAME_PRINTER = 1;

// Results the system makes around the library.
constexpr int TW_SIZE_GIVEN = -4;  // the library's "size returned"
constexpr int TW_EXCEPTION = -99;  // a library call raised an exception
constexpr int TW_NO_BINDING = -15; // no binding
constexpr int TW_NOT_OPEN = -16;   // channel not open
