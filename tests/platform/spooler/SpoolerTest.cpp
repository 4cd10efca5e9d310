// The spooler calls as the system uses them: the size-then-data answer of every level, the
// printer, driver and job records, printer data, access, and the device mode road.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

using namespace ikw::spooler;

// Both names are looked up in other letter case further down. The second has the form of a printer
// connection, and the level 2 record is expected to split its server part off into pServerName.
constexpr const char16_t* kPrinter = u"Norva PX-100";
constexpr const char16_t* kShared = u"\\\\server\\PX Shared";
// The trailing backslash lets a bare file name be appended directly. The 3 is the driver version
// that the level 2 driver record reports as cVersion.
constexpr const char16_t* kDriverDir3 = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";

// A null field becomes the text "(null)", so a missing string shows up as a failed comparison
// instead of a read through a null pointer.
std::u16string Str(const WCHAR* s) {
    return s != nullptr ? std::u16string(s) : std::u16string(u"(null)");
}

// Seeds one driver, a local printer and a shared printer that use it, then keeps the handles a
// test opens through Open so the destructor can close them. gtest builds a new object for every
// test, so each one starts from this state with the administrator setting on.
class Spooler : public ::testing::Test {
protected:
    Spooler() {
        // Set before any spooler call. Tests that need a standard user switch it to "0"
        // themselves, after opening whatever handles need full access.
        ikw::SetSetting("IKW_ADMIN", "1");
        DriverSpec d;
        d.name = u"Norva PX Series";
        d.driverFile = u"NVPXDRV.DLL";
        d.dataFile = u"NVPX.DAT";
        d.configFile = u"NVPXUI.DLL";
        d.helpFile = u"NVPX.HLP";
        // One bare name and one full path: the level 3 check expects the first to gain the driver
        // directory and the second to stay as given.
        d.dependentFiles = {u"NVPXRES.DLL", u"C:\\Windows\\System32\\NVCOMMON.DLL"};
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow. A failed setup is therefore recorded and the test body still
        // runs.
        EXPECT_EQ(AddDriver(d), ERROR_SUCCESS);
        PrinterSpec p;
        // No port is given here, so the USB001 expected by the level 2 and 5 checks is the default
        // of PrinterSpec.
        p.name = kPrinter;
        p.driver = d.name;
        p.location = u"Lab";
        p.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE;
        EXPECT_EQ(AddPrinter(p), ERROR_SUCCESS);
        // The same spec is reused, so driver and location carry over to the shared printer. Only
        // name, port and attributes differ, and the local bit is gone.
        p.name = kShared;
        p.port = u"\\\\server\\PX Shared";
        p.attributes = 0;
        EXPECT_EQ(AddPrinter(p), ERROR_SUCCESS);
    }
    ~Spooler() override {
        // Results are ignored, since a test may have deleted a printer whose handle is still in
        // the list. Handles got straight from OpenPrinterW are not in the list and remain the
        // test's own business.
        for (HANDLE h : m_open) {
            ClosePrinter(h);
        }
    }
    // With access 0 the call gets no defaults at all; any other value is passed as the desired
    // access. A failed open is recorded as a test failure, and the caller still gets h back.
    HANDLE Open(const char16_t* name, ACCESS_MASK access = 0) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, access != 0 ? &defaults : nullptr));
        m_open.push_back(h);
        return h;
    }

    // Declared before the handle list and built before the constructor body, so the seeding
    // already runs inside the test root. It is destroyed last, after the destructor body has
    // closed the handles.
    ikw::testing::TestRoot m_root;
    std::vector<HANDLE> m_open;
};

// One call with the size-then-data protocol: (buffer, size, &needed, &returned) -> BOOL.
using Call = std::function<BOOL(LPBYTE, DWORD, LPDWORD, LPDWORD)>;

