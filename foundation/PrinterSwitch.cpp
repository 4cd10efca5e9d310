/*
 * Reads a printer's switch from the spooler in one short open, query and close, and sorts open
 * failures into a printer that is gone and every other cause.
 */
#include "foundation/PrinterSwitch.h"

#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/spooler.h"

BOOL IsIkwSettingSet(LPCWSTR printerName) {
    if (printerName == nullptr || *printerName == u'\0') {
        return FALSE;
    }
    CTraceLog trace(u"IsIkwSettingSet");
    HANDLE printer = nullptr;
    if (!OpenPrinterForUse(printerName, &printer, nullptr)) {
        // Taken before tracing, because a later call may overwrite the thread's last error.
        const DWORD error = GetLastError();
        trace.Print(u"OpenPrinter(%s) failed: %u\n", printerName, error);
        return IsPrinterGoneError(error);
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD needed = 0;
    const DWORD result = GetPrinterDataW(printer, const_cast<LPWSTR>(u"IKWSetting"), &type,
                                         reinterpret_cast<LPBYTE>(&value), sizeof(value), &needed);
    ClosePrinter(printer);
    // Type and size are checked along with the value, so a string or binary entry cannot pass for
    // the number 1.
    const BOOL set = (result == ERROR_SUCCESS && type == REG_DWORD && needed == sizeof(value) && value == 1)
                         ? TRUE
                         : FALSE;
    if (set) {
        trace.Print(u"IKWSetting is 1 for %s\n", printerName);
    }
    return set;
}

BOOL IsPrinterGoneError(DWORD openError) {
    return openError == ERROR_INVALID_PRINTER_NAME ? TRUE : FALSE;
}
