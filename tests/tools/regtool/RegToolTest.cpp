// .reg import and export: the value forms, deletions, encodings, a bad line that imports
// nothing, and the round trip.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

using ikw::regtool::RegError;

// Feeds .reg text to the importer, then reads the registry back through the Win32 calls and
// compares raw bytes, so a wrong type or a lost terminator shows. The text below serves the
// import, deletion and round-trip tests. ExpectFixtureImported holds the bytes it must produce, so
// the two have to change together. Query does the reading and Utf16Bytes builds the expected
// strings. Refused files are judged by their error code, their line number and the absence of the
// key they would have made. The last two tests start the built program through a shell and judge
// its exit status and printed text.
constexpr const char* kFixture =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; the printer's per-user key\r\n"
    "[HKEY_CURRENT_USER\\Software\\Norva\\IKW3\\IKWData\\NVLTarget\\P0000000000000001]\r\n"
    "\"Name\"=\"Norva \\\"PX\\\" \\\\\\\\server\\\\p1\"\r\n"
    "@=\"default\"\r\n"
    "\"Setting\"=dword:000000ff\r\n"
    "\"Status\"=hex:01,02,03\r\n"
    "\"Path\"=hex(2):25,00,54,00,00,00\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,\\\r\n"
    "  00,00\r\n"
    "\"Empty\"=\"\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\NORVA\\TWPrinter\\TWRequestRouter]\r\n"
    "\"TWP01\"=\"SHARE\"\r\n"
    "\"Old\"=-\r\n";

// A null name reads the key's default value. Any failure, whether from the open or from the query,
// gives an empty vector, so a caller that must tell a missing value from an empty one passes
// error. The buffer holds 512 bytes; longer data makes the query fail and also comes back empty.
std::vector<BYTE> Query(HKEY root, const char16_t* key, const char16_t* name, DWORD* type = nullptr,
                        LONG* error = nullptr) {
    HKEY h = nullptr;
    std::vector<BYTE> data(512);
    DWORD size = static_cast<DWORD>(data.size());
    LONG e = RegOpenKeyExW(root, key, 0, KEY_READ, &h);
    if (e == ERROR_SUCCESS) {
        e = RegQueryValueExW(h, name, nullptr, type, data.data(), &size);
        RegCloseKey(h);
    }
    // Cut to the size the query reported, or the comparison would include the unused rest of the
    // 512 bytes. After a failure size does not describe data that was read, so nothing is kept.
    data.resize(e == ERROR_SUCCESS ? size : 0);
    if (error != nullptr) {
        *error = e;
    }
    return data;
}

// Low byte first, as the registry holds text: U+00E9 becomes E9 00. No terminator is added, so
// callers append u'\0' where the stored string has one.
std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
    std::vector<BYTE> out;
    for (const char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// The same text as a UTF-16LE file: the mark FF FE, then each unit with its low byte first.
std::string ToUtf16File(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : ikw::FromUtf8(utf8)) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The fixture's first key without its root, because the calls take the root as a separate handle.
constexpr const char16_t* kTarget = u"Software\\Norva\\IKW3\\IKWData\\NVLTarget\\P0000000000000001";

// Pass false when only the current user's part was imported, as after the round trip, whose export
// starts at a key under HKEY_CURRENT_USER.
void ExpectFixtureImported(bool withMachineKey = true) {
    DWORD type = 0;
    // Two layers of escaping lie between the fixture and this value. The C++ literal yields \"PX\"
    // \\\\server\\p1 in the file, and the importer's own unescaping turns that into "PX"
    // \\server\p1.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"Name", &type),
              Utf16Bytes(std::u16string(u"Norva \"PX\" \\\\server\\p1") + u'\0'));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The null name is the default value, which the file writes as @.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, nullptr), Utf16Bytes(std::u16string(u"default") + u'\0'));
    // The digits 000000ff are the number 255, stored low byte first as 255, 0, 0, 0.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"Setting", &type), (std::vector<BYTE>{255, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"Status", &type), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The bytes are UTF-16 for %T and a terminator. They must come back as written, with the
    // percent sign not expanded.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"Path", &type), (std::vector<BYTE>{0x25, 0, 0x54, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The file splits this value with a backslash at the line end: eight bytes stand on the first
    // line and two on the next. All ten must arrive as one value: a, b and the closing empty
    // string.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"List", &type),
              (std::vector<BYTE>{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // An empty quoted string is stored as its terminator alone, two zero bytes, and not as a value
    // without data.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kTarget, u"Empty"), (std::vector<BYTE>{0, 0}));
    if (!withMachineKey) {
        return;
    }
    // The file spells this key NORVA and the lookup says Norva, so the check also relies on key
    // names ignoring case.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"Software\\Norva\\TWPrinter\\TWRequestRouter", u"TWP01"),
              Utf16Bytes(std::u16string(u"SHARE") + u'\0'));
}

