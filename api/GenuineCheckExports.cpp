// The genuine-cartridge check's exports: an outside program asks whether a printer's four
// cartridges are the maker's, with the non-genuine warning shown for a flagged one. Both run the
// check on their caller's thread and return when it is complete.
#include <string>

#include "api/CCheckGenuineCartridge.h"
#include "api/IkwMon01.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"

int PrCheckGenuineCartridgeA(LPCSTR lpFriendlyName, int* lpResult, GenuineCheckDetail* lpDetail,
                             unsigned* lpDetailSize) {
    CTraceLog trace(u"PrCheckGenuineCartridgeA");
    int result = 0;
    if (lpFriendlyName == nullptr || lpFriendlyName[0] == 0) {
        result = CCheckGenuineCartridge().ProcMain(nullptr, lpResult, lpDetail, lpDetailSize, 1);
    } else {
        std::u16string wide;
        if (!AnsiToWideName(lpFriendlyName, &wide)) {
            // A byte the code page does not map would name another printer.
            trace.Print(u"PrinterName Convert Error\n");
            result = CCheckGenuineCartridge::kNoPrinterName;
        } else {
            result = CCheckGenuineCartridge().ProcMain(wide.c_str(), lpResult, lpDetail, lpDetailSize, 1);
        }
    }
    trace.Print(u"Result : %d\n", result);
    trace.Print(u"End PrCheckGenuineCartridgeA\n");
    return result;
}

int PrCheckGenuineCartridgeW(LPCWSTR lpFriendlyName, int* lpResult, GenuineCheckDetail* lpDetail,
                             unsigned* lpDetailSize) {
    CTraceLog trace(u"PrCheckGenuineCartridgeW");
    const int result = CCheckGenuineCartridge().ProcMain(lpFriendlyName, lpResult, lpDetail, lpDetailSize, 1);
    trace.Print(u"Result : %d\n", result);
    trace.Print(u"End PrCheckGenuineCartridgeW\n");
    return result;
}
