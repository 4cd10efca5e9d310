/*
 * Turns a printer, port and model into a command line, an option file and a Run value for the tray
 * program, and asks the spooler and the registry what that needs. StartCallingIcon drives an
 * installation: it settles the target name and the model, enumerates the printers, and for each
 * accepted one creates registry defaults, reads the icon switch, writes the start-up entry and
 * starts the program. StartTrayIconExe and the five-parameter RegStartupEntry serve a single
 * printer and take their option files from CCmdLineInfo, while the installation path writes its
 * own with CTempFile. No state is kept here between calls; what lasts is in the registry and the
 * option files.
 */
#include "api/ProgramLaunch.h"

#include <vector>

#include "api/MonitoringKeys.h"
#include "foundation/CCmdLineInfo.h"
#include "foundation/CDatReader.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTempFile.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/OrderingAddresses.h"
#include "foundation/RunProgram.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/process.h"
#include "win/spooler.h"

namespace {

constexpr WCHAR kDriverKeyRoot[] = u"Software\\NORVA\\IKW3\\Driver\\";
// Command lines and the first form's Run value, with their terminator; the quotes count.
constexpr std::size_t kCommandLineChars = 520;
// The icon installation's option file and Run value, likewise.
constexpr std::size_t kIconEntryChars = 260;
// A limit in bytes, as QueryString takes it: 1040 bytes are 520 UTF-16 units.
constexpr DWORD kNameBytes = 1040;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

std::u16string Text(LPCWSTR text) {
    return std::u16string(ikw::WideView(text));
}

// Paths are put between double quotes without escaping, so a quote inside one would end the
// argument early and turn the rest into further arguments. The callers give up on such a program
// path.
bool HasQuote(std::u16string_view text) {
    return text.find(u'"') != std::u16string_view::npos;
}

// The model switch without a length, unless the model holds a quote that would end it early.
std::u16string ModelSwitch(const std::u16string& model) {
    // The count covers the text between the outer quotes: the model AB"C becomes /M4 "AB"C", while
    // ABC becomes /M "ABC".
    if (HasQuote(model)) {
        return ikw::Format(u"/M%d \"%s\"", static_cast<int>(model.size()), model.c_str());
    }
    return ikw::Format(u"/M \"%s\"", model.c_str());
}

std::u16string DriverKey(LPCWSTR driverName) {
    return std::u16string(kDriverKeyRoot) + Text(driverName);
}

// The caller's string is assigned before the test, so its earlier content is lost on failure too.
// FALSE means exactly that the string is now empty.
BOOL ReadDriverValue(LPCWSTR driverName, LPCWSTR valueName, std::u16string& out, LPCWSTR printerName) {
    out = CDatReader().GetPrivateRegString(printerName, DriverKey(driverName).c_str(), valueName);
    return out.empty() ? FALSE : TRUE;
}

// The Run value's name: the printer, or the port of a printer known only by its port.
LPCWSTR EntryName(LPCWSTR printerName, LPCWSTR portName) {
    // Writing and deleting an entry both choose the name here; if they differed, a deletion would
    // miss the value that was written. The result is still null or empty when both names are, so
    // the callers test it before they touch a value.
    return IsEmpty(printerName) ? portName : printerName;
}

// Fetches the printer's level 2 information and copies the name from it. When opening or reading
// fails the caller's string is left as it was, which lets GetRealFriendlyName try one name after
// another.
BOOL OpenPrinterAnswer(LPCWSTR name, LPPRINTER_DEFAULTSW defaults, std::u16string& out, CTraceLog& trace) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &printer, defaults)) {
        trace.Print(u"Error OpenPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    DWORD needed = 0;
    // This call has no buffer and is expected to fail; it is made for the byte count in needed.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // A count smaller than the structure gives an empty buffer, which the next line treats as a
    // failed read, so the fields are not read past the end of the data.
    std::vector<BYTE> buffer(needed >= sizeof(PRINTER_INFO_2W) ? needed : 0);
    const BOOL got = !buffer.empty() && GetPrinterW(printer, 2, buffer.data(), needed, &needed);
    ClosePrinter(printer);
    if (!got) {
        trace.Print(u"Error GetPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    // pPrinterName points into the buffer, which ends with this function, so the text has to be
    // copied out.
    out = Text(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pPrinterName);
    return out.empty() ? FALSE : TRUE;
}

} // namespace

BOOL IsWow64() {
    using PFN_IsWow64Process = BOOL (*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(u"kernel32");
    const auto isWow64Process =
        kernel != nullptr ? reinterpret_cast<PFN_IsWow64Process>(GetProcAddress(kernel, "IsWow64Process"))
                          : nullptr;
    // A system that lacks the function has no WOW64 to report.
    if (isWow64Process == nullptr) {
        return FALSE;
    }
    BOOL wow64 = FALSE;
    // A failed call counts as not running under WOW64, and a nonzero flag is returned as exactly
    // TRUE.
    return isWow64Process(GetCurrentProcess(), &wow64) && wow64 ? TRUE : FALSE;
}

BOOL Execute(LPCWSTR commandLine) {
    CTraceLog trace(u"Execute");
    if (!RunProgram(commandLine)) {
        return FALSE;
    }
    trace.Print(u"success execute.\n");
    return TRUE;
}

// The option file belongs to this function until the program has started: both failing exits after
// its creation delete it. After a successful start it has to stay, because the new process reads
// it in its own time.
BOOL StartTrayIconExe(BOOL show, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId) {
    CTraceLog trace(u"StartTrayIconExe");
    WCHAR tray[MAX_PATH] = {};
    if (!GetTrayProgramPath(tray, MAX_PATH, driverName, modelId, printerName) || HasQuote(tray)) {
        trace.Print(u"no tray program\n");
        return FALSE;
    }
    CCmdLineInfo info;
    // Has to be set before the option file is created, or the file would lack the "/R" that
    // removes the icon.
    info.m_fRemove = show == 0 ? 1 : 0;
    const BOOL written = info.CreateOptionFile(printerName, portName, modelId);
    std::u16string line;
    if (written) {
        line = ikw::Format(u"\"%s\" /FU \"%s\"", tray, info.m_szTempName.c_str());
    } else {
        // The names travel on the command line; the tray program reads them with the lengths.
        const std::u16string printer = Text(printerName);
        const std::u16string port = Text(portName);
        // With printer Lab, port USB001 and model X the arguments are /P3 "Lab" /O6 "USB001" /M
        // "X". The removal switch, which otherwise travels in the option file, is added to the
        // line here.
        line = ikw::Format(u"\"%s\" /P%d \"%s\" /O%d \"%s\" %s %s", tray, static_cast<int>(printer.size()),
                           printer.c_str(), static_cast<int>(port.size()), port.c_str(),
                           ModelSwitch(Text(modelId)).c_str(), show == 0 ? u" /R" : u"");
    }
    // The limit includes the terminator, so 519 characters are the longest line accepted. A longer
    // one is refused rather than cut, since a cut could fall inside a quoted name.
    if (line.size() >= kCommandLineChars) {
        trace.Print(u"command line too long\n");
        if (written) {
            info.DeleteOptionFile(info.m_szTempName.c_str());
        }
        return FALSE;
    }
    trace.Print(u"szCmdLine = %s\n", line.c_str());
    if (!RunProgram(line.c_str())) {
        if (written) {
            info.DeleteOptionFile(info.m_szTempName.c_str());
        }
        return FALSE;
    }
    return TRUE;
}

void DelOldIconRegFile(HKEY root, LPCWSTR keyPath, LPCWSTR valueName) {
    CTraceLog trace(u"DelOldIconRegFile");
    const CRegistryKey key(root, keyPath, FALSE);
    if (!key.IsOpen()) {
        return;
    }
    const std::u16string value = key.QueryString(valueName, nullptr, kCommandLineChars * sizeof(WCHAR));
    // The path is taken from the stored text because the file's name is kept nowhere else here. An
    // empty result means that the value is missing or names no option file.
    const std::u16string file = OptionFileOfRunValue(value);
    if (file.empty()) {
        return;
    }
    // The path comes from registry text that could name any file, so nothing is deleted before
    // IsTempOptionFile has accepted it.
    if (!IsTempOptionFile(file)) {
        trace.Print(u"not an option file, kept: %s\n", file.c_str());
        return;
    }
    if (FileExists(file.c_str())) {
        DeleteFileW(file.c_str());
    }
}

int RegStartupEntry(int entry, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId) {
    CTraceLog trace(u"RegStartupEntry");
    const LPCWSTR name = EntryName(printerName, portName);
    // Comes before any change to the value: once that is overwritten or deleted, nothing names the
    // old option file any more and it would stay in the temporary folder. It runs for both kinds
    // of entry.
    DelOldIconRegFile(HKEY_CURRENT_USER, kRunKey, name);
    if (entry == 1) {
        std::u16string value;
        WCHAR tray[MAX_PATH] = {};
        CCmdLineInfo info;
        if (GetTrayProgramPath(tray, MAX_PATH, driverName, modelId, printerName) && !HasQuote(tray) &&
            info.CreateOptionFile(printerName, portName, modelId)) {
            value =
                ikw::Format(u"\"%s\" /FU \"%s\" /EF \"%s\"", tray, info.GetOptionFilePath().c_str(), u"HKCU");
            // At most 519 characters pass, which together with the terminator fill the 1040 bytes
            // that DelOldIconRegFile reads back later.
            if (value.size() >= kCommandLineChars) {
                info.DeleteOptionFile(info.m_szTempName.c_str());
                value.clear();
            }
        }
        CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS);
        if (!run.IsOpen() || IsEmpty(name)) {
            trace.Print(u"can't open the Run key\n");
            info.DeleteOptionFile(info.m_szTempName.c_str());
            return 1;
        }
        run.SetString(name, value.c_str());
        return 1;
    }
    CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS);
    // In the registry an empty value name means the key's default value, so an empty name must not
    // get as far as the deletion.
    if (run.IsOpen() && !IsEmpty(name) &&
        !run.QueryString(name, nullptr, kCommandLineChars * sizeof(WCHAR)).empty()) {
        run.DeleteValue(name);
    }
    return 1;
}

// The name, the program path and the length of the options are checked before the option file
// exists. Once the file is written, the failing exits remove it; on success it has to outlive this
// call, because the Run value names it for the next log-on.
void RegStartupEntry(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId) {
    CTraceLog trace(u"RegStartupEntry");
    const LPCWSTR name = EntryName(printerName, portName);
    std::u16string tray;
    if (IsEmpty(name) || !GetIconPath(driverName, tray, printerName) || HasQuote(tray)) {
        // A value without its program would fail at every log-on.
        trace.Print(u"no tray program, no entry\n");
        return;
    }
    const std::u16string printer = Text(printerName);
    const std::u16string port = Text(portName);
    // One switch stands on each line. Printer Lab on port LPT1: with model X gives /P3 "Lab", then
    // /O5 "LPT1:", then /M "X".
    const std::u16string options =
        ikw::Format(u"/P%d \"%s\"\n/O%d \"%s\"\n%s", static_cast<int>(printer.size()), printer.c_str(),
                    static_cast<int>(port.size()), port.c_str(), ModelSwitch(Text(modelId)).c_str());
    if (options.size() >= kIconEntryChars) {
        return;
    }
    CTempFile file;
    DWORD written = 0;
    // The size is in bytes and includes the terminator: 20 characters are written as 42 bytes.
    if (!file.Write(options.c_str(), static_cast<DWORD>((options.size() + 1) * sizeof(WCHAR)), &written)) {
        return;
    }
    const std::u16string value =
        ikw::Format(u"\"%s\" /FU \"%s\" /EF \"%s\"", tray.c_str(), file.GetPath(), u"HKCU");
    // The file's path is part of the value, so this length can only be checked after the file has
    // been written.
    if (value.size() >= kIconEntryChars) {
        file.Remove();
        return;
    }
    trace.Print(u"szStartupCmdLine - %s\n", value.c_str());
    // The library is 32-bit: under WOW64 the log-on reads the 64-bit view of the key.
    const REGSAM access = KEY_ALL_ACCESS | (IsWow64() ? KEY_WOW64_64KEY : 0);
    CRegistryKey run;
    run.Create(HKEY_CURRENT_USER, kRunKey, nullptr, access);
    // Without a stored value nothing would ever point to the option file, so it is removed.
    if (!run.IsOpen() || !run.SetString(name, value.c_str())) {
        file.Remove();
    }
}

BOOL ExecuteIcon(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId, DWORD iconSwitch, BOOL install) {
    CTraceLog trace(u"ExecuteIcon");
    const std::u16string printer = Text(printerName);
    const std::u16string model = Text(modelId);
    // Unlike ModelSwitch, this form gives the model's length whether or not it holds a quote.
    // Printer Lab and model X give the lines /P3 "Lab" and /M1 "X".
    std::u16string options = ikw::Format(u"/P%d \"%s\"\n/M%d \"%s\"\n", static_cast<int>(printer.size()),
                                         printer.c_str(), static_cast<int>(model.size()), model.c_str());
    if (iconSwitch == 0) {
        options += u"/R\n";
    }
    // Only the value 1 adds the switch; another nonzero value does not.
    if (install == 1) {
        options += u"/I\n";
    }
    CTempFile file;
    DWORD written = 0;
    file.Write(options.c_str(), static_cast<DWORD>((options.size() + 1) * sizeof(WCHAR)), &written);
    std::u16string tray;
    // The option file already exists at this point, so giving up here has to remove it.
    if (!GetIconPath(driverName, tray, printerName) || HasQuote(tray)) {
        trace.Print(u"can't get icon path.\n");
        file.Remove();
        return 0;
    }
    const std::u16string line =
        ikw::Format(u"\"%s\" /FU \"%s\"", tray.c_str(), file.GetPath() != nullptr ? file.GetPath() : u"");
    return Execute(line.c_str());
}

int SplitPrinterFriendlyName(LPCWSTR source, LPWSTR destination, std::size_t characters) {
    if (destination == nullptr || characters == 0) {
        return 1;
    }
    std::u16string_view text = ikw::WideView(source);
    // Without a comma find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find(u','));
    // One character at most is dropped: "Lab ,x" gives "Lab", but with two blanks before the comma
    // one of them stays.
    if (!text.empty() && text.back() <= u' ') {
        text.remove_suffix(1);
    }
    // One place is kept for the terminator: with 4 characters of room "Laboratory" becomes "Lab".
    // The check at the top keeps this subtraction from wrapping below zero.
    text = text.substr(0, characters - 1);
    text.copy(destination, text.size());
    destination[text.size()] = 0;
    return 1;
}

// Tries the name as given, then its last part, then settles for the default. A successful answer
// is the spooler's own spelling, so StartCallingIcon can compare it with the names it enumerates.
void GetRealFriendlyName(std::u16string& out, LPCWSTR name, LPCWSTR defaultName) {
    CTraceLog trace(u"GetRealFriendlyName");
    if (!IsEmpty(name)) {
        if (OpenPrinterAnswer(name, nullptr, out, trace)) {
            return;
        }
        const std::u16string_view full = ikw::WideView(name);
        // \\SERVER\Lab is cut to Lab. Without a backslash npos + 1 wraps to 0 and the whole name
        // is tried again, this time with use access asked for; a name that ends in a backslash
        // leaves nothing and skips the attempt.
        const std::u16string local(full.substr(full.find_last_of(u'\\') + 1));
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!local.empty() && OpenPrinterAnswer(local.c_str(), &defaults, out, trace)) {
            return;
        }
    }
    out = Text(defaultName);
}

