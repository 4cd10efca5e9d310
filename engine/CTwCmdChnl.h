// A command channel with a worker thread of its own: windows queue commands from their thread;
// the worker opens the channel, sends one queued command per cycle, keeps the command with its
// reply and result in the reply queue and tells the owner by a posted WM_TWSENDREV or a
// callback on the worker thread. The owner reads the reply record and removes it.
#pragma once

#include <atomic>
#include <vector>

#include "engine/CTwApiEx2.h"
#include "engine/CmdRecordList.h"
#include "foundation/CCriticalSectionLock.h"
#include "win/window.h"

// wParam: the channel handle (0 while closed); lParam: the send's result (the reply's length,
// 0 for no reply, or a failure).
inline constexpr UINT WM_TWSENDREV = WM_USER + 20;

// Called on the worker thread with what would be posted.
using TwNotifyProc = void (*)(void* pUserData, UINT uMsg, WPARAM wParam, LPARAM lParam);

class CTwCmdChnl : public CTwApiEx2 {
public:
    static constexpr DWORD kDefaultInterval = 1000;

    CTwCmdChnl(int nameKind, LPCWSTR name, DWORD channelId = 0);
    ~CTwCmdChnl() override;

    // 1 when the worker started; 0 while it runs (nothing changes) or when no thread could be
    // had. A start drops the commands and replies of an earlier run.
    int StartBlockingThread(HWND hNotifyWnd, DWORD dwInterval, TwNotifyProc pfnNotify, void* pUserData);
    // The same after appending byteCount / 4 ids, ending with a 0 id, to the channels the worker
    // tries to open.
    int StartBlockingThread(HWND hNotifyWnd, const DWORD* pChannelIds, UINT byteCount, DWORD dwInterval,
                            TwNotifyProc pfnNotify, void* pUserData);
    // Stops the worker; with bWait 1 waits for it (never from the worker itself, which passes
    // 0). Both queues are emptied.
    void EndBlockingThread(int bWait);
    BOOL IsCallbackMode(HANDLE* phThread) const;
    BOOL IsRunning() const { return m_bRunning.load(); }

    void QueueCommand(const char* bytes, int length);
    int PeekCommand(CmdRecord* out);
    void PopCommand();
    void PushReply(const char* command, int commandLen, const char* reply, int replyLen);
    int PeekReply(CmdRecord* out);
    void PopReply();

    void QueuePeCommand();
    void QueuePjCommand();
    void QueueRsCommand();
    // FALSE (traced) where the printer takes no chip reset.
    BOOL QueueVornReplacementReset();
    // 1 when queued; 0 for a type other than 1, 2 or 4 to 9, or an index not below a type of 4
    // to 9 (the number of cartridges).
    int QueueInkInfoCommand(int type, int index);
    // FALSE (traced) when the request cannot be built: data above 32 bytes, or a request that
    // would not fit its buffer.
    BOOL ResetPrinterRJ(DWORD flags, BYTE kind, const char* data, int dataLength);
    // The channel whose form the queued commands take (0 while none is open): while the worker
    // runs, the one it opened or found open at the start.
    DWORD GetQueueChannel() const;

protected:
    static unsigned TwBlockingThreadProc(void* pThis);
    virtual void TwBlockingThreadMain();
    // Opens the first channel of the id list that the printer offers with the command bits.
    BOOL OpenListedChannel();
    // A command of the print server's tunnel is queued wrapped; any other as it is.
    void QueueFramed(const char* bytes, int length, BOOL bTunnel);
    // Waits until the tick count `until` (as a sleep would; a stop ends it at once); TRUE while
    // still running.
    BOOL WaitUntil(DWORD until);
    // Waits until a command is queued or a stop is asked for, then up to the first cycle that
    // would have found it had the worker peeked every interval since `lastPeek`; TRUE while
    // still running.
    BOOL WaitForCommand(DWORD lastPeek);

    CCriticalSectionLock m_csSend;
    CCriticalSectionLock m_csReply;
    CmdRecordList m_SendQueue;
    CmdRecordList m_ReplyQueue;
    HWND m_hNotifyWnd{nullptr};
    DWORD m_dwInterval{kDefaultInterval};
    HANDLE m_hThread{nullptr};
    std::atomic<BOOL> m_bRunning{FALSE};
    // Set by a queued command and by a stop: the worker waits on it rather than peeking at an
    // empty queue every interval.
    HANDLE m_hWakeEvent{nullptr};
    std::vector<DWORD> m_ChannelIds;
    TwNotifyProc m_pfnNotify{nullptr};
    void* m_pUserData{nullptr};
    std::atomic<DWORD> m_dwQueueChannel{0};
};
