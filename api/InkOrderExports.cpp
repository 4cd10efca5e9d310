// PrOrdivaPopUp, PrOrdiSameDrvs and PrGetGoNorvaUrl. They run on the caller's thread; the pop-up's
// mutex keeps one ink order dialog per printer and program across processes.
#include "api/InkOrderExports.h"

#include <vector>

#include "api/CExportModules.h"
#include "api/CGoNorvaUrl.h"
#include "api/CInkOrderDlgCall.h"
#include "api/IkwMon01.h"
#include "api/MonitoringKeys.h"
#include "api/ProgramLaunch.h"
#include "engine/CGetPrinterStatus.h"
#include "engine/CStatusInfo.h"
#include "engine/ChannelEntry.h"
#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/LanguageChoice.h"
#include "foundation/OrderingAddresses.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/SharedStatusValues.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/spooler.h"
#include "win/synch.h"
#include "windows/CInkOrder.h"
#include "windows/InkOrderExpInfo.h"

namespace {

// The low byte of nCategory selects one of these in PrGetGoNorvaUrl, and each has its own source
// for a driver address. Other values have no such source and go straight to CGoNorvaUrl.
constexpr int GN_CT_BUYINK = 2;
constexpr int GN_CT_ELINK = 6;
constexpr int GN_CT_SMART = 7;
constexpr int GN_CT_SINTRO = 11;
// An address equal to this text is no address at all: it means that CGoNorvaUrl has to supply one.
// The comparison is exact, so a difference in case makes it an ordinary address.
constexpr WCHAR kModuleMarker[] = u"GONORVA";
constexpr WCHAR kDriverKeyRoot[] = u"Software\\NORVA\\IKW3\\Driver\\";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

std::u16string Text(LPCWSTR text) {
    return std::u16string(ikw::WideView(text));
}

// A value with a double quote is refused rather than escaped, which lets ValueForQuotes deal with
// trailing backslashes alone.
bool HasQuote(LPCWSTR text) {
    return ikw::WideView(text).find(u'"') != std::u16string_view::npos;
}

// A value without quotes as it goes between quotes in a command line: the backslashes that end
// it are doubled, since backslashes before a quote escape it and only their halves are kept.
std::u16string ValueForQuotes(LPCWSTR text) {
    // For "USB\" the size is 4 and the last other character is at index 2, so trailing is 4 - 3 =
    // 1 and the result ends in two backslashes. A value of backslashes only is doubled whole, and
    // an empty one stays empty. Backslashes further inside are left alone, as no quote follows
    // them.
    std::u16string value = Text(text);
    const std::size_t last = value.find_last_not_of(u'\\');
    const std::size_t trailing = value.size() - (last == std::u16string::npos ? 0 : last + 1);
    value.append(trailing, u'\\');
    return value;
}

// The executable of this process and its file name; FALSE when the path does not fit.
BOOL CallingProgram(std::u16string* path, std::u16string* fileName) {
    WCHAR module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A path that is cut off is reported with a length equal to the buffer size, so the longest
    // path accepted has MAX_PATH - 1 characters. Without the second test a shortened path would be
    // started or used in the mutex name.
    if (length == 0 || length >= MAX_PATH) {
        return FALSE;
    }
    *path = module;
    if (fileName != nullptr) {
        const std::size_t slash = path->rfind(u'\\');
        *fileName = slash == std::u16string::npos ? *path : path->substr(slash + 1);
    }
    return TRUE;
}

// The ordering type of a pop-up mode (case ignored), 0 for none of the five.
INT_PTR OrderType(LPCWSTR mode) {
    // No INKORDER_TYPE_ value in this table may be 0, because CallInkOrder2 takes 0 for an unknown
    // mode and shows nothing.
    static constexpr struct {
        const char16_t* name;
        INT_PTR type;
    } kModes[] = {{u"MENU", INKORDER_TYPE_MENU},
                  {u"AUTO20", INKORDER_TYPE_AUTO20},
                  {u"AUTO10", INKORDER_TYPE_AUTO10},
                  {u"AUTO05", INKORDER_TYPE_AUTO05},
                  {u"AUTO00", INKORDER_TYPE_AUTO00}};
    for (const auto& m : kModes) {
        if (ikw::EqualNoCase(ikw::WideView(mode), m.name)) {
            return m.type;
        }
    }
    return 0;
}

// The pop-up's guard: held while this call shows the dialog, released and closed at the end.
class PopupMutex {
public:
    // The mutex is created without initial ownership and nobody waits on it. Its name alone is the
    // guard: whoever creates it first is first, and a later call finds that it exists.
    explicit PopupMutex(const std::u16string& name) : m_hMutex(CreateMutexW(nullptr, FALSE, name.c_str())) {
        // GetLastError must be read directly after CreateMutexW, since another API call in between
        // could overwrite ERROR_ALREADY_EXISTS. A failed creation leaves m_bRunning false, so
        // IsFirst tests the handle as well.
        m_bRunning = m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    ~PopupMutex() {
        if (m_hMutex != nullptr) {
            if (!m_bRunning) {
                ReleaseMutex(m_hMutex);
            }
            // A second caller closes its handle too. The name disappears with the last open
            // handle, and until then a new pop-up for the same name is refused.
            CloseHandle(m_hMutex);
        }
    }
    // A copy would close the same handle a second time.
    PopupMutex(const PopupMutex&) = delete;
    PopupMutex& operator=(const PopupMutex&) = delete;
    // TRUE when this call owns the pop-up for the printer and program.
    BOOL IsFirst() const { return m_hMutex != nullptr && !m_bRunning; }

private:
    HANDLE m_hMutex;
    bool m_bRunning{false};
};

// The printer's ink levels as the address text of the model's status address format, read once
// from the printer with the direct status reader; empty when it cannot be read.
std::u16string ReadInkStatusText(LPCWSTR printerName, BOOL header) {
    CTraceLog trace(u"ReadInkStatusText");
    CGetPrinterStatus reader;
    char* reply = nullptr;
    // ProcMain gives both the reply and its length. From here on the reply belongs to this
    // function, which frees it with GlobalFree once the text has been built.
    const int length = reader.ProcMain(printerName, &reply);
    if (length <= 0 || reply == nullptr) {
        trace.Print(u"PrGetPrinterStatus error = %d\n", length);
        return {};
    }
    std::u16string text;
    CStatusInfo interpreter;
    CPrinterStatus* status = interpreter.CreateStatusObject(
        reader.GetChannel(), reply, length, 0, (reader.GetChannelMode() & TW_MODE_NETWORK) != 0, FALSE);
    if (status != nullptr) {
        // Only a result of 1 means that the buffer was filled. With another result the text stays
        // empty, and callers simply add nothing to their address.
        StatusBuff buff{};
        if (status->GetStatusBuff(&buff) == 1) {
            text = CPrinterStatus::GetInkStatusURL(&buff, header);
        }
        // The status object was made from the reply, so it is deleted before the reply is freed.
        DeleteStatusObject(status);
    } else {
        trace.Print(u"no status object\n");
    }
    GlobalFree(reply);
    return text;
}

// Step 3: a driver address other than the module's marker goes to the caller as it is; the
// marker asks the module (-1 tells the caller to go on).
int CopyDriverAddress(const std::u16string& address, LPWSTR pszUrl, int* pnSize) {
    // The result -1 is kept for the marker, and callers return any result of 0 or more at once.
    // The size pointer is read without a test below, so it must not be null; PrGetGoNorvaUrl
    // checks that first.
    if (address == kModuleMarker) {
        return -1;
    }
    CTraceLog trace(u"PrGetGoNorvaUrl : copy");
    const int result = CopyUrlToCaller(address.c_str(), address.size(), pszUrl, pnSize);
    trace.Print(u"GoNorvaUrl : %s\n", address.c_str());
    trace.Print(u"nSize : %d\n", *pnSize);
    trace.Print(u"nRes : %d\n", result);
    return result;
}

} // namespace

BOOL GetSupportUrl(LPCWSTR driverName, std::u16string* url) {
    // The blank belongs to the key name: driver "X" gives the key "X TS_URL" under software\NORVA.
    const std::u16string path = u"software\\NORVA\\" + Text(driverName) + u" TS_URL";
    // This key has to stay open to the end of the function, because the subkeys are opened
    // relative to its handle.
    const CRegistryKey services(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
    if (!services.IsOpen()) {
        return FALSE;
    }
    *url = CRegistryKey(services.GetHandle(), u"E", FALSE, KEY_READ).QueryString(u"TSupportURL", u"");
    // The loop is skipped when "E" gave an address. Otherwise it stops at the first subkey with a
    // non-empty value, or when EnumKey returns an empty name. In the latter case the function
    // still returns TRUE, with an empty address.
    for (DWORD index = 0; url->empty(); ++index) {
        const std::u16string name = services.EnumKey(index);
        if (name.empty()) {
            break;
        }
        *url = CRegistryKey(services.GetHandle(), name.c_str(), FALSE, KEY_READ)
                   .QueryString(u"TSupportURL", u"");
    }
    return TRUE;
}

// With smart off, a line looks like "C:\a.exe" /A /T "MENU" /P "Ink 1" /O"USB001" /D "Drv" /M
// "ID"; with smart on, /ASMRT takes the place of /A. The values must be passed to Format in the
// order of the placeholders.
std::u16string SameDriverCommandLine(LPCWSTR programPath, BOOL smart, LPCWSTR mode, LPCWSTR printerName,
                                     LPCWSTR portName, LPCWSTR driverName, LPCWSTR modelId) {
    // All values are checked before anything is built, so the caller gets either a complete line
    // or an empty string.
    for (LPCWSTR value : {programPath, mode, printerName, portName, driverName, modelId}) {
        if (HasQuote(value)) {
            return {};
        }
    }
    // The ordering program reads these switches as they are: no blank after "/O".
    const char16_t* format = smart ? u"\"%s\" /ASMRT /T \"%s\" /P \"%s\" /O\"%s\" /D \"%s\" /M \"%s\""
                                   : u"\"%s\" /A /T \"%s\" /P \"%s\" /O\"%s\" /D \"%s\" /M \"%s\"";
    // The program's path is read up to its closing quote; every other value is split by the
    // argument rules, so its closing quote must not be taken for a quote of its own.
    return ikw::Format(format, Text(programPath), ValueForQuotes(mode), ValueForQuotes(printerName),
                       ValueForQuotes(portName), ValueForQuotes(driverName), ValueForQuotes(modelId));
}

void CallInkOrder2(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR mode,
                   LPCWSTR inkRemain, LPCWSTR notifyCode, LPCWSTR inkCode) {
    CTraceLog trace(u"CallInkOrder2");
    // The empty tests come first, so IsMyTargetPrinter is not asked about a missing name. All four
    // names are required, as the default registry entries further down are made from them.
    if (IsEmpty(printerName) || IsEmpty(modelId) || IsEmpty(driverName) || IsEmpty(portName) ||
        !IsMyTargetPrinter(printerName, 1)) {
        trace.Print(u"not my target printer\n");
        return;
    }
    std::u16string program;
    std::u16string programName;
    if (!CallingProgram(&program, &programName)) {
        trace.Print(u"GetModuleFileName : error\n");
        return;
    }
    WCHAR key[MAX_PATH] = {};
    // A printer without a key gets default entries once, and then the key is looked up again. The
    // key is needed because it is part of the mutex name.
    if (!GetTargetPrinterKey(printerName, key, MAX_PATH)) {
        trace.Print(u"GetTargetPrinterKey : error\n");
        trace.Print(u"Printer = %s\n", printerName);
        if (!CreateDefaultRegistry(printerName, driverName, modelId, portName)) {
            trace.Print(u"CreateDefaultRegistry : error\n");
            return;
        }
        // The pop-up's name is made from the key that was just created, as the status window
        // makes it.
        if (!GetTargetPrinterKey(printerName, key, MAX_PATH)) {
            trace.Print(u"GetTargetPrinterKey : error\n");
            return;
        }
    }
    // This object must live until the function returns: its handle keeps other calls out while
    // DoModal runs, and every early return below gives the name back.
    const PopupMutex popup(InkOrderPopupMutexName(key, programName));
    if (!popup.IsFirst()) {
        trace.Print(u"ink order popup is running, LastError = %d\n", static_cast<int>(GetLastError()));
        return;
    }
    const INT_PTR type = OrderType(mode);
    if (type == 0) {
        trace.Print(u"unknown mode\n");
        return;
    }
    // A pop-up opened from the menu passes on no remaining ink value, even if the caller gave one.
    // The AUTO modes take it over from the caller.
    const std::u16string remain = type == INKORDER_TYPE_MENU ? std::u16string() : Text(inkRemain);
    std::u16string orderUrl;
    if (!GetNewInkOrderURL(u"INK_OrderURL", driverName, PARAM_TYPE_DRIVERNAME, &orderUrl)) {
        trace.Print(u"no ordering address\n");
        return;
    }
    std::u16string tankType;
    if (!GetInkTankType(u"InkTankType", printerName, PARAM_TYPE_PRINTERNAME, &tankType)) {
        trace.Print(u"After GetInkTankType\n");
        return;
    }
    // The resource path is needed to open the dialog, so a successful call that leaves it empty
    // counts as a failure too.
    WCHAR resource[MAX_PATH] = {};
    if (!GetResPath(resource, MAX_PATH, driverName, modelId, printerName) || resource[0] == 0) {
        trace.Print(u"GetResPath : error\n");
        return;
    }
    // These are named variables because the structure below is filled with their c_str() pointers,
    // which must remain valid until DoModal has returned. Temporaries would be gone before that.
    const std::u16string notify = Text(notifyCode);
    const std::u16string codes = Text(inkCode);
    const InkOrderExpInfo info{printerName,    driverName,     portName,         modelId,
                               type,           remain.c_str(), orderUrl.c_str(), tankType.c_str(),
                               notify.c_str(), codes.c_str()};
    const int result = CInkOrderDlgCall().DoModal(resource, &info);
    trace.Print(u"DoModal = %d\n", result);
}

int ExecuteInkOrderWithSameDrivers(LPCWSTR driverName, LPCWSTR modelId, LPCWSTR mode) {
    CTraceLog trace(u"ExecuteInkOrderWithSameDrivers");
    // Here the case counts, unlike in OrderType: "menu" starts nothing.
    if (ikw::WideView(mode) != u"MENU") {
        trace.Print(u"not MENU\n");
        return 0;
    }
    std::u16string program;
    if (!CallingProgram(&program, nullptr)) {
        trace.Print(u"GetModuleFileName : error\n");
        return 0;
    }
    const std::u16string smartLibrary = CDatReader().GetPrivateRegStringByDriver(
        driverName, (std::u16string(kDriverKeyRoot) + Text(driverName)).c_str(), u"SMRT_ORDIVA");
    // The smart form needs both a registered library name and an existing path. A leftover
    // registry value whose file is gone falls back to the plain form.
    const BOOL smart =
        !smartLibrary.empty() && GetFileAttributesW(smartLibrary.c_str()) != INVALID_FILE_ATTRIBUTES;
    constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    // This call has no buffer and only fetches the size in bytes, so its result is ignored. If the
    // list grows before the second call, that call fails and the function returns 0.
    EnumPrintersW(kFlags, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> list(needed);
    if (needed == 0 || !EnumPrintersW(kFlags, nullptr, 2, list.data(), needed, &needed, &count) ||
        count == 0) {
        trace.Print(u"no printers, LastError = %d\n", static_cast<int>(GetLastError()));
        return 0;
    }
    // The names in these records point into the same block of bytes, so the list must stay alive
    // and unchanged during the loop.
    const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(list.data());
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& printer = printers[i];
        // Driver names are compared with case. Connected printers are in the list as well as local
        // ones.
        if (ikw::WideView(printer.pDriverName) != ikw::WideView(driverName)) {
            continue;
        }
        const std::u16string line = SameDriverCommandLine(program.c_str(), smart, mode, printer.pPrinterName,
                                                          printer.pPortName, printer.pDriverName, modelId);
        if (line.empty()) {
            trace.Print(u"skipped, a name holds a double quote : %s\n", Text(printer.pPrinterName).c_str());
            continue;
        }
        trace.Print(u"%s\n", line.c_str());
        // The result of the start is not looked at, so one failed start does not keep the
        // remaining printers from their turn.
        Execute(line.c_str());
    }
    // This is also returned when no printer uses the driver or each match was skipped.
    return 1;
}

int PrOrdivaPopUp(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID, LPCWSTR Mode,
                  LPCWSTR InkRemain, LPCWSTR NotifyCode, LPCWSTR InkCode) {
    CTraceLog trace(u"PrOrdivaPopUp");
    // The redirection has to be on before the first registry access of CallInkOrder2. That
    // function's early returns all come back here, so the redirection is switched off again after
    // each of them.
    EnableRegistryRedirect(REDIRECT_BY_DRIVER, DriverName);
    CallInkOrder2(PrinterName, DriverName, PortName, ModelID, Mode, InkRemain, NotifyCode, InkCode);
    DisableRegistryRedirect();
    return 1;
}

int PrOrdiSameDrvs(LPCWSTR DriverName, LPCWSTR ModelID, LPCWSTR Mode) {
    CTraceLog trace(u"PrOrdiSameDrvs");
    EnableRegistryRedirect(REDIRECT_BY_DRIVER, DriverName);
    // The result is dropped: the caller gets 1 even if nothing was started.
    ExecuteInkOrderWithSameDrivers(DriverName, ModelID, Mode);
    DisableRegistryRedirect();
    return 1;
}

int PrGetGoNorvaUrl(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID, int nCategory,
                    LPCWSTR Additional, int* pnSize, LPWSTR pszUrl) {
    CTraceLog trace(u"PrGetGoNorvaUrl");
    if (pnSize == nullptr) {
        trace.Print(u"no size\n");
        return 1;
    }
    CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    if (info.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID) < 0) {
        return -1;
    }
    // The driver name comes from the context that was just filled, not from the argument.
    const std::u16string driver = info.m_strDriverName;
    std::u16string additional = Text(Additional);
    std::u16string address;
    // Only the low byte chooses the case, so 0x0102 is handled as 2, GN_CT_BUYINK. The module call
    // at the end receives the whole value. A case that breaks continues to that call; a case that
    // returns has its final answer.
    switch (nCategory & 0xFF) {
    case GN_CT_ELINK:
        if (!GetSupportUrl(driver.c_str(), &address)) {
            trace.Print(u"no TS_URL key\n");
            return 1;
        }
        // An address of the driver ends the call here. Only the marker gives -1 and goes on to the
        // module.
        if (const int copied = CopyDriverAddress(address, pszUrl, pnSize); copied >= 0) {
            return copied;
        }
        break;
    case GN_CT_SINTRO:
        if (!GetSmrtOrdivaIntroURL(u"INK_IntroURL", driver.c_str(), PARAM_TYPE_DRIVERNAME, &address)) {
            return 1;
        }
        trace.Print(u"Introduction URL = %s\n", address.c_str());
        if (const int copied = CopyDriverAddress(address, pszUrl, pnSize); copied >= 0) {
            return copied;
        }
        break;
    case GN_CT_SMART:
        if (!GetNewInkOrderURL(u"INK_SmartURL", driver.c_str(), PARAM_TYPE_DRIVERNAME, &address)) {
            return 1;
        }
        if (const int copied = CopyDriverAddress(address, pszUrl, pnSize); copied >= 0) {
            return copied;
        }
        break;
    case GN_CT_BUYINK: {
        if (!GetNewInkOrderURL(u"INK_OrderURL", driver.c_str(), PARAM_TYPE_DRIVERNAME, &address)) {
            return 1;
        }
        CExportModules modules;
        if (!modules.LoadResource(info.m_strResourceName.c_str())) {
            trace.Print(u"Error LoadLibrary(%s)\n", info.m_strResourceName.c_str());
            DisableRegistryRedirect();
            return 1;
        }
        const BOOL withStatus = GetStatusUrlText(FALSE, nullptr);
        const std::u16string printer = info.m_strPrinterName;
        // A driver address is completed here: text 31085 of the resource library goes in front,
        // and the ink levels with their header go behind if status text is wanted.
        if (address != kModuleMarker) {
            std::u16string full = LoadResourceText(modules.GetResource(), 31085, MAX_PATH) + address;
            if (withStatus) {
                full += ReadInkStatusText(printer.c_str(), TRUE);
            }
            return CopyDriverAddress(full, pszUrl, pnSize);
        }
        if (withStatus) {
            // For the module the levels are read without the header and put in front of the
            // caller's additional text. A leading "&" is dropped, so "&a=1" becomes "a=1".
            std::u16string inks = ReadInkStatusText(printer.c_str(), FALSE);
            if (!inks.empty() && inks.front() == u'&') {
                inks.erase(0, 1);
            }
            additional = inks + additional;
        }
        break;
    }
    default:
        break;
    }
    trace.Print(u"Additional = %s\n", additional.c_str());
    CGoNorvaUrl module(info.m_strPrinterName.c_str());
    // An empty additional text is passed as null.
    return module.GetGoNorvaUrl(pszUrl, additional.empty() ? nullptr : additional.c_str(), nCategory, pnSize);
}
