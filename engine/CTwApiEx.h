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
    // Waits for the reply to the command last sent: a reply that belongs to an earlier command
    // (one that came after its own time-out) is dropped with a trace line, and the wait goes on
    // within the same time-out.
    virtual int GetPrinterReply(char** reply);
    virtual int GetVornReplacementReset(char** reply);
    static void FreeReply(char* reply);

    // Whether a reply starts as the printer answers a command of these two letters: with the
    // letters themselves, or with "@B" for the commands answered by an "@BDC" reply ("ii",
    // "st"). A reply too short to tell, or letters that are no command's, count as the answer.
    static BOOL IsReplyOfCommand(const char letters[2], const char* reply, int size);

protected:
    // Puts the command on the channel: the library's result. Notes the command's letters, which
    // the reply must carry.
    virtual int SendCommand(const char* command, int length);

    // The two-call read of a reply within the time-out: the byte count with *reply set, 0 for
    // no data, or the library's failure; -4 when the buffer cannot be had. Traces each call's
    // result, or only the last one's.
    int ReceiveReply(char** reply, int timeoutMs, CTraceLog& trace, BOOL bEachCall);
    // The virtual milliseconds left of a wait of `timeoutMs` that began at `start` (0 when over).
    static int TimeLeft(DWORD start, int timeoutMs);

    // The letters of the command last sent, both 0 before the first command.
    char m_szSentLetters[2]{};
};