BOOL GetDriverNameOfPrinter(LPCWSTR printerName, LPWSTR buffer, DWORD characters) {
    if (buffer == nullptr || characters == 0) {
        return FALSE;
    }
    // Cleared first, so that the caller holds a terminated string even if the lookup writes
    // nothing.
    buffer[0] = 0;
    return GetPrinterDriverName(printerName, buffer, characters);
}

BOOL GetIconPath(LPCWSTR driverName, std::u16string& out, LPCWSTR printerName) {
    if (!ReadDriverValue(driverName, u"IKWTRY", out, printerName)) {
        CTraceLog trace(u"GetIconPath");
        trace.Print(u"invalid V_ICON (GetIconPath)\n");
        return FALSE;
    }
    return TRUE;
}

BOOL GetModelID(LPCWSTR driverName, std::u16string& out, LPCWSTR printerName) {
    if (!ReadDriverValue(driverName, u"ModelID", out, printerName)) {
        CTraceLog trace(u"GetModelID");
        trace.Print(u"can't open registry. (V_MODELID)\n");
        return FALSE;
    }
    return TRUE;
}

// Goes from the printer to its driver, from the driver's key to "DepExe", and compares that with
// the running program. A step that cannot be completed counts as no match.
BOOL IsMyTargetPrinter(LPCWSTR printerName, int paramType) {
    CTraceLog trace(u"IsMyTargetPrinter");
    if (paramType != 1) {
        return FALSE;
    }
    WCHAR driver[MAX_PATH] = {};
    // The key path has to stay below MAX_PATH. The root takes 27 characters, so a driver name of
    // up to 232 characters passes: 27 + 232 = 259.
    if (!GetDriverNameOfPrinter(printerName, driver, MAX_PATH) || DriverKey(driver).size() >= MAX_PATH) {
        return FALSE;
    }
    std::u16string depExe;
    if (!ReadDriverValue(driver, u"DepExe", depExe, printerName)) {
        trace.Print(u"can't open resigtry. (V_RUN)\n");
        return FALSE;
    }
    WCHAR module[MAX_PATH] = {};
    // A null module means the executable of the process, not the library this code is in.
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A return equal to the buffer size means that the path was cut, and a cut path cannot be
    // compared.
    if (length == 0 || length >= MAX_PATH) {
        trace.Print(u"can't get module name.\n");
        return FALSE;
    }
    // The full paths are compared, so the same program started from another folder does not match.
    if (!ikw::EqualNoCase(depExe, module)) {
        trace.Print(u"can't match module name.\n");
        return FALSE;
    }
    return TRUE;
}

