/*
 * Starts the ink monitor program for one ink of a printer, unless it is already running for that
 * ink or the user's registry says the notice has been given. InkMonitorExec tests the mutex, asks
 * CheckPopup, checks the values and hands them over in a parameter file. After a successful start
 * it writes the Popup value that CheckPopup reads next time, and this is what stops repeats.
 */
#include "windows/CInkMonitor.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/synch.h"
#include "windows/RunWithParameterFile.h"

namespace {

constexpr WCHAR kDriverKeyRoot[] = u"Software\\NORVA\\IKW3\\Driver\\";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

// A null text counts as holding no quote.
bool HoldsQuote(LPCWSTR text) {
    return text != nullptr && ikw::WideView(text).find(u'"') != std::u16string_view::npos;
}

// The ink's key under the context's printer key: "...\IC_JP\PopupInk03".
std::u16string InkKeyPath(int inkNumber) {
    return ikw::Format(u"%s\\IC_JP\\PopupInk%.2d", g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.c_str(),
                       inkNumber);
}

} // namespace

// TRUE means the ink may be shown. A missing printer name, user key or ink key gives FALSE, so
// nothing pops up without a registry record.
BOOL CInkMonitor::CheckPopup(LPCWSTR /*driverName*/, LPCWSTR printerName, LPCWSTR mode, int inkNumber) const {
    CTraceLog trace(u"CInkMonitor::CheckPopup");
    if (IsEmpty(printerName) || g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.empty()) {
        return FALSE;
    }
    const CRegistryKey ink(HKEY_CURRENT_USER, InkKeyPath(inkNumber).c_str(), FALSE, KEY_READ);
    if (!ink.IsOpen()) {
        return FALSE;
    }
    // Any value but 0 suppresses the ink in every mode.
    if (ink.QueryDword(u"IsPopup", 0) != 0) {
        return FALSE;
    }
    // Popup holds the level already shown: 0 none, 1 after mode L, 2 after another mode. At 1, L
    // is refused but E still passes; at 2 both are refused. Other modes pass whatever the level.
    const DWORD popup = ink.QueryDword(u"Popup", 0);
    const std::u16string_view kind = mode != nullptr ? ikw::WideView(mode) : std::u16string_view();
    if (kind == u"L") {
        return popup == 0 ? TRUE : FALSE;
    }
    if (kind == u"E") {
        return popup < 2 ? TRUE : FALSE;
    }
    return TRUE;
}

BOOL CInkMonitor::InkMonitorExec(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                                 LPCWSTR mode, int inkNumber) {
    CTraceLog trace(u"CInkMonitor::InkMonitorExec");
    m_nInkNumber = inkNumber;
    const std::u16string number = ikw::Format(u"%.2d", inkNumber);

    // The program holds this mutex while it shows the ink.
    const std::u16string mutexName = MakeMutexName(u"", printerName != nullptr ? printerName : u"") + number;
    // The mutex is opened just to learn whether it exists, and the handle is closed at once: kept
    // open, it would keep the mutex alive after its owner has gone.
    HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str());
    if (running != nullptr) {
        trace.Print(u"Mutex Find\n");
        CloseHandle(running);
        return FALSE;
    }
    if (!CheckPopup(driverName, printerName, mode, inkNumber)) {
        trace.Print(u"PopupCheck FALSE\n");
        return FALSE;
    }

    const std::u16string driverKey =
        kDriverKeyRoot + std::u16string(driverName != nullptr ? driverName : u"");
    // An empty printer name has already been refused by CheckPopup. A null driver name merely
    // yields the bare root key here and is refused below.
    const std::u16string program =
        CDatReader().GetPrivateRegString(printerName, driverKey.c_str(), u"INKMONITOR_NAME");
    trace.Print(u"cDatReader.GetPrivateRegString : csInstallPath : %s\n", program.c_str());
    if (program.empty()) {
        return FALSE;
    }
    if (IsEmpty(driverName)) {
        trace.Print(u"Driver Name don't find\n");
        return FALSE;
    }
    if (IsEmpty(portName)) {
        trace.Print(u"Port Name don't find\n");
        return FALSE;
    }
    if (IsEmpty(modelId)) {
        trace.Print(u"ModelID Name don't find\n");
        return FALSE;
    }
    if (IsEmpty(mode)) {
        return FALSE;
    }
    // The program reads its switches as quoted texts, which a double quote inside a value would
    // end early; such a value is never handed to it.
    for (LPCWSTR value : {printerName, driverName, portName, modelId, mode}) {
        if (HoldsQuote(value)) {
            trace.Print(u"value with a double quote : %s\n", value);
            return FALSE;
        }
    }
    if (HoldsQuote(program.c_str())) {
        trace.Print(u"program path with a double quote\n");
        return FALSE;
    }

    // One switch to a line, with the ink number in two digits: ink 3 is passed as /X "03".
    const std::u16string text =
        ikw::Format(u"/PPOP\n /p\"%s\"\n /d\"%s\"\n /o\"%s\"\n /m\"%s\"\n /PS \"%s\"\n /X \"%s\"\n",
                    printerName, driverName, portName, modelId, mode, number.c_str());
    // A failed start leaves Popup unchanged, so the next call may try again.
    if (!RunWithParameterFile(program, text, trace)) {
        return FALSE;
    }

    // Opened anew with write access, since CheckPopup opens the key for reading only.
    CRegistryKey ink(HKEY_CURRENT_USER, InkKeyPath(inkNumber).c_str(), FALSE, KEY_ALL_ACCESS);
    ink.SetDword(u"Popup", ikw::WideView(mode) == u"L" ? 1 : 2);
    return TRUE;
}