// Runs each table entry three times: with no buffer, with one byte too few, and with exactly the
// size asked for. Only the last answer is handed to the entry's own check.
TEST_F(Spooler, EveryLevelAnswersSizeThenData) {
    HANDLE h = Open(kPrinter);
    // The job gives the job calls a record to return and accounts for the cJobs of 1 at printer
    // level 2. Its default fields supply the "Document" and "NT EMF 1.008" expected below.
    const DWORD job = AddJob(kPrinter, NewJob{});
    ASSERT_NE(job, 0u);
    struct Case {
        // Besides labelling failures, the text steers the loop: a name starting with "Enum" also
        // gets its returned count checked, so a new enumeration case must keep that prefix.
        const char* what;
        Call call;
        std::function<void(const BYTE*)> check;
    };
    // The Get entries leave the fourth parameter unnamed because those calls have no record count.
    // The lambdas hold h and job by reference, which works because the table does not outlive the
    // test body.
    const Case cases[] = {
        {"GetPrinterW 1",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterW(h, 1, b, n, need); },
         [](const BYTE* b) {
             const auto* r = reinterpret_cast<const PRINTER_INFO_1W*>(b);
             EXPECT_EQ(Str(r->pName), kPrinter);
             // The description is name, driver and location joined by commas without spaces.
             EXPECT_EQ(Str(r->pDescription), u"Norva PX-100,Norva PX Series,Lab");
         }},
        {"GetPrinterW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterW(h, 2, b, n, need); },
         [](const BYTE* b) {
             const auto* r = reinterpret_cast<const PRINTER_INFO_2W*>(b);
             // A local printer has no server, so the pointer itself must be null and not point to
             // an empty string.
             EXPECT_EQ(r->pServerName, nullptr);
             EXPECT_EQ(Str(r->pPrinterName), kPrinter);
             EXPECT_EQ(Str(r->pDriverName), u"Norva PX Series");
             EXPECT_EQ(Str(r->pPortName), u"USB001");
             EXPECT_EQ(Str(r->pPrintProcessor), u"WinPrint");
             // Masked to the one bit, so other attribute bits may be set without failing the
             // check.
             EXPECT_EQ(r->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE,
                       static_cast<DWORD>(PRINTER_ATTRIBUTE_WORK_OFFLINE));
             // Nothing has stored a device mode for this printer yet, neither a global one nor the
             // user's.
             EXPECT_EQ(r->pDevMode, nullptr);
             EXPECT_EQ(r->cJobs, 1u);
         }},
        {"GetPrinterW 4",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterW(h, 4, b, n, need); },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const PRINTER_INFO_4W*>(b)->pPrinterName), kPrinter);
         }},
        {"GetPrinterW 5",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterW(h, 5, b, n, need); },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const PRINTER_INFO_5W*>(b)->pPortName), u"USB001");
         }},
        {"GetPrinterDriverW 1",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
             return GetPrinterDriverW(h, nullptr, 1, b, n, need);
         },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const DRIVER_INFO_1W*>(b)->pName), u"Norva PX Series");
         }},
        {"GetPrinterDriverW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
             return GetPrinterDriverW(h, nullptr, 2, b, n, need);
         },
         [](const BYTE* b) {
             const auto* r = reinterpret_cast<const DRIVER_INFO_2W*>(b);
             // The driver was added with the bare name NVPX.DAT; the record must return it with
             // its full directory.
             EXPECT_EQ(Str(r->pDataFile), std::u16string(kDriverDir3) + u"NVPX.DAT");
             EXPECT_EQ(Str(r->pEnvironment), u"Windows NT x86");
             EXPECT_EQ(r->cVersion, 3u);
         }},
        {"GetPrinterDriverW 3",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
             // The environment is given in lower case to show that its match ignores case. The
             // other driver entries pass null and get the same "Windows NT x86" driver.
             return GetPrinterDriverW(h, const_cast<LPWSTR>(u"windows nt x86"), 3, b, n, need);
         },
         [](const BYTE* b) {
             const auto* r = reinterpret_cast<const DRIVER_INFO_3W*>(b);
             EXPECT_EQ(Str(r->pDriverPath), std::u16string(kDriverDir3) + u"NVPXDRV.DLL");
             EXPECT_EQ(Str(r->pHelpFile), std::u16string(kDriverDir3) + u"NVPX.HLP");
             const std::u16string first = Str(r->pDependentFiles);
             EXPECT_EQ(first, std::u16string(kDriverDir3) + u"NVPXRES.DLL");
             // The list is a run of strings that each end in a null. The first has 43 characters
             // of directory and 11 of file name, 54 in all, so the second starts at index 55.
             EXPECT_EQ(Str(r->pDependentFiles + first.size() + 1), u"C:\\Windows\\System32\\NVCOMMON.DLL");
         }},
        {"EnumPrintersW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
             // With both flags set the result holds both printers, the local one first. The
             // records form an array at the start of the buffer, which is why r[1] can be read
             // directly.
             return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, b, n, need, ret);
         },
         [](const BYTE* b) {
             const auto* r = reinterpret_cast<const PRINTER_INFO_2W*>(b);
             EXPECT_EQ(Str(r[0].pPrinterName), kPrinter);
             EXPECT_EQ(Str(r[1].pPrinterName), kShared);
             EXPECT_EQ(Str(r[1].pServerName), u"\\\\server");
         }},
        {"EnumPrinterDriversW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
             return EnumPrinterDriversW(nullptr, nullptr, 2, b, n, need, ret);
         },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const DRIVER_INFO_2W*>(b)->pName), u"Norva PX Series");
         }},
        {"EnumPrinterDriversW 3",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
             return EnumPrinterDriversW(nullptr, nullptr, 3, b, n, need, ret);
         },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const DRIVER_INFO_3W*>(b)->pDataFile),
                       std::u16string(kDriverDir3) + u"NVPX.DAT");
         }},
        {"EnumJobsW 1",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
             // The arguments after the handle are the index of the first job, the largest number
             // of jobs to return and the level.
             return EnumJobsW(h, 0, 10, 1, b, n, need, ret);
         },
         [&](const BYTE* b) { EXPECT_EQ(reinterpret_cast<const JOB_INFO_1W*>(b)->JobId, job); }},
        {"EnumJobsW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
             return EnumJobsW(h, 0, 10, 2, b, n, need, ret);
         },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const JOB_INFO_2W*>(b)->pDatatype), u"NT EMF 1.008");
         }},
        {"GetJobW 1",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetJobW(h, job, 1, b, n, need); },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const JOB_INFO_1W*>(b)->pDocument), u"Document");
         }},
        {"GetJobW 2",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetJobW(h, job, 2, b, n, need); },
         [](const BYTE* b) {
             EXPECT_EQ(Str(reinterpret_cast<const JOB_INFO_2W*>(b)->pDriverName), u"Norva PX Series");
         }},
        {"GetPrinterDriverDirectoryW",
         [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
             return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, need);
         },
         [](const BYTE* b) {
             // This answer is a bare string and not a record. It stops at the environment
             // directory, without the version folder or the closing backslash.
             EXPECT_EQ(Str(reinterpret_cast<const WCHAR*>(b)),
                       u"C:\\Windows\\System32\\spool\\drivers\\w32x86");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD needed = 0;
        // Starts at 99 so that the zero expected from a refused enumeration must have been written
        // by the call.
        DWORD returned = 99;
        // Clears any error left by the previous case, so the check after the first call sees this
        // call's own error.
        SetLastError(0);
        // The size probe must fail, because success would mean there was nothing to return. ASSERT
        // stops here since the buffer below is sized from needed.
        ASSERT_FALSE(c.call(nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_GT(needed, 0u);
        // One byte short: refused, nothing written.
        std::vector<BYTE> buffer(needed + 16, 0xEE);
        // The buffer is 16 bytes larger than needed and filled with 0xEE. If needed is 200, it
        // holds 216 bytes, this call is told 199, and the later full call must leave byte 200 at
        // 0xEE.
        EXPECT_FALSE(c.call(buffer.data(), needed - 1, &needed, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        if (std::string(c.what).starts_with("Enum")) {
            EXPECT_EQ(returned, 0u);
        }
        EXPECT_EQ(buffer[0], 0xEE);
        // needed is passed both by value as the size and by address for the answer. The value is
        // copied before the call can write to it, so the two uses do not clash.
        ASSERT_TRUE(c.call(buffer.data(), needed, &needed, &returned));
        EXPECT_EQ(buffer[needed], 0xEE) << "written past the needed size";
        c.check(buffer.data());
    }
}

TEST_F(Spooler, OpenFindsPrintersByNameAndChecksAccess) {
    HANDLE h = nullptr;
    // Opening an unknown name must fail with the error that a handle to a deleted printer also
    // gives at the end of this test.
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"No Such Printer"), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    // Names match without regard to case, for local printers and for connections alike.
    Open(u"norva px-100");
    Open(u"\\\\SERVER\\px shared", PRINTER_ACCESS_USE);

    // A standard user may use a printer but not administer it.
    ikw::SetSetting("IKW_ADMIN", "0");
    // Use alone would be granted to this user, but adding the administer right makes the whole
    // request fail; the open does not fall back to the lesser right.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &admin));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE use = Open(kPrinter, PRINTER_ACCESS_USE);
    DWORD v = 1;
    // Printer data calls return their error code directly, and writing through a handle with only
    // the use right is refused.
    EXPECT_EQ(
        SetPrinterDataW(use, const_cast<LPWSTR>(u"IKWSetting"), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
        static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The last argument limits the failure to one open: the next OpenPrinterW reports
    // ERROR_BAD_NETPATH and the Open after it succeeds.
    FailOpenPrinter(kPrinter, ERROR_BAD_NETPATH, 1);
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
    Open(kPrinter);
    // Unlike the counted failure above, this error is given no count, and the test clears it by
    // setting 0 before opening the printer again.
    ASSERT_EQ(SetOpenError(kShared, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kShared), &h, nullptr));
    ASSERT_EQ(SetOpenError(kShared, 0), ERROR_SUCCESS);
    Open(kShared);

    // The handle in use was opened before the deletion. Calls through it must now fail with an
    // error instead of answering from the removed printer.
    ASSERT_EQ(DeletePrinter(kPrinter), ERROR_SUCCESS);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(use, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    // A made-up handle value must be refused, not taken as an open printer.
    EXPECT_FALSE(ClosePrinter(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x4444))));
}

TEST_F(Spooler, EnumerationFlagsSeparateLocalPrintersFromConnections) {
    // Returns the printer names for the given flags, using the same probe and then read. The
    // result of the probe is ignored, and a failed read gives an empty list, which the comparisons
    // below would catch.
    const auto names = [](DWORD flags) {
        DWORD needed = 0;
        DWORD count = 0;
        EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed);
        std::vector<std::u16string> out;
        if (EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) {
            const auto* r = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                // Stores a copy of the text, because pPrinterName points to memory that is only
                // valid while the local buffer lives.
                out.push_back(r[i].pPrinterName);
            }
        }
        return out;
    };
    EXPECT_EQ(names(PRINTER_ENUM_LOCAL), std::vector<std::u16string>{kPrinter});
    EXPECT_EQ(names(PRINTER_ENUM_CONNECTIONS), std::vector<std::u16string>{kShared});
    ASSERT_EQ(DeletePrinter(kShared), ERROR_SUCCESS);
    ASSERT_EQ(DeletePrinter(kPrinter), ERROR_SUCCESS);
    // Both start at 1, so the zeros must come from the call. With no printers left there is
    // nothing to copy, and the call succeeds even without a buffer.
    DWORD needed = 1;
    DWORD count = 1;
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(count, 0u);
}

