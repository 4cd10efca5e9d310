// The spooler's machine state, for tests and the demo: printers, drivers and jobs are kept in
// the machine hive (so every process of the root sees them), plus the testing hooks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/spooler.h"

namespace ikw::spooler {

struct PrinterSpec {
    std::u16string name; // "\\server\share" makes a printer connection
    std::u16string driver;
    std::u16string port{u"USB001"};
    std::u16string shareName;
    std::u16string location;
    std::u16string comment;
    std::u16string printProcessor{u"WinPrint"};
    std::u16string datatype{u"RAW"};
    DWORD attributes{PRINTER_ATTRIBUTE_LOCAL};
    DWORD status{0};
    std::vector<BYTE> devMode; // the global default device mode; none when empty
};

// File names are relative to the driver directory ("C:\Windows\System32\spool\drivers\w32x86\3")
// unless they are full paths.
struct DriverSpec {
    std::u16string name;
    std::u16string driverFile;
    std::u16string dataFile;
    std::u16string configFile;
    std::u16string helpFile;
    std::vector<std::u16string> dependentFiles;
    std::u16string monitor;
    std::u16string defaultDatatype{u"RAW"};
    DWORD version{3};
};

struct NewJob {
    std::u16string document{u"Document"};
    std::u16string datatype{u"NT EMF 1.008"};
    std::u16string user;    // default: the machine's user
    std::u16string machine; // default: "\\" + the computer name
    DWORD status{JOB_STATUS_SPOOLING};
    DWORD totalPages{1};
    DWORD pagesPrinted{0};
    DWORD size{0};
    DWORD priority{1};
};

IKW_API LONG AddPrinter(const PrinterSpec& printer);
IKW_API LONG DeletePrinter(std::u16string_view name); // with its jobs and printer data
IKW_API LONG AddDriver(const DriverSpec& driver);
IKW_API LONG DeleteDriver(std::u16string_view name);
// The new job's id (ids of a printer rise and are not reused); 0 on failure.
IKW_API DWORD AddJob(std::u16string_view printer, const NewJob& job);
IKW_API LONG RemoveJob(std::u16string_view printer, DWORD jobId);

// Registry paths (under HKEY_LOCAL_MACHINE) where the spooler keeps a printer and a driver; a
// "\" of a printer name is kept as "," in its key name.
IKW_API std::u16string PrinterKeyPath(std::u16string_view printer);
IKW_API std::u16string DriverKeyPath(std::u16string_view driver);

// OpenPrinterW fails with `error` for the printer: for every process of the root until cleared
// with 0 (a printer made unreachable) ...
IKW_API LONG SetOpenError(std::u16string_view printer, DWORD error);
// ... or for the next `times` calls of this process (every call when negative; an empty name
// matches every printer).
IKW_API void FailOpenPrinter(std::u16string_view printer, DWORD error, int times = -1);
IKW_API void ClearFailures();

// The answer DocumentPropertiesW gives to a prompt, and the private bytes the driver adds
// after its device mode (so its device mode may be larger than the one stored). Once a test of
// the process scripts it (until the machine is reset), the script answers every prompt; until
// then the driver's dialog does (its configuration file's, see ikw/driverui.h), and a driver
// without one answers IDOK.
struct DocumentPropertiesScript {
    LONG answer{IDOK};
    WORD driverExtra{0};
};
IKW_API void ScriptDocumentProperties(const DocumentPropertiesScript& script);
struct DocumentPropertiesCall {
    std::u16string printer;
    DWORD mode;
};
IKW_API std::vector<DocumentPropertiesCall> TakeDocumentPropertiesCalls();

} // namespace ikw::spooler
