// The direct status reader: one status reply of a printer in one call, with a binding of the
// two-way library of its own (loaded, bound to seven entry points, initialised, released and
// unloaded within the call), so that it shares nothing with the monitoring engine's binding.
// The reply goes to the caller in a zeroed global memory block one byte longer than it.
#pragma once

#include <string>

#include "engine/CTwApiBase.h"
#include "win/types.h"

class CGetPrinterStatus {
public:
    // Result codes beside the reply's length and the library's own results.
    static constexpr int kDeviceIdEmpty = -4;
    static constexpr int kNoPrinterName = -50;
    static constexpr int kNoReplyPointer = -51;
    static constexpr int kNoDriverName = -52;
    static constexpr int kNoLibrary = -53;
    static constexpr int kNoEntryPoint = -54;
    static constexpr int kNoStatusChannel = -55;
    static constexpr int kNoMemory = -56;
    static constexpr int kOtherModel = -57;
    static constexpr int kNoThread = -58;

    // The reply's byte count with the reply at *ppStatus, else a code with *ppStatus null.
    int ProcMain(LPCWSTR printerName, char** ppStatus);
    // TWInitialize's result (0 or more: ready), -53, -54 or -99; *module holds the library
    // whenever it loaded.
    int StartProc(LPCWSTR printerName, HMODULE* module);
    HMODULE LoadTwapi(LPCWSTR printerName);
    // TRUE only when all seven entry points resolve.
    BOOL SetTwapiFunc(HMODULE module);
    // 1 and the driver value; -52 when the printer's driver cannot be had.
    int GetIkwDrvRegData(LPCWSTR printerName, LPCWSTR valueName, std::u16string* out);
    // 1 Windows 95, 2 95 OSR2, 3 98 and later of the 9x family, 4 NT 3.51, 5 NT 4.0, 6 2000 and
    // later, 0 any other.
    static int CheckOSVersion();
    // 1 when the printer's device ID names the driver's model, -57 when it names another.
    int CheckModelID(LPCWSTR printerName);
    // The handle of the opened status channel, or a code of 0 or less.
    int SelectChannel(LPCWSTR printerName);
    int GetPrnStatus(int handle, char** ppStatus);
    void EndProc(HMODULE module, int handle);
    DWORD GetChannel() const { return m_dwChannel; }
    WORD GetChannelMode() const { return m_wMode; }

private:
    PFN_TWInitialize m_pTWInitialize{nullptr};
    PFN_TWRelease m_pTWRelease{nullptr};
    PFN_TWGetAvailableChannel m_pTWGetAvailableChannel{nullptr};
    PFN_TWOpenChannel m_pTWOpenChannel{nullptr};
    PFN_TWCloseChannel m_pTWCloseChannel{nullptr};
    PFN_TWGetStatus m_pTWGetStatus{nullptr};
    PFN_TWGetDeviceID m_pTWGetDeviceID{nullptr};
    DWORD m_dwChannel{0};
    WORD m_wMode{0};
};
