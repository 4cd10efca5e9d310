/*
 * Runs the status check for the ink mask, then works through a mask of pending slots. AskChip
 * queues one command, OnResultCmdSendRev takes its reply, clears the slot's bit and queues the
 * next, until no slot is left and the vendor texts are judged. Reports come in as window messages
 * through DialogProc or as callbacks through OnChannelNotify, and both lead to the same handler.
 * m_nPendingMask, m_nCurrentInk and m_nRequestState carry the sequence from one reply to the next,
 * so they must be set before a command is queued.
 */
#include "windows/VornIIStatusCheck.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/CTwCmdChnl.h"
#include "engine/CTwStatChannel.h"
#include "engine/PrinterCommands.h"
#include "foundation/CTraceLog.h"
#include "win/time.h"
#include "windows/CInkInfoDlg.h"
#include "windows/GenuineVendorTexts.h"
#include "windows/InkBitTable.h"

namespace {

constexpr DWORD kLocalCommandChannel = 0x10000005;
// "ii" in the layout of four cartridges.
constexpr int kInkInfoLayout = 4;
// Binary 1111, one bit for each of the four slots; it stands in when the ink mask is zero or not
// used.
constexpr int kAllSlots = 15;

// Each byte of a reply as the character of the same code, for the trace.
std::u16string ReplyText(const CmdRecord& record) {
    // The step through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9. A record without a reply gives an empty text.
    std::u16string text;
    for (int i = 0; record.reply && i < record.replyLen; ++i) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(record.reply[i])));
    }
    return text;
}

} // namespace

VornIIStatusCheck::VornIIStatusCheck(HWND parent) : CCheckerDialog(parent) {}

VornIIStatusCheck::~VornIIStatusCheck() {
    ReleaseChannel();
}

// The worker is ended first because it works on the channel that is closed and deleted next. The
// pointer is cleared at the end, so a further call does nothing.
void VornIIStatusCheck::ReleaseChannel() {
    if (m_pCmdChnl == nullptr) {
        return;
    }
    m_pCmdChnl->EndBlockingThread(1);
    if (m_pCmdChnl->IsChannelOpen()) {
        m_pCmdChnl->ReceiveCancel();
        m_pCmdChnl->CloseChannel();
    }
    delete m_pCmdChnl;
    m_pCmdChnl = nullptr;
}

int VornIIStatusCheck::CheckComInkStatus(LPCWSTR printerName, int useRcMask, int force) {
    CTraceLog trace(u"VornIIStatusCheck::CheckComInkStatus");
    trace.Print(u"PrinterName = %s\n", printerName != nullptr ? printerName : u"");
    m_nError = 0;
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    m_nUseRcMask = useRcMask;
    m_nForce = force;
    // Without a window of its own, this check has the status step run without one too.
    if (m_nWindowMode == 0) {
        m_StatusCheck.SetWindowMode(0);
    }
    // An error of the status step is returned as it is, before a command channel is created. On
    // success m_StatusCheck keeps the reply, from which OnInitDialog later takes the ink mask.
    m_nError = m_StatusCheck.CheckPrnStatus(printerName, useRcMask);
    if (m_nError != 0) {
        return m_nError;
    }
    m_nError = Initialize();
    if (m_nError != 0) {
        return m_nError;
    }
    // The handlers leave their outcome in m_nError while the check runs; it is replaced here when
    // the run itself fails.
    if (!RunCheck(trace, u"Failed to create window\n")) {
        m_nError = VornStatusCheck::kLoopFailed;
    }
    return m_nError;
}

HANDLE VornIIStatusCheck::GetWorkerThread() const {
    HANDLE thread = nullptr;
    if (m_pCmdChnl != nullptr) {
        m_pCmdChnl->IsCallbackMode(&thread);
    }
    return thread;
}

