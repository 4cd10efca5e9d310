// A maintenance function of the printer driver's utility library run from the tray menu on a
// worker thread. A named semaphore per printer lets one such call run at a time, also across
// processes; while it is taken, a call of that printer runs.
#pragma once

#include "win/types.h"

class CUtyCall {
public:
    CUtyCall();
    // Waits for a worker this object started, then closes the semaphore.
    ~CUtyCall();
    CUtyCall(const CUtyCall&) = delete;
    CUtyCall& operator=(const CUtyCall&) = delete;

    // 1 when the menu item's value names the model's utility library, else 0.
    int IsUtyCallMenu(LPCWSTR driverName, LPCWSTR printerName, LPCWSTR modelId, LPCWSTR itemValue);
    // Starts the call "<library path> /U<number>" unless one of this printer runs; a click that
    // cannot be served is dropped without a word.
    void StartUtyCall(LPCWSTR printerName, LPCWSTR itemValue);
    // The driver's own folder, in which a bare library name of a menu value is looked for (a
    // bare name is never searched for anywhere else). Ends in a backslash or is empty.
    void SetDriverFolder(LPCWSTR folder);
    // 1 no call runs, 0 a call runs. With wait 1 it blocks until none runs and keeps the
    // semaphore taken (for the end of the program).
    int CheckUtyCall(int wait);
    // Gives back the semaphore a waiting CheckUtyCall kept, so that other holders of the
    // printer's semaphore (and the printer-gone check) see no call running.
    void ReleaseAfterWait();

    // "<library path> /U<number>": the path before the first " /U" (shorter than MAX_PATH) and
    // the decimal number after it (0 when there is none).
    static BOOL ParseItemValue(LPCWSTR itemValue, WCHAR (&libraryPath)[MAX_PATH], int& number);

    static unsigned UtyCallThread(void* object);
    void UtyCallMain();

private:
    void ReleaseCall();
    // A bare library name taken in the driver's folder; false (traced) for a path that may not
    // be loaded.
    bool ResolveLibraryPath();

    WCHAR m_szPrinterName[MAX_PATH]{};
    WCHAR m_szArg2[MAX_PATH]{};
    WCHAR m_szArg3[MAX_PATH]{};
    WCHAR m_szArg4[MAX_PATH]{};
    WCHAR m_szLibraryPath[MAX_PATH]{};
    WCHAR m_szDriverFolder[MAX_PATH]{};
    int m_nFunction{0};
    HANDLE m_hSemaphore{nullptr};
    HANDLE m_hThread{nullptr};
};
