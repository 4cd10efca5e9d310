// Option files as the starters write them and a started program finds them: the exact lines
// and bytes, the length form for values with quotes, the line limit, deletion by bare name,
// the once-written temporary file, and a program started with its option file.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "foundation/CCmdLineInfo.h"
#include "foundation/CTempFile.h"
#include "foundation/RunProgram.h"
#include "foundation/StartupEntry.h"
#include "ikw/text.h"
#include "testing/ProcessRecords.h"
#include "testing/TestRoot.h"
#include "tray/TrayLog.h"
#include "win/file.h"

namespace {

using tray_log::OptionFilesInTemp;
using tray_log::ReadUtf16;

const std::string kTemp = "C:\\Windows\\Temp\\";

std::string Narrow(const std::u16string& text) {
    return ikw::ToUtf8(text);
}

class OptionFiles : public ::testing::Test {
protected:
    std::u16string WrittenText(const CCmdLineInfo& info) const {
        return ReadUtf16(root, Narrow(info.GetOptionFilePath()));
    }
    ikw::testing::TestRoot root;
};

TEST_F(OptionFiles, PrinterPortModelAndRemoveGiveExactlyFourLines) {
    CCmdLineInfo info;
    info.m_fRemove = 1;
    ASSERT_TRUE(info.CreateOptionFile(u"Printer A", u"USB001", u"NQ-Q7"));
    EXPECT_EQ(info.m_szTempPath, u"C:\\Windows\\Temp\\");
    EXPECT_EQ(info.m_szTempName.rfind(u"IK_", 0), 0u);
    EXPECT_EQ(info.m_szTempName.find(u'\\'), std::u16string::npos);
    // UTF-16LE, no byte-order mark, no NUL at the end.
    const std::string bytes = root.ReadFile(Narrow(info.GetOptionFilePath()));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("/\0P\0", 4));
    EXPECT_EQ(WrittenText(info), u"/P \"Printer A\"\n/O \"USB001\"\n/M \"NQ-Q7\"\n/R\n");
}

TEST_F(OptionFiles, EverySwitchIsWrittenInTableOrderAndFlagsOfTwoAreLeftOut) {
    CCmdLineInfo info;
    ASSERT_TRUE(info.CreateTempName());
    info.m_szPrinterName = u"P1";
    info.m_szDriverName = u"D1";
    info.m_szPortName = u"O1";
    info.m_szModelID = u"M1";
    info.m_szJob = u"J1";
    info.m_fS = info.m_fRemove = info.m_fE = info.m_fU = info.m_fC = 1;
    info.m_szNVM = u"V1";
    info.m_fIconInstall = 1;
    info.m_hWndOwner = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(4660));
    info.m_fSPL = 5; // any non-zero value counts
    info.m_nDP = 2;  // only 1 counts
    info.m_nA = 1;
    info.m_szT = u"AUTO20";
    info.m_szL = u"0F";
    info.m_szN = u"07";
    info.m_szIC = u"BK,C";
    info.m_szCN = u"CN1";
    info.m_nASMRT = 1;
    info.m_szTC = u"TC1";
    info.m_nPPOP = 1;
    info.m_szX = u"X1";
    info.m_szPS = u"PS1";
    info.m_nBSR = 2;
    info.m_szRP = u"RP1";
    info.m_nTD = 1;
    info.m_IconFrom = 1;               // carried on command lines only
    info.m_szOptionFile = u"IK_1.TMP"; // likewise
    ASSERT_TRUE(info.WriteOptionFile());
    EXPECT_EQ(WrittenText(info),
              u"/P \"P1\"\n/D \"D1\"\n/O \"O1\"\n/M \"M1\"\n/J \"J1\"\n/S\n/R\n/E\n/U\n/C\n"
              u"/NVM \"V1\"\n/I\n/HWND \"4660\"\n/SPL\n/A\n/T \"AUTO20\"\n/L \"0F\"\n/N \"07\"\n"
              u"/IC \"BK,C\"\n/CN \"CN1\"\n/ASMRT\n/TC \"TC1\"\n/PPOP\n/X \"X1\"\n/PS \"PS1\"\n"
              u"/RP \"RP1\"\n/TD\n");

    info.Reset();
    EXPECT_TRUE(info.m_szPrinterName.empty());
    EXPECT_TRUE(info.m_szTempName.empty());
    EXPECT_EQ(info.m_fRemove, 0);
    EXPECT_EQ(info.m_IconFrom, 0);
    EXPECT_EQ(info.m_hWndOwner, nullptr);
}