BOOL GetTrayIconInfo(LPCWSTR printerName, int* pEnable) {
    CTraceLog trace(u"GetTrayIconInfo");
    const CRegistryKey root(HKEY_CURRENT_USER, kLocalTargetRoot, FALSE);
    if (!root.IsOpen()) {
        trace.Print(u"can't open registry. (HKEY_CURRENT_USER\\LPRINTER_KEY)\n");
        return FALSE;
    }
    // A printer's key is recognised by its "Name" value, not by the name of the key, so the
    // subkeys are walked until one matches or EnumKey returns an empty name.
    for (DWORD index = 0;; ++index) {
        const std::u16string subKey = root.EnumKey(index);
        if (subKey.empty()) {
            return FALSE;
        }
        const CRegistryKey target(root.GetHandle(), subKey.c_str(), FALSE);
        const std::u16string name = target.QueryString(u"Name", nullptr, kNameBytes);
        if (name.empty() || !ikw::EqualNoCase(name, ikw::WideView(printerName))) {
            continue;
        }
        const DWORD enable = target.QueryDwordNoDefault(u"TrayIconEnable");
        // A stored 0 is a valid answer, so the number alone does not show that the value exists;
        // its size does. A matching key without a proper DWORD is passed over and the search goes
        // on.
        if (target.QueryValueSize(u"TrayIconEnable") != sizeof(DWORD)) {
            trace.Print(u"failed GetNumeric2(TRAY_ICON_EBL_VAL).\n");
            continue;
        }
        if (pEnable != nullptr) {
            *pEnable = static_cast<int>(enable);
        }
        return TRUE;
    }
}