TEST(RegTool, ImportsEveryValueFormInEitherEncoding) {
    // The same text three ways: UTF-8 without a mark, UTF-8 with the mark EF BB BF, and UTF-16LE
    // with its mark.
    for (const std::string& file :
         {std::string(kFixture), "\xEF\xBB\xBF" + std::string(kFixture), ToUtf16File(kFixture)}) {
        // A new root for each pass, so values left by one encoding cannot satisfy the checks of
        // the next.
        ikw::testing::TestRoot root;
        RegError error;
        ASSERT_EQ(ikw::regtool::ImportText(file, &error), ERROR_SUCCESS)
            << error.line << ": " << error.message;
        ExpectFixtureImported();
    }
}

TEST(RegTool, DeletesKeysWithTheirSubkeysAndSingleValues) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(ikw::regtool::ImportText(kFixture), ERROR_SUCCESS);
    // Four rules in one file. A minus before the root removes a key with all below it, a value
    // line under such a section is accepted without bringing the key back, a value is deleted
    // whatever the case of its name (twp01 against TWP01), and deleting a key that does not exist
    // still succeeds.
    ASSERT_EQ(ikw::regtool::ImportText("Windows Registry Editor Version 5.00\n"
                                       "[-HKEY_CURRENT_USER\\Software\\Norva\\IKW3\\IKWData]\n"
                                       "\"Ignored\"=\"under a deleted key\"\n"
                                       "[HKEY_LOCAL_MACHINE\\Software\\Norva\\TWPrinter\\TWRequestRouter]\n"
                                       "\"twp01\"=-\n"
                                       "[-HKEY_CURRENT_USER\\Software\\NoSuchKey]\n"),
              ERROR_SUCCESS);
    LONG e = 0;
    // Only the error matters here, so the returned data is dropped.
    Query(HKEY_CURRENT_USER, kTarget, u"Name", nullptr, &e);
    EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\IKWData", 0, KEY_READ, &h),
              ERROR_FILE_NOT_FOUND);
    // The parent of the deleted key must still open: the deletion goes down from the named key and
    // not up.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
    Query(HKEY_LOCAL_MACHINE, u"Software\\Norva\\TWPrinter\\TWRequestRouter", u"TWP01", nullptr, &e);
    EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
}