int VornIIStatusCheck::Initialize() {
    CTraceLog trace(u"VornIIStatusCheck::Initialize");
    if (m_strPrinterName.empty()) {
        return VornStatusCheck::kNoPrinterName;
    }
    trace.Print(u"Printer = %s\n", m_strPrinterName.c_str());
    ReleaseChannel();
    m_pCmdChnl = new (std::nothrow) CTwCmdChnl(TW_NAME_PRINTER, m_strPrinterName.c_str(), kSnmpChannel);
    if (m_pCmdChnl == nullptr) {
        return VornStatusCheck::kNoChannelObject;
    }
    // On this and the later error returns the object stays in m_pCmdChnl; the next Initialize or
    // the destructor releases it.
    if (!m_pCmdChnl->IsEnable()) {
        trace.Print(u"The two-way library is not usable\n");
        return VornStatusCheck::kNoLibrary;
    }
    // The local command channel is tried when construction left no channel selected. This fallback
    // is accepted only if it is really selected, is not zero and does not lead over the network.
    if (!m_pCmdChnl->IsChannelSelected() || m_pCmdChnl->GetSelectedChannel() == 0) {
        m_pCmdChnl->SelectChannel(kLocalCommandChannel, TW_MODE_COMMAND);
        if (!m_pCmdChnl->IsChannelSelected() || m_pCmdChnl->GetSelectedChannel() == 0 ||
            m_pCmdChnl->IsNetworkChannel()) {
            trace.Print(u"no chip channel\n");
            return VornStatusCheck::kNoChannel;
        }
    }
    return 0;
}

INT_PTR VornIIStatusCheck::DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        OnWindowMade();
        // Some failures inside OnInitDialog have already called Finish and others have not, so
        // Finish must bear being called twice.
        if (!OnInitDialog()) {
            Finish(1);
        }
        return FALSE;
    case WM_TWSENDREV:
        OnResultCmdSendRev(wParam, lParam);
        return TRUE;
    case WM_RESULT_TWSTCHANNEL:
        m_nError = VornStatusCheck::kNoChannel;
        Finish(1);
        return TRUE;
    case WM_RESULT_TWSTATUS:
        return TRUE;
    default:
        break;
    }
    return FALSE;
}

void VornIIStatusCheck::OnChannelNotify(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TWSENDREV) {
        OnResultCmdSendRev(wParam, lParam);
    }
}

// Opens the channel, clears the former results, starts the worker and asks the first chip. The
// clearing comes before the worker starts, so no report can meet old data. On FALSE the reason is
// in m_nError and ending the check is left to the caller.
BOOL VornIIStatusCheck::OnInitDialog() {
    CTraceLog trace(u"VornIIStatusCheck::OnInitDialog");
    m_bFinished = 0;
    if (m_pCmdChnl->OpenChannel() <= 0) {
        trace.Print(u"the chip channel does not open\n");
        m_nError = VornStatusCheck::kNoChannel;
        return FALSE;
    }
    // An SNMP channel is accepted only when the print server behind it is of the kServerD4 type.
    if (m_pCmdChnl->GetSelectedChannel() == kSnmpChannel &&
        m_pCmdChnl->CheckPrintServer() != CTwApiEx2::kServerD4) {
        trace.Print(u"no print server of type 1\n");
        m_nError = VornStatusCheck::kNoChannel;
        return FALSE;
    }
    std::fill(std::begin(m_nParseResult), std::end(m_nParseResult), 0);
    std::fill(std::begin(m_nResult), std::end(m_nResult), 0);
    for (InkChipInfo& info : m_ChipInfo) {
        info.Reset();
    }
    m_nSendCount = 0;
    m_nRequestState = kIdle;
    // A null window makes the worker report through ChannelNotifyThunk instead of by message.
    const HWND window = m_nWindowMode != 0 ? m_hWnd : nullptr;
    if (m_pCmdChnl->StartBlockingThread(window, kCommandInterval, ChannelNotifyThunk,
                                        static_cast<CChannelNotifySink*>(this)) != 1) {
        trace.Print(u"the command worker does not start\n");
        m_nError = VornStatusCheck::kCommandFailed;
        return FALSE;
    }
    Sleep(kFirstCommandDelay);
    // With the mask in use, -1 means it is unknown: the check stops unless it is forced, and a
    // forced check goes on with 0. A mask of 0 selects all slots, so 5 leaves 5 pending while 0
    // leaves 15. m_nInkMask keeps the 0, which CheckLOGOstringErr widens in the same way.
    if (m_nUseRcMask == 1) {
        m_nInkMask = m_StatusCheck.GetRCCode();
        if (m_nInkMask == -1) {
            if (m_nForce == 0) {
                trace.Print(u"the ink mask is unknown\n");
                m_nError = VornStatusCheck::kNoCartridge;
                Finish(1);
                return FALSE;
            }
            m_nInkMask = 0;
        }
        m_nPendingMask = m_nInkMask != 0 ? m_nInkMask : kAllSlots;
    } else {
        m_nInkMask = 0;
        m_nPendingMask = kAllSlots;
    }
    const InkBitRow* row = FindInkBitRow(m_nPendingMask);
    if (row == nullptr) {
        trace.Print(u"no cartridge in the ink mask %#x\n", static_cast<unsigned>(m_nPendingMask));
        m_nError = VornStatusCheck::kNoCartridge;
        Finish(1);
        return FALSE;
    }
    if (!AskChip(*row)) {
        m_nError = VornStatusCheck::kCommandFailed;
        return FALSE;
    }
    return TRUE;
}