TEST_F(OptionFiles, AValueWithAQuoteIsWrittenWithItsLengthSoItCannotAddSwitches) {
    // Read without a length, this name would end at its first quote and the rest would name
    // another option file.
    const std::u16string hostile = u"Evil\" /FU \"C:\\boot.ini";
    CCmdLineInfo info;
    ASSERT_TRUE(info.CreateOptionFile(hostile.c_str(), u"USB\"1", u"NQ-Q7"));
    EXPECT_EQ(WrittenText(info), u"/P22 \"Evil\" /FU \"C:\\boot.ini\"\n/O5 \"USB\"1\"\n/M \"NQ-Q7\"\n");
}

TEST_F(OptionFiles, ALineLongerThanTheLineBufferFailsAndTheFileIsDeleted) {
    // "/P \"" + name + "\"\n" is the name's length plus six characters; 275 fit.
    CCmdLineInfo fits;
    ASSERT_TRUE(fits.CreateOptionFile(std::u16string(269, u'a').c_str(), u"USB001", u"NQ-Q7"));
    EXPECT_EQ(OptionFilesInTemp(root).size(), 1u);

    CCmdLineInfo tooLong;
    EXPECT_FALSE(tooLong.CreateOptionFile(std::u16string(270, u'a').c_str(), u"USB001", u"NQ-Q7"));
    EXPECT_EQ(OptionFilesInTemp(root).size(), 1u);

    // Writing stops at the first line that does not fit and keeps what came before it.
    CCmdLineInfo partial;
    ASSERT_TRUE(partial.CreateTempName());
    partial.m_szPrinterName = u"Printer A";
    partial.m_szModelID = std::u16string(300, u'm');
    partial.m_fRemove = 1;
    EXPECT_FALSE(partial.WriteOptionFile());
    EXPECT_EQ(WrittenText(partial), u"/P \"Printer A\"\n");
}

TEST_F(OptionFiles, DeletionTakesTheNameAsGivenOrInTheTemporaryFolder) {
    CCmdLineInfo writer;
    ASSERT_TRUE(writer.CreateOptionFile(u"Printer A", u"USB001", u"NQ-Q7"));
    CCmdLineInfo other; // knows no temporary folder yet
    EXPECT_TRUE(other.DeleteOptionFile(writer.m_szTempName.c_str()));
    EXPECT_TRUE(OptionFilesInTemp(root).empty());
    EXPECT_FALSE(other.DeleteOptionFile(writer.m_szTempName.c_str()));

    ASSERT_TRUE(writer.CreateOptionFile(u"Printer A", u"USB001", u"NQ-Q7"));
    EXPECT_TRUE(other.DeleteOptionFile(writer.GetOptionFilePath().c_str()));
    EXPECT_TRUE(OptionFilesInTemp(root).empty());
    EXPECT_FALSE(other.DeleteOptionFile(nullptr));
    EXPECT_FALSE(other.DeleteOptionFile(u""));
}

TEST_F(OptionFiles, WithoutATemporaryFolderNoNameIsMade) {
    std::filesystem::remove_all(root.Host("C:\\Windows\\Temp"));
    CCmdLineInfo info;
    EXPECT_FALSE(info.CreateOptionFile(u"Printer A", u"USB001", u"NQ-Q7"));
    CTempFile file;
    DWORD written = 7;
    EXPECT_FALSE(file.Write("x", 1, &written));
    EXPECT_EQ(file.GetPath(), nullptr);
}

