// The tray program's reading of its command text and option files: the switch tokenizer with
// its lengths and quotes, the switches it stores, and option files read as named or from the
// temporary folder, kept or deleted, and chains of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/CCmdLineInfo.h"
#include "foundation/CTempFile.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/file.h"

namespace {

class CmdLineReader : public ::testing::Test {
protected:
    // An option file as the writers make it: UTF-16LE without byte-order mark.
    void WriteOptionFile(const std::string& windowsPath, const std::u16string& text) const {
        std::string bytes(text.size() * 2, '\0');
        std::memcpy(bytes.data(), text.data(), bytes.size());
        root.WriteFile(windowsPath, bytes);
    }
    bool Exists(const std::u16string& path) const {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    ikw::testing::TestRoot root;
};

struct Param {
    int result;
    std::u16string name;
    std::u16string value;
};

Param GetParam(const CCmdLineInfo& info, int index, int valueSize = 260) {
    WCHAR name[260] = {};
    WCHAR value[260] = {};
    const int result = info.GetParam(index, name, 260, value, valueSize);
    return {result, name, value};
}

// A set whose text is given but not parsed (so no printer or file is looked at).
class Text : public CCmdLineInfo {
public:
    explicit Text(const char16_t* text) { SetCommandText(text); }
};

TEST(CmdLineTokenizer, SwitchesWithAndWithoutLengthsQuotesAndBlanks) {
    struct Case {
        const char16_t* text;
        int index;
        Param expected;
    };
    const Case cases[] = {
        {u"/P7 \"Printer\"\n/O5 \"USB01\"\n/M4 \"M123\"", 0, {7, u"P", u"Printer"}},
        {u"/P7 \"Printer\"\n/O5 \"USB01\"\n/M4 \"M123\"", 2, {4, u"M", u"M123"}},
        {u"/P7 \"Printer\"\n/O5 \"USB01\"\n/M4 \"M123\"", 3, {-1, u"", u""}},
        // A "/" inside quotes starts no switch; with a length, the length wins over quotes.
        {u"/P \"A/B\" /O \"X\"", 0, {3, u"P", u"A/B"}},
        {u"/P \"A/B\" /O \"X\"", 1, {1, u"O", u"X"}},
        {u"/P3 \"A/Bxyz\" /O \"X\"", 0, {3, u"P", u"A/B"}},
        {u"/P3 \"A/Bxyz\" /O \"X\"", 1, {1, u"O", u"X"}}, // the quote after "xyz" is not counted
        {u"/P3 \"A\"\"\" /O \"X\"", 0, {3, u"P", u"A\"\""}},
        {u"/P3 \"A\"\"\" /O \"X\"", 1, {1, u"O", u"X"}},
        // An unquoted value is no value.
        {u"/EF HKCU /R", 0, {0, u"EF", u""}},
        {u"/EF HKCU /R", 1, {0, u"R", u""}},
        // A switch directly behind a switch without value is not seen; after a blank it is.
        {u"/R/O \"X\"", 1, {-1, u"", u""}},
        {u"/R /O \"X\"", 1, {1, u"O", u"X"}},
        {u"/R\n/O \"X\"", 1, {1, u"O", u"X"}},
        // A length reaching past the text copies nothing and hides what follows.
        {u"/P40 \"short\" /O \"X\"", 0, {40, u"P", u""}},
        {u"/P40 \"short\" /O \"X\"", 1, {-1, u"", u""}},
        // The length is checked from the quote, which may lie far behind the scan position.
        {u"/P5\n          \"ab", 0, {5, u"P", u""}},
        {u"/P2\n          \"ab", 0, {2, u"P", u"ab"}},
        // A length beyond the int range saturates instead of wrapping round.
        {u"/P99999999999999999999 \"x\" /O \"X\"", 0, {2147483647, u"P", u""}},
        {u"/P99999999999999999999 \"x\" /O \"X\"", 1, {-1, u"", u""}},
        // A quoted value right behind its name is read as after a blank, and hides nothing.
        {u"/p\"Prn\" /d \"Drv\" /o \"LPT1\"", 0, {3, u"p", u"Prn"}},
        {u"/p\"Prn\" /d \"Drv\" /o \"LPT1\"", 1, {3, u"d", u"Drv"}},
        {u"/p\"Prn\" /d \"Drv\" /o \"LPT1\"", 2, {4, u"o", u"LPT1"}},
        {u"/p\"A/B\"/o \"X\"", 1, {1, u"o", u"X"}},
        {u"", 0, {-1, u"", u""}},
        {u"no switches \"here\"", 0, {-1, u"", u""}},
    };
    for (const Case& c : cases) {
        const Text info(c.text);
        const Param got = GetParam(info, c.index);
        EXPECT_EQ(got.result, c.expected.result) << ikw::ToUtf8(c.text) << " #" << c.index;
        EXPECT_EQ(got.name, c.expected.name) << ikw::ToUtf8(c.text) << " #" << c.index;
        EXPECT_EQ(got.value, c.expected.value) << ikw::ToUtf8(c.text) << " #" << c.index;
    }
}

TEST(CmdLineTokenizer, NamesAndValuesThatDoNotFitAreCutOrRefused) {
    // A name of 80 characters or more is cut to 79.
    const std::u16string longName = u"/" + std::u16string(100, u'N') + u" \"v\"";
    const Text named(longName.c_str());
    const Param got = GetParam(named, 0);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.name, std::u16string(79, u'N'));
    // A value longer than the caller's buffer gives -1 with both emptied.
    const Text valued(u"/P5 \"abcde\"");
    const Param small = GetParam(valued, 0, 5);
    EXPECT_EQ(small.result, -1);
    EXPECT_EQ(small.name, u"");
    EXPECT_EQ(small.value, u"");
    EXPECT_EQ(GetParam(valued, 0, 6).value, u"abcde");
}

TEST_F(CmdLineReader, TheStoredSwitchesAndTheIconSource) {
    const CCmdLineInfo info(
        u"/p \"Prn\" /d \"Drv\" /o \"LPT9\" /m \"MDL\" /r /i /ef \"hklm\" /HWND \"1234\" /J \"job\" "
        u"/ASMRT /Unknown \"x\"");
    EXPECT_EQ(info.m_szPrinterName, u"Prn");
    EXPECT_EQ(info.m_szDriverName, u"Drv");
    EXPECT_EQ(info.m_szPortName, u"LPT9");
    EXPECT_EQ(info.m_szModelID, u"MDL");
    EXPECT_EQ(info.m_fRemove, 1);
    EXPECT_EQ(info.m_fIconInstall, 1);
    EXPECT_EQ(info.m_IconFrom, 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.m_hWndOwner), 1234u);
    EXPECT_EQ(info.m_szJob, u"job");
    EXPECT_EQ(info.m_nASMRT, 1);
    EXPECT_EQ(CCmdLineInfo(u"/EF \"HKCU\"").m_IconFrom, 1);
    EXPECT_EQ(CCmdLineInfo(u"/EF \"XYZ\"").m_IconFrom, 0);
}