// Each bad line sits between two good ones. The good line before it would leave a key behind if
// the importer wrote as it read, so the missing key at the end shows that a refused file leaves
// nothing.
TEST(RegTool, ABadLineIsReportedAndNothingIsImported) {
    struct Case {
        const char* line;
        const char* why;
    };
    // One broken rule per line, with the reason used as the trace text. The digit count shows the
    // limit: 123456789 has nine hex digits, one more than 32 bits can hold, while a short form
    // such as dword:1 is accepted in the tests below.
    const Case cases[] = {
        {"\"Timer\"=dword:123456789", "nine hex digits"},
        {"\"Timer\"=dword:", "no digits"},
        {"\"Bin\"=hex:01,zz", "bad byte"},
        {"\"Bin\"=hex:01,,02", "empty byte"},
        {"\"Bin\"=hex(x):01", "bad type"},
        {"\"Text\"=\"no end", "unterminated string"},
        {"\"Text\"=\"a\\q\"", "unknown escape"},
        {"\"Text\"=\"a\" trailing", "text after the string"},
        {"\"Text\" \"b\"", "no equals sign"},
        {"Name=\"b\"", "unquoted name"},
        {"[HKEY_NOWHERE\\Software]", "unknown root"},
        {"[HKEY_CURRENT_USER\\Software\\\\X]", "empty key name"},
        {"[HKEY_CURRENT_USER\\Software", "no closing bracket"},
        {"[-HKEY_CURRENT_USER]", "deleting a root"},
        {"\"Text\"=unknown:1", "unknown form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ikw::testing::TestRoot root;
        const std::string file = std::string("Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_CURRENT_USER\\Software\\Fixture]\n"
                                             "\"Good\"=dword:00000001\n") +
                                 c.line + "\n\"After\"=dword:00000002\n";
        RegError error;
        EXPECT_EQ(ikw::regtool::ImportText(file, &error), ERROR_INVALID_DATA);
        EXPECT_EQ(error.line, 5);
        EXPECT_FALSE(error.message.empty());
        HKEY h = nullptr;
        // Not even the key may exist, although its own line and the value after it were valid.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Fixture", 0, KEY_READ, &h),
                  ERROR_FILE_NOT_FOUND);
    }
    RegError error;
    EXPECT_EQ(ikw::regtool::ImportText("REGEDIT5\n[HKEY_CURRENT_USER\\X]\n", &error), ERROR_INVALID_DATA);
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(
        ikw::regtool::ImportText("Windows Registry Editor Version 5.00\n\"v\"=\"before any key\"\n", &error),
        ERROR_INVALID_DATA);
    EXPECT_EQ(error.line, 2);
}

