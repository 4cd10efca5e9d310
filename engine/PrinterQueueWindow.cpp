/*
 * Asks the shell to show a printer's queue, trying the local form before the network form.
 */
#include "engine/PrinterQueueWindow.h"

#include "foundation/CTraceLog.h"
#include "foundation/WinVersion.h"
#include "win/shell.h"

BOOL InvokePrinterQueue(HWND hOwner, BOOL bLocal, LPCWSTR pszPrinterName) {
    CTraceLog trace(u"InvokePrinterQueue");
    if (pszPrinterName == nullptr) {
        return FALSE;
    }
    // The final TRUE makes the shell return only when the command has completed.
    const BOOL opened = SHInvokePrinterCommandW(hOwner, bLocal ? PRINTACTION_OPEN : PRINTACTION_OPENNETPRN,
                                                pszPrinterName, nullptr, TRUE);
    trace.Print(u"SHInvokePrinterCommandW(%s) : %d\n",
                bLocal ? u"PRINTACTION_OPEN" : u"PRINTACTION_OPENNETPRN", opened);
    return opened;
}

void OpenPrinterQueueWindow(HWND hOwner, LPCWSTR pszPrinterName) {
    // A null name also leads to the second try, which fails again without reaching the shell.
    if (!InvokePrinterQueue(hOwner, TRUE, pszPrinterName) && IsWinNT()) {
        InvokePrinterQueue(hOwner, FALSE, pszPrinterName);
    }
}