BOOL VornIIStatusCheck::AskChip(const InkBitRow& row) {
    // Set before the command goes, so that a reply reported at once finds them.
    m_nCurrentInk = row.nInkIndex;
    ++m_nSendCount;
    m_nRequestState = kRequested;
    // nInkIndex says where the reply is stored, while nChipIndex is what the command carries; the
    // two must not be exchanged.
    if (m_pCmdChnl->QueueInkInfoCommand(kInkInfoLayout, row.nChipIndex) != 1) {
        CTraceLog trace(u"VornIIStatusCheck::AskChip");
        trace.Print(u"the \"ii\" command of cartridge %d is not queued\n", row.nChipIndex);
        return FALSE;
    }
    return TRUE;
}

void VornIIStatusCheck::OnResultCmdSendRev(WPARAM wParam, LPARAM lParam) {
    CTraceLog trace(u"VornIIStatusCheck::OnResultCmdSendRev");
    trace.Print(u"Enter VornIIStatusCheck::OnResultCmdSendRev\n");
    // A report that comes after the end is not read as a reply; it merely repeats Finish.
    if (m_bFinished != 0) {
        Finish(1);
        return;
    }
    // Reports that carry the handle of another channel are ignored.
    if (m_pCmdChnl == nullptr || wParam != static_cast<WPARAM>(m_pCmdChnl->GetChannelHandle())) {
        return;
    }
    if (lParam <= 0) {
        trace.Print(u"TWAPI function call error. return value = %d\n", static_cast<int>(lParam));
        m_nError = VornStatusCheck::kCommandFailed;
        Finish(1);
        return;
    }
    // Outside kRequested no command is waiting for an answer, so the report is dropped.
    if (m_nRequestState != kRequested) {
        return;
    }
    CmdRecord record;
    const int peeked = m_pCmdChnl->PeekReply(&record);
    const std::u16string text = ReplyText(record);
    trace.Print(u"VORN reply : %s\n", record.reply ? text.c_str() : u"NULL");
    trace.Print(u"VORN reply length : %d\n", static_cast<int>(lParam));
    // The notice's length never reaches past the bytes the reply record holds.
    const int length = peeked != 0 ? static_cast<int>(std::min<LPARAM>(lParam, record.replyLen)) : 0;
    const int current = m_nCurrentInk;
    const int parsed = CInkInfoDlg::AnalyzeInfomationData(record.reply.get(), length, m_ChipInfo, current);
    // Kept even when parsing fails, since CheckLOGOstringErr passes over slots whose value is not
    // positive.
    m_nParseResult[current] = parsed;
    m_pCmdChnl->PopReply();

    BOOL asked = TRUE;
    // Only a -1 behind a kServerD4 print server is asked again; other unreadable replies count as
    // done and the next slot follows. AskChip has already counted the first send, so failures at
    // counts 1 and 2 lead to a resend and the failure at 3 ends the check: three sends with two
    // pauses.
    if (m_pCmdChnl->GetPrintServerType() == CTwApiEx2::kServerD4 && parsed == -1) {
        if (m_nSendCount >= kMaxSends) {
            trace.Print(u"cartridge %d : no readable reply after %d sends\n", current, m_nSendCount);
            m_nError = VornStatusCheck::kChipUnreadable;
            Finish(1);
            return;
        }
        Sleep(kResendDelay);
        // The slot's bit is still set in the pending mask, so the lookup gives the same row again.
        const InkBitRow* row = FindInkBitRow(m_nPendingMask);
        if (row == nullptr) {
            m_nError = VornStatusCheck::kNoCartridge;
            Finish(1);
            return;
        }
        asked = AskChip(*row);
    } else {
        // The send count starts anew for the next slot, and the finished slot's bit is removed:
        // pending 5 with mask bit 1 becomes 4.
        m_nSendCount = 0;
        m_nPendingMask &= ~InkBitTable[current].nMaskBit;
        const InkBitRow* row = FindInkBitRow(m_nPendingMask);
        if (row != nullptr) {
            asked = AskChip(*row);
        } else {
            m_nRequestState = kAllDone;
            // The result words of this object come from the chips alone; the logo results held by
            // m_StatusCheck are not merged in.
            CheckLOGOstringErr(m_ChipInfo, m_nResult, static_cast<int>(sizeof m_nResult));
            Finish(1);
        }
    }
    // A command that cannot be queued would leave the worker waiting for ever.
    if (!asked) {
        m_nError = VornStatusCheck::kCommandFailed;
        Finish(1);
    }
    trace.Print(u"Exit VornIIStatusCheck::OnResultCmdSendRev\n");
}

