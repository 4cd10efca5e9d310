// One command of a command channel with the reply it got and the send's result.
#pragma once

#include <memory>

#include "win/types.h"

struct CmdRecord {
    CmdRecord() = default;
    CmdRecord(const CmdRecord& other);
    CmdRecord& operator=(const CmdRecord& other);
    CmdRecord(CmdRecord&&) noexcept = default;
    CmdRecord& operator=(CmdRecord&&) noexcept = default;

    // Each copies the bytes into a buffer one byte longer, zeroed; null data or a length of 0
    // or less leaves the buffer null and its length 0.
    void SetCommand(const char* data, int length);
    void SetReply(const char* data, int length);

    std::unique_ptr<char[]> command;
    int commandLen{0};
    std::unique_ptr<char[]> reply;
    int replyLen{0};
    int result{0}; // what the send answered: the reply's length, 0, or a failure
};