// Follows one value from missing to written to read back, then reads a binary value placed
// directly in the registry. These calls return the error code itself, so GetLastError plays no
// part.
TEST_F(Spooler, PrinterDataAnswersWithErrorCodes) {
    HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
    DWORD type = 0;
    DWORD value = 0;
    DWORD needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"IKWSetting"), &type, reinterpret_cast<BYTE*>(&value), 4,
                              &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    value = 1;
    ASSERT_EQ(
        SetPrinterDataW(h, const_cast<LPWSTR>(u"IKWSetting"), REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
        static_cast<DWORD>(ERROR_SUCCESS));
    // Reset to 0 so that the 1 expected afterwards can only come from the read. The name is then
    // given in lower case to show that value names ignore case.
    value = 0;
    ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"ikwsetting"), &type, reinterpret_cast<BYTE*>(&value), 4,
                              &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 1u);

    // The probe without a buffer, then the read.
    HKEY key = nullptr;
    // RegOpenKeyExW does not create keys, so the PrinterDriverData key must exist by now. Writing
    // here directly ties the printer data calls to this place in the registry.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (PrinterKeyPath(kPrinter) + u"\\PrinterDriverData").c_str(),
                            0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD emf[2] = {1, 7};
    ASSERT_EQ(
        RegSetValueExW(key, u"EMFDespoolingSetting", 0, REG_BINARY, reinterpret_cast<const BYTE*>(emf), 8),
        ERROR_SUCCESS);
    RegCloseKey(key);
    needed = 0;
    // A missing buffer gives ERROR_MORE_DATA here, not the ERROR_INSUFFICIENT_BUFFER of the calls
    // that take a level. needed still reports the full size, 8 bytes for two DWORDs.
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"EMFDespoolingSetting"), &type, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 8u);
    DWORD got[2] = {};
    // The Ex form names the subkey explicitly and reaches the same value that GetPrinterDataW
    // found without naming one.
    EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"EMFDespoolingSetting", &type,
                                reinterpret_cast<BYTE*>(got), 8, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got[0], 1u);
}

