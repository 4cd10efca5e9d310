// A command channel that also reaches network printers: on channel 4 every command travels as
// the last arcs of an SNMPv1 GetRequest's object identifier, and the reply comes back as the
// value of the response's one variable binding.
#pragma once

#include <atomic>
#include <string>

#include "engine/CTwApiEx.h"

class CTwApiEx2 : public CTwApiEx {
public:
    // Print-server types: not yet known (or no "D4" command set), a network interface that
    // takes only the job reset tunnel, a print server that answered the probe.
    static constexpr int kServerUnknown = -1;
    static constexpr int kServerInterface = 0;
    static constexpr int kServerD4 = 1;

    CTwApiEx2(int nameKind, LPCWSTR name, DWORD channelId);

    int GetPrinterReply(char** reply) override;
    int GetVornReplacementReset(char** reply) override;
    int GetVornReplacementResetNetWork(char** reply);
    // Sends the print-server probe.
    int GetPrinterStatus(char** reply);
    int CheckPrintServer();
    int GetPrintServerType() const { return m_nPrintServerType.load(); }
    BYTE GetLastErrorStatus() const { return m_nErrorStatus; }

    // The job reset command in its three forms: the plain command, the request of a network
    // interface and the tunnelled command of a print server. Each refuses (FALSE, *outLength 0)
    // data above 32 bytes and a request that would not fit its buffer with one-byte lengths.
    static BOOL BuildLocalRJcommand(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                    int outSize, int* outLength);
    static BOOL BuildNetWkRJcommand(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                    int outSize, int* outLength);
    static BOOL BuildNetWkRJcommandMibD4(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                         int outSize, int* outLength);
    // The GetRequest that carries an escaped command: n + 47 bytes, or 0 when it would not fit.
    static int MakeSnmpPacket(const char* escaped, int n, BYTE* out, int outSize);
    // Each byte of 0x80 or more becomes 0x81 and the byte less 0x80 (one sub-identifier from
    // 128 to 255); the escaped length, or -1 when it would not fit.
    static int EscapeCommand(const char* command, int length, BYTE* out, int outSize);
    // A command escaped and wrapped in its GetRequest: the packet's length, or 0.
    static int WrapCommand(const char* command, int length, BYTE* out, int outSize);
    // The request as it goes out: the SNMP request `request` with this community and
    // request-id (a one-byte INTEGER, 1 to 127), its other parts as they are. FALSE, and `out`
    // empty, for bytes that are no SNMP request.
    static BOOL StampRequest(const BYTE* request, int length, const std::string& community, BYTE requestId,
                             std::string& out);
    // The request-id of the next tunnelled request: every request of the process gets its own,
    // in turn from 1 to 127.
    static BYTE NextRequestId();

protected:
    BOOL IsSnmpChannel() const;
    // On the SNMP channel every request goes out with the community of the printer's target and
    // a request-id of its own, which its response must carry.
    int SendCommand(const char* command, int length) override;
    // The community of the printer's target, read once per object.
    const std::string& Community();

    std::atomic<int> m_nPrintServerType{kServerUnknown};
    BYTE m_nErrorStatus{0};
    std::string m_strCommunity;
    BOOL m_bCommunityRead{FALSE};
    // What the response to the request last sent must carry; without a stamped request any
    // GetResponse is taken.
    BOOL m_bRequestStamped{FALSE};
    BYTE m_nRequestId{0};
};
