/*
 * Gives records deep copies of their command and reply; setters, copy constructor and assignment
 * share one helper, so buffer and length change together.
 */
#include "engine/CmdRecord.h"

#include <cstring>
#include <new>

namespace {

void CopyBytes(std::unique_ptr<char[]>& to, int& toLength, const char* data, int length) {
    // The old buffer is freed first, so data must not point into it.
    to.reset();
    toLength = 0;
    if (data == nullptr || length <= 0) {
        return;
    }
    to.reset(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]());
    // On a failed allocation the buffer stays null and the length 0.
    if (to) {
        std::memcpy(to.get(), data, static_cast<std::size_t>(length));
        toLength = length;
    }
}

} // namespace

CmdRecord::CmdRecord(const CmdRecord& other) : result(other.result) {
    SetCommand(other.command.get(), other.commandLen);
    SetReply(other.reply.get(), other.replyLen);
}

CmdRecord& CmdRecord::operator=(const CmdRecord& other) {
    // Self-assignment would free the bytes before copying them.
    if (this != &other) {
        SetCommand(other.command.get(), other.commandLen);
        SetReply(other.reply.get(), other.replyLen);
        result = other.result;
    }
    return *this;
}

void CmdRecord::SetCommand(const char* data, int length) {
    CopyBytes(command, commandLen, data, length);
}

void CmdRecord::SetReply(const char* data, int length) {
    CopyBytes(reply, replyLen, data, length);
}