// Three jobs that differ in datatype and owner are listed, paused and deleted in turn. The handle
// has only the use right, which is enough for the caller's own jobs.
TEST_F(Spooler, JobsAppearShiftAndVanish) {
    HANDLE h = Open(kPrinter, PRINTER_ACCESS_USE);
    NewJob raw;
    raw.datatype = u"RAW";
    NewJob other;
    other.user = u"someone";
    const DWORD a = AddJob(kPrinter, NewJob{});
    const DWORD b = AddJob(kPrinter, raw);
    const DWORD c = AddJob(kPrinter, other);
    // Later checks build on consecutive ids, so the test stops here if they are not.
    ASSERT_TRUE(a != 0 && b == a + 1 && c == b + 1);

    DWORD needed = 0;
    DWORD count = 0;
    std::vector<BYTE> buffer(4096);
    // Starting at index 1 skips job a. Five jobs are asked for but only b and c are left, hence a
    // count of 2.
    ASSERT_TRUE(EnumJobsW(h, 1, 5, 1, buffer.data(), 4096, &needed, &count));
    ASSERT_EQ(count, 2u);
    // This pointer stays on the buffer and is read again after later calls refill it, so the
    // buffer must not be resized in between.
    const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    EXPECT_EQ(jobs[0].JobId, b);
    // Position counts from 1 over the whole queue, so the first record returned here has position
    // 2, not 1.
    EXPECT_EQ(jobs[0].Position, 2u);
    EXPECT_EQ(Str(jobs[0].pDatatype), u"RAW");

    BYTE one = 0;
    EXPECT_FALSE(GetJobW(h, a, 1, &one, 1, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(needed, 0u);

    // Level 0 with no job record means only the control command is carried out.
    ASSERT_TRUE(SetJobW(h, a, 0, nullptr, JOB_CONTROL_PAUSE));
    ASSERT_TRUE(GetJobW(h, a, 1, buffer.data(), 4096, &needed));
    // jobs[0] now holds what GetJobW just wrote, which is job a and no longer job b.
    EXPECT_EQ(jobs[0].Status & JOB_STATUS_PAUSED, static_cast<DWORD>(JOB_STATUS_PAUSED));
    ASSERT_TRUE(SetJobW(h, a, 0, nullptr, JOB_CONTROL_DELETE));
    // A vanished job: needed 0 and ERROR_INVALID_PARAMETER.
    needed = 5;
    // The one-byte buffer is the same as in the earlier call on this job, so the different error
    // comes from the deletion and not from the size.
    EXPECT_FALSE(GetJobW(h, a, 1, &one, 1, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(needed, 0u);
    // Another user's job needs an administering handle.
    EXPECT_FALSE(SetJobW(h, c, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The same caller succeeds through a handle opened with full access, so the rights of the
    // handle decide here. The administrator setting is still on, which lets this open succeed.
    EXPECT_TRUE(SetJobW(Open(kPrinter, PRINTER_ALL_ACCESS), c, 0, nullptr, JOB_CONTROL_DELETE));
    ASSERT_TRUE(EnumJobsW(h, 0, 5, 2, buffer.data(), 4096, &needed, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(reinterpret_cast<const JOB_INFO_2W*>(buffer.data())->JobId, b);
    // Job c had the highest id and is gone, leaving only b. If a, b and c were 1, 2 and 3,
    // counting on from the highest remaining job would give 3 again, but 4 is expected.
    EXPECT_EQ(AddJob(kPrinter, NewJob{}), c + 1) << "ids are not reused";
}

TEST_F(Spooler, DocumentPropertiesAndStoredDeviceModes) {
    HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
    // The script sets the result of the dialog and the number of driver bytes that follow the
    // public DEVMODEW.
    ScriptDocumentProperties({IDOK, 40});
    // Mode 0 asks only for the size, which covers the structure plus the 40 driver bytes. Buffers
    // for the later calls must be this large.
    const LONG size = DocumentPropertiesW(nullptr, h, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0);
    ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 40));
    std::vector<BYTE> out(static_cast<std::size_t>(size), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, dm, nullptr, DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(std::u16string(dm->dmDeviceName), kPrinter);
    EXPECT_EQ(dm->dmDriverExtra, 40);

    // The prompt is cancelled: the output stays as it was.
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    // A separate copy serves as input so that input and output never share memory. The 0xEE fill
    // of the output then shows whether a cancelled prompt wrote to it.
    std::vector<BYTE> edited = out;
    ScriptDocumentProperties({IDCANCEL, 40});
    std::vector<BYTE> result(out.size(), 0xEE);
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(result.data()),
                                  reinterpret_cast<DEVMODEW*>(edited.data()),
                                  DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER),
              IDCANCEL);
    EXPECT_EQ(result[0], 0xEE);
    ScriptDocumentProperties({IDOK, 40});
    ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(result.data()),
                                  reinterpret_cast<DEVMODEW*>(edited.data()),
                                  DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(result.data())->dmOrientation, DMORIENT_LANDSCAPE);
    const auto calls = TakeDocumentPropertiesCalls();
    // The four calls are the size query, the plain output, the cancelled prompt and the accepted
    // prompt, so index 3 is the accepted one.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].mode, static_cast<DWORD>(DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER));

    // Kept as the user's own (level 9) and as the global one (level 8); level 2 shows the user's.
    PRINTER_INFO_9W user{reinterpret_cast<DEVMODEW*>(result.data())};
    ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&user), 0));
    DWORD needed = 0;
    std::vector<BYTE> info(2048);
    ASSERT_TRUE(GetPrinterW(h, 9, info.data(), 2048, &needed));
    // Points into info, so it has to be checked before the next GetPrinterW overwrites that
    // buffer.
    const DEVMODEW* stored = reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->dmOrientation, DMORIENT_LANDSCAPE);
    ASSERT_TRUE(GetPrinterW(h, 8, info.data(), 2048, &needed));
    // Storing the user's device mode must leave the global one unset.
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode, nullptr);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), 2048, &needed));
    ASSERT_NE(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode, nullptr);

    // Level 2 keeps the device mode as the global one.
    auto* all = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    all->pDevMode = reinterpret_cast<DEVMODEW*>(result.data());
    all->pLocation = const_cast<LPWSTR>(u"Office");
    ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0));
    ASSERT_TRUE(GetPrinterW(h, 8, info.data(), 2048, &needed));
    ASSERT_NE(reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode, nullptr);
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode->dmDriverExtra, 40);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), 2048, &needed));
    EXPECT_EQ(Str(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pLocation), u"Office");

    ikw::SetSetting("IKW_ADMIN", "0");
    // A standard user with a use handle may not change the global device mode, which affects
    // everyone, but may still set their own at level 9.
    HANDLE use = Open(kPrinter, PRINTER_ACCESS_USE);
    PRINTER_INFO_8W global{reinterpret_cast<DEVMODEW*>(result.data())};
    EXPECT_FALSE(SetPrinterW(use, 8, reinterpret_cast<BYTE*>(&global), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetPrinterW(use, 9, reinterpret_cast<BYTE*>(&user), 0));
}

