// The direct status reader's exports: an outside program reads a printer's raw status reply in
// one call and frees it with PrReleasePrinterStatus. They share nothing with the monitoring
// exports' binding; PrGetPrinterStatus2 reads on a thread of its own, and its logo output is
// only for one caller thread at a time.
#include <vector>

#include "api/IkwMon01.h"
#include "engine/CGetPrinterStatus.h"
#include "foundation/CTraceLog.h"
#include "win/codepage.h"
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

unsigned __stdcall ExGetStatus2(void* argument) {
    CTraceLog trace(u"ExGetStatus2");
    trace.Print(u"Enter : ExGetStatus2\n");
    auto* call = static_cast<Status2Call*>(argument);
    call->result = CGetPrinterStatus().ProcMain(call->printerName, call->ppStatus);
    if (call->pLogo != nullptr) {
        // 0: the cartridges were not checked. The genuine-cartridge check that would set 1 or 2
        // is not available in this library yet.
        *call->pLogo = 0;
        trace.Print(u"genuine cartridge check not available\n");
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
        const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, printerName, -1, nullptr, 0);
        std::vector<WCHAR> wide(length > 0 ? static_cast<std::size_t>(length) : 1, 0);
        if (length <= 0 ||
            MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, printerName, -1, wide.data(), length) <= 0) {
            trace.Print(u"PrinterName Convert Error\n");
            result = CGetPrinterStatus::kNoMemory;
        } else {
            result = CGetPrinterStatus().ProcMain(wide.data(), ppStatus);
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