// The header decides how bytes become text: REGEDIT4 files use the ANSI code page, 5.00 files are
// Unicode. A byte or unit that has no meaning in that encoding refuses the whole file and is not
// replaced by a substitute character.
TEST(RegTool, DecodesEachFormatInItsEncodingAndRefusesBytesItCannotDecode) {
    // Each file sets Fixture\Name on its fourth line, after a good value on the third.
    const auto file8 = [](const std::string& header, const std::string& nameLine) {
        return header + "\r\n[HKEY_CURRENT_USER\\Software\\Fixture]\r\n\"Good\"=dword:1\r\n" + nameLine +
               "\r\n";
    };
    const auto file16 = [](std::u16string nameLine, bool oddByte) {
        std::string out = "\xFF\xFE";
        for (const char16_t c : u"Windows Registry Editor Version 5.00\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Fixture]\r\n\"Good\"=dword:1\r\n" +
                                    nameLine + u"\r\n") {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        if (oddByte) {
            out += 'x';
        }
        return out;
    };
    const std::string v4 = "REGEDIT4";
    const std::string v5 = "Windows Registry Editor Version 5.00";
    struct Case {
        const char* what;
        // The ANSI code page in force for the case, handed over through the IKW_ACP setting.
        const char* acp;
        std::string file;
        std::u16string name; // the value stored; empty: the file is refused
        int line;            // of the refusal
        std::string valueType = "REG_SZ";
    };
    const Case cases[] = {
        {"REGEDIT4 in code page 1252", "1252", file8(v4, "\"Name\"=\"caf\xE9\""), u"caf\u00E9", 0},
        {"REGEDIT4 in code page 1251", "1251", file8(v4, "\"Name\"=\"caf\xE9\""), u"caf\u0439", 0},
        {"REGEDIT4 hex text is ANSI", "1252", file8(v4, "\"Name\"=hex(2):63,e9,00"), u"c\u00E9", 0,
         "REG_EXPAND_SZ"},
        {"REGEDIT4 UTF-8 bytes are ANSI text", "1252", file8(v4, "\"Name\"=\"\xC3\xA9\""), u"\u00C3\u00A9",
         0},
        {"a byte 1251 lacks", "1251", file8(v4, "\"Name\"=\"a\x98\""), u"", 4},
        {"a byte 1252 lacks", "1252", file8(v4, "\"Name\"=\"a\x81\""), u"", 4},
        {"a byte 1252 lacks in hex text", "1252", file8(v4, "\"Name\"=hex(1):61,81,00"), u"", 4},
        {"5.00 in UTF-8 without a mark", "1251", file8(v5, "\"Name\"=\"caf\xC3\xA9\""), u"caf\u00E9", 0},
        {"5.00 in UTF-8 with a mark", "1251", "\xEF\xBB\xBF" + file8(v5, "\"Name\"=\"\xE2\x82\xAC\""),
         u"\u20AC", 0},
        {"5.00 hex text stays UTF-16", "1252", file8(v5, "\"Name\"=hex(2):63,00,e9,00,00,00"), u"c\u00E9", 0,
         "REG_EXPAND_SZ"},
        {"5.00 in UTF-16", "1251", file16(u"\"Name\"=\"caf\u00E9\"", false), u"caf\u00E9", 0},
        {"a Latin-1 byte in UTF-8", "1252", file8(v5, "\"Name\"=\"caf\xE9\""), u"", 4},
        {"a cut UTF-8 sequence after a mark", "1252", "\xEF\xBB\xBF" + file8(v5, "\"Name\"=\"\xE2\x82\""),
         u"", 4},
        {"an encoded surrogate in UTF-8", "1252", file8(v5, "\"Name\"=\"\xED\xA0\x80\""), u"", 4},
        {"a lone UTF-16 surrogate", "1252", file16(u"\"Name\"=\"\xD800x\"", false), u"", 4},
        {"a UTF-16 low surrogate first", "1252", file16(u"\"Name\"=\"\xDC00\"", false), u"", 4},
        {"an odd byte at the end of UTF-16", "1252", file16(u"\"Name\"=\"x\"", true), u"", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ikw::testing::TestRoot root;
        // The code page has to be in place before the import, since the expected text depends on
        // it.
        ikw::SetSetting("IKW_ACP", c.acp);
        RegError error;
        const LONG e = ikw::regtool::ImportText(c.file, &error);
        LONG found = 0;
        DWORD type = 0;
        const std::vector<BYTE> stored =
            Query(HKEY_CURRENT_USER, u"Software\\Fixture", u"Name", &type, &found);
        // An empty name marks a case that must be refused. It ends with continue, so the checks
        // for a stored value run only for files that import.
        if (c.name.empty()) {
            EXPECT_EQ(e, ERROR_INVALID_DATA);
            EXPECT_EQ(error.line, c.line) << error.message;
            EXPECT_FALSE(error.message.empty());
            HKEY h = nullptr;
            EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Fixture", 0, KEY_READ, &h),
                      ERROR_FILE_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(e, ERROR_SUCCESS) << error.line << ": " << error.message;
        // The expected names carry no terminator, so one is added: the stored data includes it for
        // quoted and hex text alike.
        EXPECT_EQ(stored, Utf16Bytes(c.name + u'\0'));
        EXPECT_EQ(type, static_cast<DWORD>(c.valueType == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ));
    }
}

// Every line here is well formed, so the failure comes while the registry is being changed and not
// while the text is read. By then one key has been created and another deleted, and both changes
// have to be undone.
TEST(RegTool, ARefusedWriteRollsBackTheWholeFile) {
    ikw::testing::TestRoot root;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Busy\\Child", &h), ERROR_SUCCESS);
    // Only the key itself is needed, as something for the file to delete and the rollback to
    // restore.
    RegCloseKey(h);
    // The registry itself refuses the second key (a name too long for it): the first goes too.
    const std::string longName(300, 'k');
    RegError error;
    EXPECT_NE(ikw::regtool::ImportText("Windows Registry Editor Version 5.00\n"
                                       "[HKEY_CURRENT_USER\\Software\\First]\n\"v\"=dword:1\n"
                                       "[-HKEY_CURRENT_USER\\Software\\Busy]\n"
                                       "[HKEY_CURRENT_USER\\Software\\" +
                                           longName + "]\n",
                                       &error),
              ERROR_SUCCESS);
    // Header 1, first key 2, its value 3, the deletion 4, the long name 5: a failed write is
    // reported with its line just as a syntax error is.
    EXPECT_EQ(error.line, 5);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\First", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
    // Rolling back means more than removing new keys: the deleted key must return with its subkey.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Busy\\Child", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST(RegTool, ExportThenImportGivesTheSameRegistry) {
    // Declared outside the block so that the exported text outlives the root it came from. That
    // root is gone before the second one is made, so whatever is found later came from the text.
    std::string first;
    {
        ikw::testing::TestRoot root;
        ASSERT_EQ(ikw::regtool::ImportText(kFixture), ERROR_SUCCESS);
        // Data that a quoted string cannot carry must survive too.
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Odd", &h), ERROR_SUCCESS);
        // Three bytes cannot be whole UTF-16 units, and there is no terminator. A quoted string
        // would lose or change them.
        const BYTE odd[3] = {'a', 0, 'b'};
        ASSERT_EQ(RegSetValueExW(h, u"OddSize", 0, REG_SZ, odd, 3), ERROR_SUCCESS);
        // The line break inside would cut a quoted string in two. The array holds eight characters
        // and a terminator, so sizeof gives 18 bytes.
        const char16_t lines[] = u"one\r\ntwo";
        ASSERT_EQ(RegSetValueExW(h, u"Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>(lines), sizeof lines),
                  ERROR_SUCCESS);
        // Long enough to make several hundred characters of hex on export, which the import must
        // read back whole.
        std::vector<BYTE> big(200, 0x5A);
        ASSERT_EQ(RegSetValueExW(h, u"Big", 0, REG_BINARY, big.data(), 200), ERROR_SUCCESS);
        RegCloseKey(h);
        // The short root name is used here and the long one for the second export. Since both
        // texts must be equal, the spelling of the root may not show in the output.
        ASSERT_EQ(ikw::regtool::ExportKey(u"HKCU\\Software\\Norva", first), ERROR_SUCCESS);
    }
    ikw::testing::TestRoot root;
    RegError error;
    ASSERT_EQ(ikw::regtool::ImportText(first, &error), ERROR_SUCCESS) << error.line << ": " << error.message;
    ExpectFixtureImported(false);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Odd", u"OddSize"),
              (std::vector<BYTE>{'a', 0, 'b'}));
    std::string second;
    ASSERT_EQ(ikw::regtool::ExportKey(u"HKEY_CURRENT_USER\\Software\\Norva", second), ERROR_SUCCESS);
    // This comparison also covers Lines and Big, which are not queried one by one.
    EXPECT_EQ(second, first);

    std::string utf8;
    ASSERT_EQ(ikw::regtool::ExportKey(u"HKEY_CURRENT_USER\\Software\\Norva\\IKW3\\IKWData", utf8,
                                      ikw::regtool::Encoding::Utf8),
              ERROR_SUCCESS);
    // Asked for as UTF-8 so that plain byte searches work on the text. The number keeps its
    // leading zeros.
    EXPECT_NE(utf8.find("\"Setting\"=dword:000000ff\r\n"), std::string::npos) << utf8;
    // The fixture broke this value over two lines; the export writes its ten bytes on one.
    EXPECT_NE(utf8.find("\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"), std::string::npos);
    EXPECT_EQ(ikw::regtool::ExportKey(u"HKCU\\Software\\Missing", utf8), ERROR_FILE_NOT_FOUND);
}

TEST(RegTool, TheProgramNamesTheBadLine) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\bad.reg",
                   "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:zz\n");
    root.WriteFile("C:\\ansi.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\n\"a\"=\"\x98\"\n");
    root.WriteFile("C:\\good.reg",
                   "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:7\n");
    const std::string program = IKW_REGTOOL_PROGRAM;
    // Error output is merged into the pipe, so a message is found on either stream. The first
    // result is the raw status from pclose, good for comparing with zero but not an exit code; a
    // pipe that could not be opened gives -1.
    const auto run = [&](const std::string& args) {
        std::string out;
        FILE* p = ::popen((program + " --root " + root.Path() + " " + args + " 2>&1").c_str(), "r");
        char buf[256];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        const int status = p != nullptr ? ::pclose(p) : -1;
        return std::make_pair(status, out);
    };
    const auto bad = run("import " + root.Host("C:\\bad.reg"));
    EXPECT_NE(bad.first, 0);
    // The message has to carry the file's name and the line number, here 3 for the bad dword.
    EXPECT_NE(bad.second.find("bad.reg:3:"), std::string::npos) << bad.second;
    const auto undecodable = run("import " + root.Host("C:\\ansi.reg"));
    EXPECT_NE(undecodable.first, 0);
    EXPECT_NE(undecodable.second.find("ansi.reg:4: byte 0x98"), std::string::npos) << undecodable.second;
    EXPECT_EQ(run("import " + root.Host("C:\\good.reg")).first, 0);
    // The literal puts two backslashes on the command line and the shell reduces them to one, so
    // the program receives HKEY_CURRENT_USER\X.
    const auto exported = run("export HKEY_CURRENT_USER\\\\X --utf8");
    EXPECT_NE(exported.second.find("\"a\"=dword:00000007"), std::string::npos) << exported.second;
}

} // namespace