int StartCallingIcon(LPCWSTR printerOption, LPCWSTR driverName, LPCWSTR modelId) {
    CTraceLog trace(u"StartCallingIcon");
    std::u16string target;
    if (!IsEmpty(printerOption)) {
        std::u16string cut(ikw::WideLength(printerOption) + 1, u'\0');
        SplitPrinterFriendlyName(printerOption, cut.data(), cut.size());
        // The buffer was sized for the uncut option, so the unused zeros are dropped; otherwise
        // they would count as part of the name when it is compared.
        cut.resize(ikw::WideLength(cut.c_str()));
        GetRealFriendlyName(target, cut.c_str(), u"");
        // The spooler did not know the name, so the cut text itself is matched against the
        // enumerated printers.
        if (target.empty()) {
            target = cut;
        }
        trace.Print(u"option printer name is \"%s\"\n", cut.c_str());
        trace.Print(u"target printer name is \"%s\"\n", target.c_str());
    }
    std::u16string model = Text(modelId);
    // A model given by the caller wins over the registry. Whichever is used applies to all
    // printers handled in this run.
    if (model.empty() && !GetModelID(driverName, model, target.c_str())) {
        trace.Print(u"invalid /M parameter.\n");
        return 0;
    }
    DWORD needed = 0;
    DWORD count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> list(needed);
    // The list may have grown since its size was asked, and then this call fails. That is treated
    // like having no printers: the loop is skipped and the result is 1.
    if (needed == 0 || !EnumPrintersW(flags, nullptr, 2, list.data(), needed, &needed, &count)) {
        count = 0;
    }
    // The strings of the entries lie in the same buffer, so the list must stay alive and unchanged
    // during the loop.
    const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(list.data());
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& printer = printers[i];
        if (!ikw::EqualNoCase(ikw::WideView(printer.pDriverName), ikw::WideView(driverName))) {
            trace.Print(u"invalid my target driver. (drvname:%s)\n", printer.pDriverName);
            continue;
        }
        if (!IsMyTargetPrinter(printer.pPrinterName, 1)) {
            trace.Print(u"invalid my target printer. (drvname:%s)\n", printer.pDriverName);
            continue;
        }
        // An empty target selects each printer that passed the two checks above.
        const bool act = target.empty() || ikw::EqualNoCase(target, ikw::WideView(printer.pPrinterName));
        trace.Print(u"Execute is %d\n", act ? 1 : 0);
        if (!act) {
            continue;
        }
        // Has to come before GetTrayIconInfo, which can only find a printer that has its own key
        // with a "TrayIconEnable" value.
        CreateDefaultRegistry(printer.pPrinterName, driverName, model.c_str(), printer.pPortName);
        int enable = 0;
        // Ends the whole run, not just this printer: those handled earlier keep their entries and
        // running programs, and later ones are not reached.
        if (!GetTrayIconInfo(printer.pPrinterName, &enable)) {
            trace.Print(u"faild get trayicon info. \n");
            return 0;
        }
        RegStartupEntry(printer.pPrinterName, driverName, printer.pPortName, model.c_str());
        // A driver being installed writes its ordering key late, and the tray program offers ink ordering
        // in its menu only when it finds the key.
        CheckInkOrderReg(driverName);
        // The program is started for a switched-off icon too; the 0 then reaches it as "/R".
        ExecuteIcon(printer.pPrinterName, driverName, model.c_str(), static_cast<DWORD>(enable), TRUE);
    }
    return 1;
}