TEST_F(CmdLineReader, AnOptionFileIsReadAsNamedOrFromTheTemporaryFolderAndKeptOnlyWithEF) {
    const std::u16string content = u"/P7 \"Printer\"\n/O5 \"USB01\"\n/M4 \"M123\"\n";
    struct Case {
        const char16_t* tail; // after the file name
        int iconFrom;
        bool kept;
    };
    const Case cases[] = {{u" /EF \"HKCU\"", 1, true}, {u"", 0, false}, {u" /EF \"XYZ\"", 0, false}};
    for (const Case& c : cases) {
        WriteOptionFile("C:\\Windows\\Temp\\IK_1.TMP", content);
        // Named bare: found in the temporary folder.
        const CCmdLineInfo info((u"/FU \"IK_1.TMP\"" + std::u16string(c.tail)).c_str());
        EXPECT_EQ(info.m_szPrinterName, u"Printer") << ikw::ToUtf8(c.tail);
        EXPECT_EQ(info.m_szPortName, u"USB01");
        EXPECT_EQ(info.m_szModelID, u"M123");
        EXPECT_EQ(info.m_IconFrom, c.iconFrom);
        EXPECT_EQ(Exists(u"C:\\Windows\\Temp\\IK_1.TMP"), c.kept) << ikw::ToUtf8(c.tail);
    }
    WriteOptionFile("C:\\Data\\opts.txt", content);
    const CCmdLineInfo named(u"/FU \"C:\\Data\\opts.txt\" /EF \"HKCU\"");
    EXPECT_EQ(named.m_szModelID, u"M123");
    EXPECT_TRUE(Exists(u"C:\\Data\\opts.txt"));
}

TEST_F(CmdLineReader, AMissingOptionFileKeepsTheSwitchesReadBefore) {
    CCmdLineInfo info;
    info.SetCommandText(u"/M \"Early\" /FU \"IK_GONE.TMP\"");
    EXPECT_EQ(info.ParseCommandLine(), 0);
    EXPECT_EQ(info.m_szModelID, u"Early");
    EXPECT_EQ(info.m_szPrinterName, u"");
}

