/*
 * Sends a command on an open channel and returns the matching reply as a heap buffer that the
 * caller frees. CommonTWSend runs the exchange through two virtual steps, SendCommand and
 * GetPrinterReply, so a derived class can change the transport and keep the sequence. SendCommand
 * notes the command's two letters, and GetPrinterReply uses them to tell this command's reply from
 * a late one.
 */
#include "engine/CTwApiEx.h"

#include <new>
#include <string>

#include "engine/CTwStatChannel.h"
#include "engine/PrinterCommands.h"
#include "foundation/CTraceLog.h"
#include "win/time.h"

namespace {

constexpr int kReplyTimeoutMs = 5000;
constexpr int kNoData = -10;

} // namespace

// The channel must offer the command mode, or it is left unselected.
CTwApiEx::CTwApiEx(int nameKind, LPCWSTR name, DWORD channelId)
    : CTwApiChannel(nameKind, name, channelId, TW_MODE_COMMAND) {}

CTwApiEx::~CTwApiEx() {
    CloseChannel();
}

int CTwApiEx::CommonTWSend(const char* command, int length, char** reply) {
    if (reply != nullptr) {
        *reply = nullptr;
    }
    if (!IsChannelOpen()) {
        return TW_NOT_OPEN;
    }
    const int sent = SendCommand(command, length);
    // Only a negative result ends the exchange; a send that returns 0 still waits for the reply.
    if (sent < 0) {
        return sent;
    }
    return GetPrinterReply(reply);
}

int CTwApiEx::SendCommand(const char* command, int length) {
    // A command shorter than two bytes leaves both letters 0, and IsReplyOfCommand then accepts
    // any reply.
    m_szSentLetters[0] = command != nullptr && length >= 2 ? command[0] : 0;
    m_szSentLetters[1] = command != nullptr && length >= 2 ? command[1] : 0;
    return Send(command, length);
}

BOOL CTwApiEx::IsReplyOfCommand(const char letters[2], const char* reply, int size) {
    const auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    if (!isLetter(letters[0]) || !isLetter(letters[1]) || reply == nullptr || size < 2) {
        return TRUE;
    }
    if (reply[0] == letters[0] && reply[1] == letters[1]) {
        return TRUE;
    }
    const std::string_view command(letters, 2);
    // After "st", a reply starting with "@B" is accepted; after "ex" it is not.
    return (command == "ii" || command == "st") && reply[0] == '@' && reply[1] == 'B' ? TRUE : FALSE;
}

int CTwApiEx::TimeLeft(DWORD start, int timeoutMs) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms, which leaves 4488 of 5000.
    const DWORD spent = GetTickCount() - start;
    return spent < static_cast<DWORD>(timeoutMs) ? timeoutMs - static_cast<int>(spent) : 0;
}

int CTwApiEx::GetPrinterReply(char** reply) {
    CTraceLog trace(u"CTwApiEx::GetPrinterReply");
    if (reply != nullptr) {
        *reply = nullptr;
    }
    const DWORD start = GetTickCount();
    for (int left = kReplyTimeoutMs;;) {
        char* got = nullptr;
        const int count = ReceiveReply(&got, left, trace, FALSE);
        if (count <= 0) {
            return count;
        }
        // A reply under two bytes counts as a match, so the code below can read got[0] and got[1].
        if (IsReplyOfCommand(m_szSentLetters, got, count)) {
            if (reply != nullptr) {
                *reply = got;
            } else {
                FreeReply(got);
            }
            return count;
        }
        // The answer to a command whose wait already ended: it is no reply to this one.
        const char16_t first[] = {static_cast<char16_t>(static_cast<BYTE>(got[0])),
                                  static_cast<char16_t>(static_cast<BYTE>(got[1])), 0};
        trace.Print(u"reply of another command dropped : %s, %d bytes\n", first, count);
        FreeReply(got);
        // Measured from the first start, so dropped replies do not extend the wait.
        left = TimeLeft(start, kReplyTimeoutMs);
        if (left == 0) {
            return 0;
        }
    }
}

int CTwApiEx::GetVornReplacementReset(char** reply) {
    return CommonTWSend(kCmdEx, sizeof kCmdEx, reply);
}

void CTwApiEx::FreeReply(char* reply) {
    delete[] reply;
}

int CTwApiEx::ReceiveReply(char** reply, int timeoutMs, CTraceLog& trace, BOOL bEachCall) {
    char* local = nullptr;
    char** out = reply != nullptr ? reply : &local;
    *out = nullptr;
    int size = 0;
    // A null buffer asks for the size only; the second call fetches the bytes.
    int result = Receive(nullptr, &size, timeoutMs);
    if (bEachCall) {
        trace.Print(u"TWReceive(1st) : iResult = %d, iSize = %d\n", result, size);
    }
    // Only "size returned" or a positive answer gives a size; 0 is nothing, -10 no data.
    if (result != TW_SIZE_GIVEN && result < 1) {
        if (!bEachCall) {
            trace.Print(u"iResult = %d, iSize = %d\n", result, size);
        }
        return result == kNoData ? 0 : result;
    }
    if (size <= 0) {
        return 0;
    }
    // No printer sends more than a status reply's bound; a larger size is a broken answer and
    // is never allocated.
    if (size > kMaxStatusReplySize) {
        trace.Print(u"reply of %d bytes refused\n", size);
        return TW_SIZE_GIVEN;
    }
    const int capacity = size;
    // One byte more than the library is told of, kept for the closing NUL.
    char* buffer = new (std::nothrow) char[static_cast<size_t>(capacity) + 1]();
    if (buffer == nullptr) {
        return TW_SIZE_GIVEN;
    }
    result = Receive(buffer, &size, timeoutMs);
    trace.Print(bEachCall ? u"TWReceive(2nd) : iResult = %d, iSize = %d\n" : u"iResult = %d, iSize = %d\n",
                result, size);
    if (result < 0 || size <= 0) {
        delete[] buffer;
        // "No data" and an empty success both become 0; other negative results go to the caller
        // unchanged.
        return result == kNoData || result >= 0 ? 0 : result;
    }
    // The count never reaches past what the buffer holds, whatever the library claims.
    const int count = size < capacity ? size : capacity;
    buffer[count] = 0;
    *out = buffer;
    // A caller without a reply pointer still gets the count, and the buffer is freed here.
    if (out == &local) {
        delete[] local;
    }
    return count;
}