// Writes 1 for a selected slot whose chip was read and whose vendor text is not one of the
// maker's. A slot with an unreadable reply or format version 0 keeps 0, so it does not count as an
// error.
void VornIIStatusCheck::CheckLOGOstringErr(const InkChipInfo records[], int* out, int size) {
    CTraceLog trace(u"VornIIStatusCheck::CheckLOGOstringErr");
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(std::min(size, static_cast<int>(sizeof m_nResult))));
    // The size is in bytes: 8 allows two words, and more than the cartridge count is never
    // written.
    const int words = std::min(size / static_cast<int>(sizeof(int)), kCartridges);
    const int mask = m_nInkMask != 0 ? m_nInkMask : kAllSlots;
    for (int i = 0; i < words; ++i) {
        if (m_nParseResult[i] <= 0) {
            continue;
        }
        if ((InkBitTable[i].nMaskBit & mask) != 0) {
            trace.Print(u"%d, Format version = %d\n", i, records[i].FormatVersion);
            if (records[i].FormatVersion == 0) {
                continue;
            }
            out[i] = IsGenuineVendorText(records[i].LOG) ? 0 : 1;
        }
        trace.Print(u"*** Bit %d   ink : %s\n", i, out[i] != 0 ? u"Error ***" : u"Ok    ***");
    }
}

void VornIIStatusCheck::Finish(int code) {
    // Set before the worker is stopped, so that a report arriving meanwhile takes the finished
    // branch of OnResultCmdSendRev.
    m_bFinished = 1;
    if (m_pCmdChnl != nullptr) {
        // The worker stops before its queues are emptied, except when it reports this end by
        // callback itself: then it leaves its loop once the report returns.
        m_pCmdChnl->EndBlockingThread(OnWorkerThread() ? 0 : 1);
    }
    EndIfWindow(code);
}
