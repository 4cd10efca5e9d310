// A status channel read once on a worker thread: the thread opens the first status channel the
// printer offers, reads the status into the object's buffer and tells the owner by a posted
// message (or a callback without a window). The owner reads the buffer after the message,
// while it starts no new read.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/CTwApiChannel.h"
#include "engine/TwNotifyProc.h"
#include "win/window.h"

inline constexpr UINT WM_RESULT_TWDEVICEID = WM_USER + 40;
inline constexpr UINT WM_RESULT_TWSTCHANNEL = WM_USER + 41;
inline constexpr UINT WM_RESULT_TWSTATUS = WM_USER + 42;

// A status reply larger than this is refused like a buffer that cannot be had.
inline constexpr int kMaxStatusReplySize = 1 << 20;

class CTwStatChannel : public CTwApiChannel {
public:
    CTwStatChannel(int nameKind, LPCWSTR name);
    ~CTwStatChannel() override;

    // FALSE while the running flag of an earlier start is set, or when the thread does not
    // start; a thread that has ended is waited for and let go first.
    virtual BOOL StartStatusThread(HWND hNotifyWnd, TwNotifyProc pNotifyProc, void* pUserData);
    // Clears the running flag; with wait 1 waits for the thread and closes its handle.
    virtual void EndStatusThread(int wait);
    // 1 a status is in the buffer, 0 none, -17 not available, -2 no memory, -1 channel closed,
    // else the library's negative result.
    virtual int GetPrinterStatus();
    // The status channel ids tried in order; 0 past the last.
    virtual DWORD EnumChannel(int index);

    // With on, a result of each kind is posted to the window only once the window took the one
    // posted before (`TakeResult`); until then a newer result replaces the waiting one, so a
    // busy window is not flooded by a poller that keeps reporting. Off by default.
    void SetCoalescing(BOOL on);
    // Called by the window's handler of a posted result: marks the result taken and answers the
    // one to act on, the newest of its kind (`posted` when no result of that kind waits).
    int TakeResult(UINT message, int posted);

    BOOL IsCallbackMode(HANDLE* pThread) const;
    int GetStatusBuffer(char** out) const;
    // 1 opened, 0 the open failed, -1 the printer offers no status channel.
    int OpenStatusChannel();

protected:
    virtual void TwStatusThreadMain();

    BOOL IsRunning() const { return m_bRunning.load(); }
    // Waits up to `ms` for the thread's end to be asked for (as a sleep would, but a stop ends
    // it at once); TRUE while still running.
    BOOL WaitWhileRunning(DWORD ms) const;
    // Posts to the notify window, or calls the callback when there is none.
    void Notify(UINT message, WPARAM wParam);

    // One read in the two-call form on the open handle.
    struct StatusRead {
        int nFirst{0};                  // the first call's result
        BOOL bSized{FALSE};             // the first call gave a size and a second call was made
        BOOL bNoMemory{FALSE};          // the size was refused or the buffer could not be had
        int nSecond{0};                 // the second call's result
        std::unique_ptr<char[]> pReply; // size + 1 bytes, zeroed
        int nLength{0};                 // the bytes read, never more than the size given
    };
    StatusRead ReadStatusReply();

private:
    static unsigned __stdcall StatusThreadProc(void* self);

    std::unique_ptr<char[]> m_pStatusBuffer;
    int m_nStatusSize{0};
    TwNotifyProc m_pNotifyProc{nullptr};
    void* m_pNotifyData{nullptr};
    HWND m_hNotifyWnd{nullptr};
    HANDLE m_hThread{nullptr};
    std::atomic<BOOL> m_bRunning{FALSE};
    // Set when the thread is to end; without it the thread's waits are plain sleeps.
    HANDLE m_hStopEvent{nullptr};

    // One result of each kind (WM_RESULT_TWDEVICEID to WM_RESULT_TWSTATUS) posted and not taken.
    struct WaitingResult {
        bool bWaiting{false};
        int nValue{0};
    };
    std::mutex m_ResultLock;
    BOOL m_bCoalescing{FALSE};
    std::array<WaitingResult, 3> m_WaitingResults{};
};