// A mistyped root is refused by name, and made only when asked for with --create.
TEST(RegTool, AMissingRootIsRefusedUnlessItIsToBeMade) {
    ikw::testing::TestRoot root;
    root.WriteFile("C:\\good.reg",
                   "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:7\n");
    // A path inside the test root that nothing has created yet.
    const std::string missing = root.Path() + "/typo-root";
    // Adds no --root of its own, because the root is what is being tested. The wait status is
    // decoded so that exit code 1 can be checked exactly; a program that did not exit normally
    // gives -1.
    const auto run = [&](const std::string& args) {
        std::string out;
        const std::string command = std::string(IKW_REGTOOL_PROGRAM) + " " + args + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        char buf[256];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        const int status = p != nullptr ? ::pclose(p) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    for (const std::string& args : {"--root " + missing + " import " + root.Host("C:\\good.reg"),
                                    "--root " + missing + " export HKEY_CURRENT_USER\\\\X"}) {
        SCOPED_TRACE(args);
        const auto refused = run(args);
        EXPECT_EQ(refused.first, 1);
        EXPECT_NE(refused.second.find("the machine root " + missing + " does not exist"), std::string::npos)
            << refused.second;
        // The refusal must leave no directory behind. Otherwise the second command, and the
        // --create run below, would meet an existing root.
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
    const auto made = run("--root " + missing + " --create import " + root.Host("C:\\good.reg"));
    EXPECT_EQ(made.first, 0) << made.second;
    EXPECT_TRUE(std::filesystem::is_directory(missing + "/registry"));
    // Runs without --create, as the root now exists, and in a new process, so the value must have
    // been kept on disk by the import.
    const auto exported = run("--root " + missing + " export HKEY_CURRENT_USER\\\\X --utf8");
    EXPECT_NE(exported.second.find("\"a\"=dword:00000007"), std::string::npos) << exported.second;
}