// The device mode of SetPrinterW levels 2, 8 and 9: none keeps the stored one at level 2 and
// deletes it at levels 8 and 9 (also when there was none), and one too short to be a device
// mode is refused at every level with nothing changed.
TEST_F(Spooler, SetPrinterDeviceModesByLevel) {
    HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    DEVMODEW shortOne{};
    shortOne.dmSize = 10;
    std::vector<BYTE> info(4096);
    DWORD needed = 0;
    // At level 2 the current record is read first and only its device mode replaced, so the
    // outcome depends on that one field and not on the rest of the record.
    const auto set = [&](DWORD level, DEVMODEW* devMode) {
        PRINTER_INFO_8W one{devMode}; // levels 8 and 9 hold only the device mode
        if (level != 2) {
            return SetPrinterW(h, level, reinterpret_cast<BYTE*>(&one), 0);
        }
        EXPECT_TRUE(GetPrinterW(h, 2, info.data(), static_cast<DWORD>(info.size()), &needed));
        reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = devMode;
        return SetPrinterW(h, 2, info.data(), 0);
    };
    // Whether levels 8 and 9 read a device mode back.
    const auto stored = [&] {
        std::pair<bool, bool> both;
        for (const DWORD level : {8u, 9u}) {
            EXPECT_TRUE(GetPrinterW(h, level, info.data(), static_cast<DWORD>(info.size()), &needed));
            (level == 8 ? both.first : both.second) =
                reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode != nullptr;
        }
        return both;
    };
    // The cases build on each other: every row starts from the state the row before it left, so
    // their order matters. Both modes exist at first, level 8 removes the global one, level 9 the
    // user's, and the last row brings back only the global one.
    const struct {
        DWORD level;
        DEVMODEW* devMode;
        bool result;
        std::pair<bool, bool> after; // global, user
    } cases[] = {
        {2, &shortOne, false, {true, true}}, {8, &shortOne, false, {true, true}},
        {9, &shortOne, false, {true, true}}, {2, nullptr, true, {true, true}},
        {8, nullptr, true, {false, true}},   {8, nullptr, true, {false, true}},
        {9, nullptr, true, {false, false}},  {9, nullptr, true, {false, false}},
        {2, &dm, true, {true, false}},
    };
    // Stores both modes up front, so the refused rows have something that could be lost.
    ASSERT_TRUE(set(8, &dm));
    ASSERT_TRUE(set(9, &dm));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.devMode == nullptr ? " none" : ""));
        SetLastError(0);
        EXPECT_EQ(set(c.level, c.devMode), c.result ? TRUE : FALSE);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        // Checked after refused calls too, which shows that a failure changed neither mode.
        EXPECT_EQ(stored(), c.after);
    }
}

