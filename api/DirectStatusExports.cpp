// The direct status reader's exports: an outside program reads a printer's raw status reply in
// one call and frees it with PrReleasePrinterStatus. They share nothing with the monitoring
// exports' binding; PrGetPrinterStatus2 reads on a thread of its own and, for its logo output,
// runs the genuine-cartridge check there without windows, one check of the process at a time.
#include <new>
#include <string>

#include "api/CCheckGenuineCartridge.h"
#include "api/IkwMon01.h"
#include "engine/CGetPrinterStatus.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "win/handle.h"
#include "win/heap.h"
#include "win/thread.h"

namespace {

// What PrGetPrinterStatus2 hands to its thread and gets back.
struct Status2Call {
    LPCWSTR printerName;
    char** ppStatus;
    char* pLogo;
    int result;
};

// The genuine-cartridge check without windows, asked first for the size of its record: 2 all
// cartridges are the maker's, 1 one is not, 0 they could not be checked.
char CheckCartridgesQuietly(LPCWSTR printerName) {
    CTraceLog trace(u"CheckCartridgesQuietly");
    int pair[2] = {};
    unsigned size = 0;
    if (CCheckGenuineCartridge().ProcMain(printerName, pair, nullptr, &size, 0) !=
        CCheckGenuineCartridge::kBufferSize) {
        return 0;
    }
    void* detail = ::operator new(size, std::nothrow);
    if (detail == nullptr) {
        trace.Print(u"Error : no memory for the check's record\n");
        return 0;
    }
    const int result = CCheckGenuineCartridge().ProcMain(printerName, pair,
                                                         static_cast<GenuineCheckDetail*>(detail), &size, 0);
    ::operator delete(detail);
    trace.Print(u"genuine cartridge check : %d, %d\n", result, pair[0]);
    if (result != 0) {
        return 0;
    }
    return pair[0] == 0 ? 2 : 1;
}

unsigned __stdcall ExGetStatus2(void* argument) {
    CTraceLog trace(u"ExGetStatus2");
    trace.Print(u"Enter : ExGetStatus2\n");
    auto* call = static_cast<Status2Call*>(argument);
    call->result = CGetPrinterStatus().ProcMain(call->printerName, call->ppStatus);
    if (call->pLogo != nullptr) {
        *call->pLogo = CheckCartridgesQuietly(call->printerName);
    }
    trace.Print(u"leave ExGetStatus2\n");
    return 0;
}

} // namespace

int PrGetPrinterStatus(LPCSTR printerName, char** ppStatus) {
    CTraceLog trace(u"PrGetPrinterStatus");
    trace.Print(u"PrGetPrinterStatus : Start\n");
    int result = 0;
    if (printerName == nullptr || printerName[0] == 0) {
        result = CGetPrinterStatus().ProcMain(nullptr, ppStatus);
    } else {
        std::u16string wide;
        if (!AnsiToWideName(printerName, &wide)) {
            trace.Print(u"PrinterName Convert Error\n");
            result = CGetPrinterStatus::kNoMemory;
        } else {
            result = CGetPrinterStatus().ProcMain(wide.c_str(), ppStatus);
        }
    }
    trace.Print(u"PrGetPrinterStatus : end\n");
    return result;
}

int PrGetPrinterStatus2(LPCWSTR printerName, char** ppStatus, char* pLogo) {
    CTraceLog trace(u"PrGetPrinterStatus2");
    Status2Call call{printerName, ppStatus, pLogo, 0};
    const auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ExGetStatus2, &call, 0, nullptr));
    if (thread == nullptr) {
        trace.Print(u"Error _beginthreadex\n");
        return CGetPrinterStatus::kNoThread;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.result;
}

void PrReleasePrinterStatus(void* pStatus) {
    if (pStatus == nullptr) {
        return;
    }
    if (GlobalFree(pStatus) != nullptr) {
        CTraceLog trace(u"PrReleasePrinterStatus");
        trace.Print(u"Error : Buffer Free\n");
    }
}
