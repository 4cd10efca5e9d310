// A command channel: sends a command frame on the channel and reads the printer's reply.
#pragma once

#include "engine/CTwApiChannel.h"

class CTraceLog;

class CTwApiEx : public CTwApiChannel {
public:
    CTwApiEx(int nameKind, LPCWSTR name, DWORD channelId);
    ~CTwApiEx() override;

    // The reply's byte count (0 = no reply, negative = the send's or the library's failure);
    // *reply gets a buffer of count + 1 zeroed bytes only when a reply was read, to be given
    // back with FreeReply.
    int CommonTWSend(const char* command, int length, char** reply);
    virtual int GetPrinterReply(char** reply);
    virtual int GetVornReplacementReset(char** reply);
    static void FreeReply(char* reply);

protected:
    // The two-call read of a reply within the time-out: the byte count with *reply set, 0 for
    // no data, or the library's failure; -4 when the buffer cannot be had. Traces each call's
    // result, or only the last one's.
    int ReceiveReply(char** reply, int timeoutMs, CTraceLog& trace, BOOL bEachCall);
};