TEST_F(CmdLineReader, AnOptionFileThatCannotBeReadIsNeverDeleted) {
    // Too large to take: refused by the reader's cap, kept whatever the switches say.
    const std::string big(CTempFile::kMaxReadBytes + 2, 'x');
    for (const char16_t* tail : {u" /EF \"HKCU\"", u""}) {
        root.WriteFile("C:\\Data\\big.bin", big);
        root.WriteFile("C:\\Windows\\Temp\\IK_BIG.TMP", big);
        CCmdLineInfo named;
        named.SetCommandText((u"/M \"Early\" /FU \"C:\\Data\\big.bin\"" + std::u16string(tail)).c_str());
        EXPECT_EQ(named.ParseCommandLine(), 0);
        EXPECT_EQ(named.m_szModelID, u"Early");
        EXPECT_TRUE(Exists(u"C:\\Data\\big.bin")) << ikw::ToUtf8(tail);
        CCmdLineInfo inTemp;
        inTemp.SetCommandText((u"/FU \"IK_BIG.TMP\"" + std::u16string(tail)).c_str());
        EXPECT_EQ(inTemp.ParseCommandLine(), 0);
        EXPECT_TRUE(Exists(u"C:\\Windows\\Temp\\IK_BIG.TMP")) << ikw::ToUtf8(tail);
    }
}

TEST_F(CmdLineReader, AValueTooLongForTheReaderEndsTheWalkAndIsNamed) {
    const std::u16string fits(CCmdLineInfo::kMaxValueChars, u'p');
    const CCmdLineInfo taken((u"/M \"M1\" /P \"" + fits + u"\" /D \"Drv\" /O \"LPT1\"").c_str());
    EXPECT_EQ(taken.m_szPrinterName, fits);
    EXPECT_EQ(taken.m_szRefusedSwitch, u"");

    // Too long by one, with and without a length: the switches after it are not read.
    for (const std::u16string& form : {u"/P \"" + fits + u"p\"", u"/P260 \"" + fits + u"p\""}) {
        WriteOptionFile("C:\\Windows\\Temp\\IK_LONG.TMP", u"/M \"M1\"\n" + form + u"\n/D \"Drv\"\n");
        CCmdLineInfo info;
        info.SetCommandText(u"/FU \"IK_LONG.TMP\"");
        EXPECT_EQ(info.ParseCommandLine(), 1);
        EXPECT_EQ(info.m_szModelID, u"M1");
        EXPECT_EQ(info.m_szPrinterName, u"");
        EXPECT_EQ(info.m_szDriverName, u"");
        EXPECT_EQ(info.m_szRefusedSwitch, u"P") << ikw::ToUtf8(form.substr(0, 6));
    }
}

TEST_F(CmdLineReader, OptionFilesNamingFurtherFilesEndAtARepeatAndAtTheDepthBound) {
    // A file that names itself is read once.
    WriteOptionFile("C:\\Windows\\Temp\\IK_LOOP.TMP", u"/M \"Loop\"\n/FU \"IK_LOOP.TMP\"\n/EF \"HKCU\"\n");
    const CCmdLineInfo loop(u"/FU \"IK_LOOP.TMP\"");
    EXPECT_EQ(loop.m_szModelID, u"Loop");
    EXPECT_TRUE(Exists(u"C:\\Windows\\Temp\\IK_LOOP.TMP"));

    // A chain: each file sets the model and names the next; reading stops after four files.
    for (int i = 1; i <= 6; ++i) {
        const std::u16string next = ikw::FromUtf8("IK_" + std::to_string(i + 1) + ".TMP");
        WriteOptionFile("C:\\Windows\\Temp\\IK_" + std::to_string(i) + ".TMP",
                        u"/M \"" + ikw::FromUtf8(std::to_string(i)) + u"\"\n/FU \"" + next +
                            u"\"\n/EF \"HKCU\"\n");
    }
    const CCmdLineInfo chain(u"/FU \"IK_1.TMP\"");
    EXPECT_EQ(chain.m_szModelID, u"4");
}

TEST_F(CmdLineReader, ReadAllKeepsTheBlockEndedByTwoZeroBytes) {
    root.WriteFile("C:\\Data\\three.bin", std::string("a\0b", 3));
    CTempFile file;
    LPBYTE bytes = nullptr;
    DWORD size = 0;
    ASSERT_EQ(file.ReadAll(u"C:\\Data\\three.bin", &bytes, &size), 1);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 5), std::string("a\0b\0\0", 5));
    EXPECT_EQ(file.ReadAll(u"C:\\Data\\none.bin", &bytes, &size), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(file.ReadAll(nullptr, &bytes, &size), 0);
}

} // namespace
