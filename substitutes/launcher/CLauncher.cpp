/*
 * Carries out the request of one option file against a printer's monitoring library and leaves one
 * JSON record of the run. Run has the options read and checked; if they are complete, CallExport
 * finds the profile and the library, loads it and calls one of three exports. Refusals on the way
 * go through Fail, which keeps the text in m_strError, while m_Record gathers the facts known so
 * far. The record is written last because it takes in the exit code and the error, so a run that
 * stops early is recorded too.
 */
#include "CLauncher.h"

#include <iostream>

#include "api/IkwMon01.h"
#include "foundation/CDatReader.h"
#include "foundation/CTempFile.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "ikw/calllog.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/format.h"
#include "win/module.h"

namespace {

constexpr const char16_t* kRecordPath = u"C:\\ikw-launcher.log";
// The status window a person asks for from a menu: the detail layout.
constexpr int kDetailView = 2;

using PFN_PrEntryIconDlg = decltype(&PrEntryIconDlg);
using PFN_PrStartPreference = decltype(&PrStartPreference);

std::string Utf8(const std::u16string& text) {
    return ikw::ToUtf8(text);
}

// The characters of one text a record keeps; a longer text is cut, ending in "...".
constexpr std::size_t kMaxRecordedChars = 4096;

// The limit applies before the dots are added: 4097 characters become 4099, the first 4096 and
// "...".
std::u16string Capped(const std::u16string& text) {
    return text.size() <= kMaxRecordedChars ? text : text.substr(0, kMaxRecordedChars) + u"...";
}

// A value in quotes, a quote inside it shown as \" (a value read with a length may hold the
// closing quote itself: "/P16 "No Such Printer"" reads 'No Such Printer"').
std::u16string Quoted(const char16_t* what, const std::u16string& path) {
    // Only quotes are escaped; a backslash in a path stays single.
    std::u16string out = std::u16string(what) + u" \"";
    for (char16_t c : path) {
        if (c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out + u"\"";
}

} // namespace

CLauncher::CLauncher() = default;

// The library is released here and not after the call, so it stays loaded while the record is
// written. The handle is null when the run stopped before loading or the load failed.
CLauncher::~CLauncher() {
    if (m_hMonitor != nullptr) {
        FreeLibrary(m_hMonitor);
    }
}

int CLauncher::Run(LPCWSTR arguments) {
    int code = ReadOptions(arguments);
    if (code == kDone) {
        code = CallExport();
    }
    WriteRecord(code);
    return code;
}

int CLauncher::ReadOptions(LPCWSTR arguments) {
    // The arguments are kept apart from the option text, because the record shows both.
    m_strCommandText.assign(ikw::WideView(arguments));
    m_Options.SetCommandText(m_strCommandText.c_str());
    const int read = m_Options.ParseCommandLine();
    const std::u16string& file = m_Options.m_szOptionFile;
    // Tested before the read result, so a missing /FU is reported as such and not as an unreadable
    // file with an empty name.
    if (file.empty()) {
        return Fail(u"command line", u"/FU", u"no option file is named");
    }
    const std::u16string subject = Quoted(u"option file", file);
    if (read == 0) {
        // Separates a path that exists but is no readable regular file from the other causes,
        // which share the message below.
        if (FileExists(file.c_str()) && !FileReadable(file.c_str())) {
            return Fail(subject, u"", u"is not a regular file that can be read");
        }
        return Fail(subject, u"",
                    ikw::Format(u"cannot be read (missing, unreadable or larger than %u bytes)",
                                static_cast<unsigned>(CTempFile::kMaxReadBytes)));
    }
    // After a successful parse the command text is that of the option file. A run refused above
    // doesn't reach this line, so it adds no option text to the record.
    m_strOptionText = m_Options.GetCommandText();
    // Comes before the tests for empty fields, so an overlong value is reported for its length and
    // not as a missing one.
    if (!m_Options.m_szRefusedSwitch.empty()) {
        return Fail(subject, u"/" + m_Options.m_szRefusedSwitch,
                    ikw::Format(u"the value is longer than %d characters", CCmdLineInfo::kMaxValueChars));
    }
    if (m_Options.m_szPrinterName.empty()) {
        return Fail(subject, u"/P", u"no printer is named");
    }
    // The driver and port belong to the named printer; either one empty is taken to mean that the
    // printer isn't installed.
    if (m_Options.m_szDriverName.empty() || m_Options.m_szPortName.empty()) {
        return Fail(subject, u"/P", Quoted(u"the printer", m_Options.m_szPrinterName) + u" is not installed");
    }
    if (m_Options.m_szModelID.empty()) {
        return Fail(subject, u"/M", u"no model is named, and the printer's driver declares none");
    }
    return kDone;
}

int CLauncher::CallExport() {
    const CCmdLineInfo& o = m_Options;
    const LPCWSTR printer = o.m_szPrinterName.c_str();
    const LPCWSTR driver = o.m_szDriverName.c_str();
    const LPCWSTR port = o.m_szPortName.c_str();
    const LPCWSTR model = o.m_szModelID.c_str();
    // Stored before the first check, so a refusal further down still records which printer and
    // model were meant.
    m_Record["printer"] = Utf8(o.m_szPrinterName);
    m_Record["driver"] = Utf8(o.m_szDriverName);
    m_Record["port"] = Utf8(o.m_szPortName);
    m_Record["model"] = Utf8(o.m_szModelID);

    // The driver's setup data and the model's profile must be files: a pipe in their place would
    // be read as empty and blamed on the options.
    std::u16string setupData;
    // Missing setup data is no error here; the run is refused only if the file exists and can't be
    // read.
    if (CDatReader::GetSetupDataPath(printer, setupData) && FileExists(setupData.c_str()) &&
        !FileReadable(setupData.c_str())) {
        return Fail(Quoted(u"setup data", setupData), u"", u"is not a regular file that can be read");
    }
    WCHAR profile[MAX_PATH] = {};
    // A lookup that succeeds with an empty path counts as no profile.
    if (!GetProfilePath(profile, MAX_PATH, driver, model, printer) || profile[0] == 0) {
        return Fail(Quoted(u"option file", o.m_szOptionFile), u"/M",
                    Quoted(u"the printer's driver has no profile for the model", o.m_szModelID));
    }
    const std::u16string profileSubject = Quoted(u"profile", profile);
    if (!FileReadable(profile)) {
        return Fail(profileSubject, u"", u"is not a regular file that can be read");
    }
    WCHAR library[MAX_PATH] = {};
    if (!GetPrnDllPath(library, MAX_PATH, driver, model, printer) || !FileExists(library)) {
        return Fail(profileSubject, u"[" + o.m_szModelID + u"] PrnDll",
                    u"names no monitoring library in the install folder");
    }
    // Kept in the member at once, so the destructor frees it on each return below.
    m_hMonitor = LoadLibraryW(library);
    if (m_hMonitor == nullptr) {
        return Fail(Quoted(u"library", library), u"",
                    ikw::Format(u"cannot be loaded (error %u)", static_cast<unsigned>(GetLastError())));
    }
    // Stores the name under "call" only when the export is found, so a record without "call" means
    // that no export was called. The code Fail returns is dropped here, which is why the callers
    // test for null and return kBadOptions themselves.
    const auto exported = [&](const char* name) -> FARPROC {
        const FARPROC entry = GetProcAddress(m_hMonitor, name);
        if (entry == nullptr) {
            Fail(Quoted(u"library", library), ikw::FromUtf8(name), u"is not exported");
        }
        m_Record["call"] = name;
        return entry;
    };

    int result = 0;
    // The icon dialog takes neither profile nor resources, so the language library is looked up
    // only in the other branch. m_nTD is tested first: when it is 1, m_fE has no effect.
    if (o.m_nTD == 1) {
        const auto call = reinterpret_cast<PFN_PrEntryIconDlg>(exported("PrEntryIconDlg"));
        if (call == nullptr) {
            return kBadOptions;
        }
        result = call(printer, driver, port, model);
    } else {
        WCHAR resources[MAX_PATH] = {};
        if (!GetResPath(resources, MAX_PATH, driver, model, printer)) {
            return Fail(profileSubject, u"ResDll", u"names no language library in the install folder");
        }
        if (o.m_fE != 0) {
            const auto call = reinterpret_cast<PFN_PrStartPreference>(exported("PrStartPreference"));
            if (call == nullptr) {
                return kBadOptions;
            }
            result = call(printer, driver, port, model, profile, resources);
        } else {
            const auto call = reinterpret_cast<PFN_PrStartView>(exported("PrStartView"));
            if (call == nullptr) {
                return kBadOptions;
            }
            result = call(kDetailView, printer, driver, port, model, profile, resources, nullptr, 0);
        }
    }
    // The export's own number goes into the record, while the exit code becomes kRefused for any
    // nonzero result. A result of 5 from PrStartView gives the error "PrStartView answered 5";
    // unlike Fail, this doesn't print it.
    m_Record["result"] = result;
    if (result != 0) {
        m_strError =
            ikw::FromUtf8(m_Record["call"].get<std::string>()) + ikw::Format(u" answered %d", result);
        return kRefused;
    }
    return kDone;
}

// Builds "subject: field: message" and leaves out an empty field, as in "command line: /FU: no
// option file is named". It returns code, so a caller can report and leave in one statement.
int CLauncher::Fail(const std::u16string& subject, const std::u16string& field, const std::u16string& message,
                    int code) {
    m_strError = subject + u": " + (field.empty() ? u"" : field + u": ") + message;
    std::cerr << "IKWRUN01: " << Utf8(m_strError) << std::endl;
    return code;
}

void CLauncher::WriteRecord(int code) const {
    // Works on a copy, as the method is const and m_Record stays as the run left it.
    nlohmann::json record = m_Record;
    record["commandLine"] = Utf8(Capped(m_strCommandText));
    record["options"] = Utf8(Capped(m_strOptionText));
    // The full length is added only when the text was cut: 5000 characters are stored as 4096 and
    // "...", with optionsLength 5000.
    if (m_strOptionText.size() > kMaxRecordedChars) {
        record["optionsLength"] = m_strOptionText.size();
    }
    record["exitCode"] = code;
    record["error"] = Utf8(m_strError);
    // The bounded call log keeps the newest records; the texts of one record are cut to a size
    // that tells what was given without filling the log with one run.
    ikw::AppendCallRecord(kRecordPath, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
