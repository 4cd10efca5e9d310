#include "engine/CTwApiEx.h"

#include <new>

#include "engine/PrinterCommands.h"
#include "foundation/CTraceLog.h"

namespace {

constexpr int kReplyTimeoutMs = 5000;
constexpr int kNoData = -10;

} // namespace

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
    const int sent = Send(command, length);
    if (sent < 0) {
        return sent;
    }
    return GetPrinterReply(reply);
}

int CTwApiEx::GetPrinterReply(char** reply) {
    CTraceLog trace(u"CTwApiEx::GetPrinterReply");
    return ReceiveReply(reply, kReplyTimeoutMs, trace, FALSE);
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
    const int capacity = size;
    char* buffer = new (std::nothrow) char[static_cast<size_t>(capacity) + 1]();
    if (buffer == nullptr) {
        return TW_SIZE_GIVEN;
    }
    result = Receive(buffer, &size, timeoutMs);
    trace.Print(bEachCall ? u"TWReceive(2nd) : iResult = %d, iSize = %d\n" : u"iResult = %d, iSize = %d\n",
                result, size);
    if (result < 0 || size <= 0) {
        delete[] buffer;
        return result == kNoData || result >= 0 ? 0 : result;
    }
    // The count never reaches past what the buffer holds, whatever the library claims.
    const int count = size < capacity ? size : capacity;
    buffer[count] = 0;
    *out = buffer;
    if (out == &local) {
        delete[] local;
    }
    return count;
}
