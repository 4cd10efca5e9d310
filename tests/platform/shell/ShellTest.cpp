/*
 * Checks the lookup of special folders, the opening of addresses, documents and programs, and the
 * printer commands. What the shell calls and the started programs did is read from two logs in the
 * test root, ikw-shell.log and ikw-recorder.log, with one JSON object on each line. Open waits for
 * each program to end, so the recorder's entries are complete and in the order of the calls when
 * Records reads them.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/file.h"
#include "win/shell.h"
#include "win/synch.h"

namespace {

using nlohmann::json;

// An empty log gives an empty vector. A line that is not valid JSON makes json::parse throw, which
// fails the test.
std::vector<json> Records(const ikw::testing::TestRoot& root, const char* log) {
    std::vector<json> records;
    std::istringstream in(root.ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        records.push_back(json::parse(line));
    }
    return records;
}

TEST(Shell, SpecialFoldersAndCreation) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_USER", "anna");
    struct Case {
        int csidl;
        const char16_t* path;
        HRESULT result;
    };
    // The order of the rows matters: the user's folder is first reported missing, then made
    // through the create flag, then found without it.
    const Case cases[] = {
        {CSIDL_COMMON_APPDATA, u"C:\\Documents and Settings\\All Users\\Application Data", S_OK},
        {CSIDL_PROGRAM_FILES, u"C:\\Program Files", S_OK},
        {CSIDL_SYSTEM, u"C:\\Windows\\System32", S_OK},
        {CSIDL_WINDOWS, u"C:\\Windows", S_OK},
        {CSIDL_APPDATA, nullptr, IKW_HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}, // not there yet
        {CSIDL_APPDATA | CSIDL_FLAG_CREATE, u"C:\\Documents and Settings\\anna\\Application Data", S_OK},
        {CSIDL_APPDATA, u"C:\\Documents and Settings\\anna\\Application Data", S_OK},
        {0x7F, nullptr, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csidl);
        // Set anew for each row, so that neither an unwritten buffer nor the path of the row
        // before can pass for the answer.
        WCHAR path[MAX_PATH] = {u'?', 0};
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), c.result);
        if (c.path != nullptr) {
            EXPECT_EQ(std::u16string(path), c.path);
        }
    }
    WCHAR path[MAX_PATH];
    // The last argument decides: FALSE only looks and fails while the folder is missing, TRUE
    // makes it.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, TRUE));
    EXPECT_NE(GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Asking for the common folder creates nothing below it.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE));
    EXPECT_EQ(GetFileAttributesW((std::u16string(path) + u"\\NORVA").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Opens through ShellExecuteExW and waits for the started program.
HINSTANCE Open(const char16_t* file, const char16_t* parameters = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Asks for the process handle, which then belongs to this function and is closed after the
    // wait.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = 1;
    if (ShellExecuteExW(&info)) {
        EXPECT_NE(info.hProcess, nullptr);
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
    }
    // Returned on success and failure alike: a value above 32 means that something was started, a
    // lower one is the error.
    return info.hInstApp;
}

TEST(Shell, AddressesAndDocumentsGoToTheBrowserProgramsStart) {
    ikw::testing::TestRoot root;
    root.CopyFromStage("C:\\Program Files\\Browser\\browser.exe");
    root.CopyFromStage("C:\\Windows\\System32\\ikwrec.exe");
    root.WriteFile("C:\\Program Files\\IKW\\Trouble.htm", "<html></html>");
    // An address from the registry cannot smuggle in a second argument.
    EXPECT_GT(reinterpret_cast<ULONG_PTR>(Open(u"http://shop.example/?q=\"a b\" --evil")), 32u);
    // The case differs from that of the file written above. The lookup ignores it, and the browser
    // still gets the caller's own spelling.
    EXPECT_GT(reinterpret_cast<ULONG_PTR>(Open(u"C:\\PROGRAM FILES\\ikw\\trouble.htm")), 32u);
    EXPECT_GT(reinterpret_cast<ULONG_PTR>(Open(u"C:\\Windows\\System32\\ikwrec.exe", u"/update 1")), 32u);

    const std::vector<json> started = Records(root, "C:\\ikw-recorder.log");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0]["program"], "C:\\Program Files\\Browser\\browser.exe");
    // The quotes within the address are escaped and the whole is put in one pair of quotes, so
    // --evil stays part of the single argument.
    EXPECT_EQ(started[0]["arguments"], "\"http://shop.example/?q=\\\"a b\\\" --evil\"");
    EXPECT_EQ(started[1]["arguments"], "\"C:\\PROGRAM FILES\\ikw\\trouble.htm\"");
    EXPECT_EQ(started[2]["program"], "C:\\Windows\\System32\\ikwrec.exe");
    // A program's parameters are passed on as given, with no quotes added.
    EXPECT_EQ(started[2]["arguments"], "/update 1");

    struct Failure {
        const char16_t* verb;
        const char16_t* file;
        ULONG_PTR result;
    };
    // A missing file in a folder that exists and a missing folder give different errors. The third
    // file exists, but nothing is registered to print it. An empty name counts as a file not
    // found.
    const Failure failures[] = {
        {nullptr, u"C:\\Program Files\\IKW\\Missing.htm", SE_ERR_FNF},
        {u"open", u"C:\\No Such Folder\\x.exe", SE_ERR_PNF},
        {u"print", u"C:\\Program Files\\IKW\\Trouble.htm", SE_ERR_NOASSOC},
        {nullptr, u"", SE_ERR_FNF},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, f.verb, f.file, nullptr, nullptr, 1)),
                  f.result)
            << ikw::ToUtf8(f.file);
    }
    const std::vector<json> calls = Records(root, "C:\\ikw-shell.log");
    // Three calls from Open and four from the table: refused ones are logged too, and both
    // functions write to the same log. The last entry is the empty name.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[6]["result"], SE_ERR_FNF);
}

TEST(Shell, PrinterCommandsAreRecordedAndScripted) {
    ikw::testing::TestRoot root;
    // Under this setting opening a printer succeeds and opening a network printer fails, and both
    // calls are logged with their result.
    ikw::SetSetting("IKW_PRINTCMD_FAIL", "5");
    EXPECT_TRUE(SHInvokePrinterCommandW(nullptr, PRINTACTION_OPEN, u"Printer One", nullptr, TRUE));
    EXPECT_FALSE(
        SHInvokePrinterCommandW(nullptr, PRINTACTION_OPENNETPRN, u"\\\\server\\share", nullptr, TRUE));
    const std::vector<json> calls = Records(root, "C:\\ikw-shell.log");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["printer"], "Printer One");
    EXPECT_EQ(calls[1]["action"], PRINTACTION_OPENNETPRN);
    EXPECT_EQ(calls[1]["result"], false);
}

} // namespace
