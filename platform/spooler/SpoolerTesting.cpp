/*
 * Sets up printers, drivers and jobs in the registry for tests, and holds scripted behaviour for
 * opening printers and for document properties. Two kinds of state are involved: registry keys,
 * which the Load functions of the store read back, and a TestingState in process memory guarded by
 * one mutex. Tests fill that state with rules and a script; InjectedOpenFailure and
 * RecordDocumentProperties consult it and log calls. New printers, drivers and jobs are written
 * inside a transaction that is committed after each write has succeeded. A machine reset clears
 * the in-memory part.
 */
#include "SpoolerTesting.h"

#include <cstring>
#include <mutex>

#include "SpoolerStore.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/registry.h"
#include "ikw/text.h"

namespace ikw::spooler {
namespace {

// A positive remaining counts the failures still to come, 0 marks a spent rule that is skipped,
// and a negative number never runs out.
struct OpenRule {
    std::u16string printer; // empty: every printer
    DWORD error;
    int remaining;
};

// Hold lock while touching any other member.
struct TestingState {
    std::mutex lock;
    std::vector<OpenRule> openRules;
    DocumentPropertiesScript script;
    bool scripted{false};
    std::vector<DocumentPropertiesCall> calls;
};

TestingState& State() {
    // Created on first use and deliberately not destroyed, so code running during static
    // initialization or at exit can still reach it.
    static auto* state = new TestingState;
    return *state;
}

SYSTEMTIME UtcNow() {
    // FILETIME (100 ns since 1601) to a calendar date, by the days-from-civil inverse.
    const ULONGLONG ft = WallClockFileTime();
    const ULONGLONG ms = ft / 10000;
    // 134774 days lie between the start of 1601, where FILETIME begins, and 1970.
    const long long days = static_cast<long long>(ms / 86400000ULL) - 134774; // to 1970-01-01
    const ULONGLONG msOfDay = ms % 86400000ULL;
    // Shifts day 0 to 1 March of year 0. With years starting in March the leap day comes last, and
    // each era of 400 years has 146097 days. For 1970-01-01, days is 0, z is 719468, era is 4 and
    // doe is 135080.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365 is year 369 of
    // the era, and the next line leaves day 306 of that year.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them in a row have 153 days. Day 306 gives (1530 +
    // 2) / 153 = 10, and then day 306 - 306 + 1 = 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    SYSTEMTIME t{};
    // January and February belong to the March-based year before, hence the added 1: 369 + 1600 +
    // 1 = 1970.
    t.wYear = static_cast<WORD>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // Sunday is 0 and 1970-01-01 was a Thursday, hence the 4. The added 7 keeps the sum positive
    // for earlier days, where % gives a negative remainder.
    t.wDayOfWeek = static_cast<WORD>((days % 7 + 7 + 4) % 7);
    t.wHour = static_cast<WORD>(msOfDay / 3600000);
    t.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    t.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    t.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    return t;
}

// Deletes the children first, because RegDeleteKeyW refuses a key that still has subkeys. It stops
// at the first failure, and what was deleted up to then stays deleted.
LONG DeleteKeyTree(HKEY root, const std::u16string& path) {
    RegKey key;
    LONG e = key.Open(root, path, KEY_ALL_ACCESS);
    if (e != ERROR_SUCCESS) {
        return e;
    }
    for (const std::u16string& child : key.SubKeys()) {
        if ((e = DeleteKeyTree(key.Handle(), child)) != ERROR_SUCCESS) {
            return e;
        }
    }
    return RegDeleteKeyW(root, path.c_str());
}

// Creates the key at `path` and sets its values with `write(key, keep)` in one transaction; `keep`
// holds the first failure, and only a key whose every value was written is committed.
template <class Write>
LONG WriteKey(const std::u16string& path, Write&& write) {
    registry::Transaction transaction;
    RegKey key;
    LONG e = key.Create(HKEY_LOCAL_MACHINE, path);
    // The argument is evaluated before the call, so later writes still run after a failure, but
    // the first error is the one kept.
    const auto keep = [&e](LONG r) { e = e == ERROR_SUCCESS ? r : e; };
    if (e == ERROR_SUCCESS) {
        write(key, keep);
    }
    if (e == ERROR_SUCCESS) {
        e = transaction.Commit();
    }
    return e;
}

} // namespace

// The first live rule that matches wins, in the order the rules were added. ERROR_SUCCESS means
// that no failure is to be injected.
DWORD InjectedOpenFailure(std::u16string_view printer) {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    for (OpenRule& r : s.openRules) {
        if (r.remaining != 0 && (r.printer.empty() || EqualNoCase(r.printer, printer))) {
            if (r.remaining > 0) {
                --r.remaining;
            }
            return r.error;
        }
    }
    return ERROR_SUCCESS;
}

// Logs the call even when no script is set. The script is returned as a copy, so it can be used
// after the lock is released; scripted tells whether a test supplied it or it is just the default.
DocumentPropertiesScript RecordDocumentProperties(std::u16string_view printer, DWORD mode, bool& scripted) {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    s.calls.push_back({std::u16string(printer), mode});
    scripted = s.scripted;
    return s.script;
}

// Adding a printer that already exists overwrites the values below and leaves the rest of its key
// alone, including its jobs and, if devMode is empty, its old device mode.
LONG AddPrinter(const PrinterSpec& p) {
    if (p.name.empty() || p.name.find(u',') != std::u16string::npos) {
        return ERROR_INVALID_PRINTER_NAME;
    }
    const bool connection = p.name.starts_with(u"\\\\");
    std::u16string server;
    if (connection) {
        // Searching from index 2 skips the leading backslashes: in "\\srv\p" the next one is at 5,
        // so the server is "\\srv". Without another backslash the whole name is taken.
        server = p.name.substr(0, p.name.find(u'\\', 2));
    }
    return WriteKey(PrinterKeyPath(p.name), [&](RegKey& key, const auto& keep) {
        keep(key.SetString(u"Name", p.name));
        keep(key.SetString(u"Server", server));
        keep(key.SetString(u"Printer Driver", p.driver));
        keep(key.SetString(u"Port", p.port));
        keep(key.SetString(u"Share Name", p.shareName));
        keep(key.SetString(u"Location", p.location));
        keep(key.SetString(u"Description", p.comment));
        keep(key.SetString(u"Print Processor", p.printProcessor));
        keep(key.SetString(u"Datatype", p.datatype));
        // A connection is marked as a network printer whatever the caller asked for, so that the
        // attributes agree with the name.
        keep(key.SetDword(u"Attributes",
                          connection ? (p.attributes & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK
                                     : p.attributes));
        keep(key.SetDword(u"Status", p.status));
        keep(key.SetDword(u"Priority", 1));
        if (!p.devMode.empty()) {
            keep(key.SetBinary(u"Default DevMode", p.devMode.data(), p.devMode.size()));
        }
        RegKey data;
        keep(data.Create(key.Handle(), u"PrinterDriverData"));
    });
}

// The printer's jobs and driver data are subkeys, so they go with it.
LONG DeletePrinter(std::u16string_view name) {
    return DeleteKeyTree(HKEY_LOCAL_MACHINE, PrinterKeyPath(name));
}

// File names are stored as given; LoadDriver completes bare ones to full paths when reading.
LONG AddDriver(const DriverSpec& d) {
    if (d.name.empty() || d.name.find(u'\\') != std::u16string::npos) {
        return ERROR_INVALID_PARAMETER;
    }
    return WriteKey(DriverKeyPath(d.name), [&](RegKey& key, const auto& keep) {
        keep(key.SetString(u"Driver", d.driverFile));
        keep(key.SetString(u"Data File", d.dataFile));
        keep(key.SetString(u"Configuration File", d.configFile));
        keep(key.SetString(u"Help File", d.helpFile));
        keep(key.SetMultiString(u"Dependent Files", d.dependentFiles));
        keep(key.SetString(u"Monitor", d.monitor));
        keep(key.SetString(u"Datatype", d.defaultDatatype));
        keep(key.SetDword(u"Version", d.version));
    });
}

LONG DeleteDriver(std::u16string_view name) {
    return DeleteKeyTree(HKEY_LOCAL_MACHINE, DriverKeyPath(name));
}

// Returns the new job's id, or 0 on failure; numbering starts at 1. The printer must exist
// already.
DWORD AddJob(std::u16string_view printer, const NewJob& job) {
    registry::Transaction transaction;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        return 0;
    }
    const DWORD id = key.Dword(u"Next Job Id", 1);
    RegKey j;
    // The counter moves on in the same transaction as the new job, so both are committed together.
    LONG e = key.SetDword(u"Next Job Id", id + 1);
    const auto keep = [&e](LONG r) { e = e == ERROR_SUCCESS ? r : e; };
    keep(j.Create(HKEY_LOCAL_MACHINE, JobKeyPath(printer, id)));
    if (e == ERROR_SUCCESS) {
        const SYSTEMTIME now = UtcNow();
        keep(j.SetString(u"Document", job.document));
        keep(j.SetString(u"Datatype", job.datatype));
        keep(j.SetString(u"User", job.user.empty() ? FromUtf8(UserName()) : job.user));
        keep(j.SetString(u"Machine", job.machine.empty() ? u"\\\\" + FromUtf8(ComputerName()) : job.machine));
        keep(j.SetDword(u"Status", job.status));
        keep(j.SetDword(u"Priority", job.priority));
        keep(j.SetDword(u"TotalPages", job.totalPages));
        keep(j.SetDword(u"PagesPrinted", job.pagesPrinted));
        keep(j.SetDword(u"Size", job.size));
        // Stored as the raw structure, whose exact size LoadJobs checks before using it.
        keep(j.SetBinary(u"Submitted", &now, sizeof now));
    }
    if (e == ERROR_SUCCESS) {
        e = transaction.Commit();
    }
    return e == ERROR_SUCCESS ? id : 0;
}

// A job that is not there is reported as an invalid parameter. The printer's next id is left
// alone, so removing a job does not free its number.
LONG RemoveJob(std::u16string_view printer, DWORD jobId) {
    const LONG e = DeleteKeyTree(HKEY_LOCAL_MACHINE, JobKeyPath(printer, jobId));
    return e == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : e;
}

// Keeps the error in the printer's key, where LoadPrinter picks it up as openError, so other
// processes see it too. FailOpenPrinter's rules live in this process alone.
LONG SetOpenError(std::u16string_view printer, DWORD error) {
    RegKey key;
    LONG e = key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer), KEY_ALL_ACCESS);
    if (e == ERROR_SUCCESS) {
        e = error != 0 ? key.SetDword(u"Open Error", error) : RegDeleteValueW(key.Handle(), u"Open Error");
    }
    // Clearing an error that was not set leaves the wanted state, so a missing value counts as
    // success.
    return e == ERROR_FILE_NOT_FOUND && error == 0 ? ERROR_SUCCESS : e;
}

// With an empty printer name and times 2, the next two opens checked fail, whichever printers they
// name. A negative times lasts until the rules are cleared.
void FailOpenPrinter(std::u16string_view printer, DWORD error, int times) {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    s.openRules.push_back({std::u16string(printer), error, times});
}

void ClearFailures() {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    s.openRules.clear();
}

void ScriptDocumentProperties(const DocumentPropertiesScript& script) {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    s.script = script;
    s.scripted = true;
}

std::vector<DocumentPropertiesCall> TakeDocumentPropertiesCalls() {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    // Moving the vector out leaves the log empty, so each call is handed over once.
    return std::move(s.calls);
}

namespace {

void ResetTesting() {
    TestingState& s = State();
    std::lock_guard guard(s.lock);
    s.openRules.clear();
    s.script = DocumentPropertiesScript();
    s.scripted = false;
    s.calls.clear();
}

// Registers the reset during static initialization; the comma expression is there to give the
// constant a value.
[[maybe_unused]] const bool g_resetTesting = (AddMachineReset(&ResetTesting), true);

} // namespace

} // namespace ikw::spooler