TEST_F(OptionFiles, ATempFileIsWrittenOnceKeptByItsObjectAndDeletedOnlyByRemove) {
    const std::u16string text = u"/P7 \"Printer\"\n";
    std::u16string path;
    {
        CTempFile file;
        DWORD written = 0;
        EXPECT_FALSE(file.Write(nullptr, 4, &written));
        EXPECT_FALSE(file.Write(text.c_str(), 0, &written));
        EXPECT_FALSE(file.Write(text.c_str(), 4, nullptr));
        const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
        ASSERT_TRUE(file.Write(text.c_str(), bytes, &written));
        EXPECT_EQ(written, bytes);
        path = file.GetPath();
        EXPECT_EQ(file.GetPathLength(), path.size());
        EXPECT_EQ(path.rfind(u"C:\\Windows\\Temp\\IK_", 0), 0u);
    }
    EXPECT_EQ(ReadUtf16(root, Narrow(path)), text + u'\0');

    CTempFile removed;
    DWORD written = 0;
    ASSERT_TRUE(removed.Write(text.c_str(), 2, &written));
    const std::u16string second = removed.GetPath();
    EXPECT_TRUE(removed.Remove());
    EXPECT_EQ(GetFileAttributesW(second.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(removed.Remove());
    EXPECT_EQ(OptionFilesInTemp(root).size(), 1u);
}

TEST_F(OptionFiles, AProgramStartedWithItsOptionFileReadsTheSameOptions) {
    // The program lies in a folder with a blank; the quoted path is what keeps a planted
    // "C:\Program.exe" out of the way.
    root.CopyFromStage("C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE");
    ikw::testing::StageRecorder(root, "C:\\Program.exe");
    tray_log::EnableTrayLog(root);
    CCmdLineInfo info;
    info.m_fRemove = 1;
    ASSERT_TRUE(info.CreateOptionFile(u"Printer \"A\"", u"USB001", u"NQ-Q7"));
    const std::u16string line =
        u"\"C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE\" /FU \"" + info.m_szTempName + u"\"";
    ASSERT_TRUE(RunProgram(line.c_str()));

    const auto starts = tray_log::WaitForTrayStarts(root, 1);
    ASSERT_EQ(starts.size(), 1u);
    // The bare name was found in the temporary folder and its lengths read back the quotes.
    EXPECT_EQ(starts[0].commandText, u"/FU \"" + info.m_szTempName + u"\"");
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_szPrinterName"), u"Printer \"A\"");
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_szPortName"), u"USB001");
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_szModelID"), u"NQ-Q7");
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_fRemove"), u"1");
    EXPECT_TRUE(ikw::testing::ReadProcessRecords(root).empty());
}

TEST_F(OptionFiles, ARunValueNamesItsOptionFileAfterFUAndOnlyTemporaryIKFilesMayGo) {
    struct Case {
        const char16_t* value;
        const char16_t* file;
        BOOL deletable;
    };
    const Case cases[] = {
        {u"\"C:\\Program Files\\T\\IKWTRAY1.EXE\" /FU \"C:\\Windows\\Temp\\IK_12AB.TMP\" /EF \"HKCU\"",
         u"C:\\Windows\\Temp\\IK_12AB.TMP", TRUE},
        {u"C:\\T\\IKWTRAY1.EXE /fu \"c:\\windows\\temp\\ik_1.tmp\"", u"c:\\windows\\temp\\ik_1.tmp", TRUE},
        // The program path is quoted first; an old reader would have taken it for the file.
        {u"\"C:\\T\\IKWTRAY1.EXE\" /EF \"HKCU\"", u"", FALSE},
        {u"\"C:\\T\\IKWTRAY1.EXE\" /FU \"C:\\Users\\me\\thesis.doc\"", u"C:\\Users\\me\\thesis.doc", FALSE},
        {u"x /FU \"C:\\Windows\\Temp\\..\\IK_1.TMP\"", u"C:\\Windows\\Temp\\..\\IK_1.TMP", FALSE},
        {u"x /FU \"C:\\Windows\\Temp\\Sub\\IK_1.TMP\"", u"C:\\Windows\\Temp\\Sub\\IK_1.TMP", FALSE},
        {u"x /FU \"C:\\Windows\\Temp\\OTHER.TMP\"", u"C:\\Windows\\Temp\\OTHER.TMP", FALSE},
        {u"x /FU \"C:\\Windows\\Temp\\IK_\"", u"C:\\Windows\\Temp\\IK_", FALSE},
        {u"x /FU \"IK_1.TMP\"", u"IK_1.TMP", FALSE}, // a bare name says nothing about its folder
        {u"x /FU \"C:\\Windows\\Temp\\IK_1.TMP", u"", FALSE},
        {u"x /FU C:\\Windows\\Temp\\IK_1.TMP", u"", FALSE},
        {u"", u"", FALSE},
    };
    for (const Case& c : cases) {
        const std::u16string file = OptionFileOfRunValue(c.value);
        EXPECT_EQ(file, c.file) << Narrow(c.value);
        EXPECT_EQ(IsTempOptionFile(file), c.deletable) << Narrow(c.value);
    }
}

TEST_F(OptionFiles, AProgramThatCannotBeStartedIsReported) {
    EXPECT_FALSE(RunProgram(u"\"C:\\Program Files\\Nowhere\\IKWTRAY1.EXE\" /FU \"IK_1.TMP\""));
    EXPECT_FALSE(RunProgram(u""));
    EXPECT_FALSE(RunProgram(nullptr));
}

} // namespace