TEST_F(Spooler, AStoredDeviceModeThatLiesAboutItsSizeIsIgnored) {
    HKEY key = nullptr;
    // The value is written straight to the registry, so it does not pass through the size check
    // that SetPrinterW makes.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, PrinterKeyPath(kPrinter).c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // The header now claims sizeof(DEVMODEW) plus 4000 bytes, while only sizeof(DEVMODEW) bytes
    // are stored.
    dm.dmDriverExtra = 4000; // more than the stored bytes
    ASSERT_EQ(
        RegSetValueExW(key, u"Default DevMode", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&dm), sizeof dm),
        ERROR_SUCCESS);
    RegCloseKey(key);
    HANDLE h = Open(kPrinter);
    DWORD needed = 0;
    std::vector<BYTE> info(4096);
    // The bad value must not fail the whole call: the printer is still described, just without a
    // device mode.
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), 4096, &needed));
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode, nullptr);
    // Shows that the claimed 4000 bytes were not counted into the size either.
    EXPECT_LT(needed, 1024u);
    // With no extra driver bytes, a plain DEVMODEW is a large enough output buffer.
    ScriptDocumentProperties({IDOK, 0});
    std::vector<BYTE> out(sizeof(DEVMODEW));
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
}

// Uses no fixture, so the seeded driver and printers are absent and everything served must come
// from the imported text. The test root is created before the import for that reason.
TEST(SpoolerFixture, APrinterWrittenAsRegFileIsServed) {
    // The layout a .reg fixture writes: a printer connection (",," for "\\") and its driver.
    ikw::testing::TestRoot root;
    ASSERT_EQ(
        ikw::regtool::ImportText(
            "Windows Registry Editor Version 5.00\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\,,srv,Shared PX]\n"
            "\"Printer Driver\"=\"Norva PX Series\"\n"
            "\"Port\"=\"IP_10.0.0.7\"\n"
            "\"Attributes\"=dword:00000410\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\,,srv,Shared "
            "PX\\PrinterDriverData]\n"
            "\"IKWSetting\"=dword:00000001\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT "
            "x86\\Drivers\\Version-3\\Norva PX Series]\n"
            "\"Data File\"=\"NVPX.DAT\"\n"),
        ERROR_SUCCESS);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\srv\\shared px"), &h, nullptr));
    DWORD needed = 0;
    std::vector<BYTE> buffer(2048);
    ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), 2048, &needed));
    const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    // The key name ",,srv,Shared PX" comes back with backslashes and in its stored letter case,
    // although the printer was opened in lower case.
    EXPECT_EQ(Str(p->pPrinterName), u"\\\\srv\\Shared PX");
    EXPECT_EQ(Str(p->pPortName), u"IP_10.0.0.7");
    EXPECT_EQ(p->Attributes, 0x410u);
    DWORD value = 0;
    // The type pointer may be null when the caller does not need the type.
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"IKWSetting"), nullptr, reinterpret_cast<BYTE*>(&value),
                              4, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(value, 1u);
    // Reuses the buffer, so the printer record behind p is no longer valid from here on. The
    // driver is found through the "Printer Driver" name in the imported printer key.
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buffer.data(), 2048, &needed));
    EXPECT_EQ(Str(reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data())->pDataFile),
              std::u16string(kDriverDir3) + u"NVPX.DAT");
    // Closed by hand, as there is no fixture to do it, and while the test root still exists.
    ClosePrinter(h);
}

} // namespace
