/*
 * Runs the ink order dialog on a caller's record while the shared monitor context is set up for
 * it. The meter classes are registered and the printer's picture library is loaded first, then the
 * dialog runs, and afterwards the classes, the context's modules and the library are undone in
 * that order. The early return for a NULL argument comes before any of this, so it has nothing to
 * undo.
 */
#include "windows/ExpInkOrderDoModal.h"

#include <string>

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "meterctl/MeterClasses.h"
#include "win/module.h"
#include "windows/CInkOrderDialog.h"

namespace {

std::u16string Text(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

int ExpInkOrderDoModal(HMODULE resource, const InkOrderExpInfo* info) {
    CTraceLog trace(u"ExpInkOrderDoModal");
    trace.Print(u"Resource = %#x, lpExpInfo = %#x\n",
                static_cast<unsigned>(reinterpret_cast<UINT_PTR>(resource)),
                static_cast<unsigned>(reinterpret_cast<UINT_PTR>(info)));
    if (resource == nullptr || info == nullptr) {
        return 2;
    }
    // The template makes its meters in the resource module.
    RegisterMeterClasses(resource);
    CBaseInfo& base = g_MonitorContext.m_BaseInfo;
    base.SetPrinterInformation(Text(info->PrinterName).c_str(), Text(info->DriverName).c_str(),
                               Text(info->PortName).c_str(), Text(info->ModelID).c_str());
    // The caller's modules come back before the libraries loaded here go.
    const HINSTANCE savedResource = g_MonitorContext.m_hResInstance;
    const HINSTANCE savedImage = g_MonitorContext.m_hImageResInstance;
    trace.Print(u"BmpResName : %s\n", base.m_strBmpResName.c_str());
    // With an empty name or a failed load the context keeps the image module it had.
    HMODULE images = base.m_strBmpResName.empty() ? nullptr : LoadLibraryW(base.m_strBmpResName.c_str());
    if (images != nullptr) {
        g_MonitorContext.SetImageResourceInstance(images);
    }
    int result = 2;
    {
        // The inner block destroys the dialog before its window classes and pictures are taken
        // away.
        CInkOrderDialog dialog(resource);
        result = dialog.DoModal(info);
    }
    UnregisterMeterClasses(resource);
    g_MonitorContext.SetResourceInstance(savedResource);
    g_MonitorContext.SetImageResourceInstance(savedImage);
    // Only the library loaded here is freed, never the caller's image module.
    if (images != nullptr) {
        FreeLibrary(images);
    }
    return result;
}
