// The driver's ordering addresses, the ordering question with the address handed to the shell
// (read back from the shell's record), and the ink status text of ordering addresses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CPrinterStatus.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/OrderingAddresses.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/messagebox.h"
#include "win/module.h"

namespace {

// The driver name is also the first part of the last component of kOrderKey, which is this name
// followed by " IO_URL". Change the two together, or the readers look under a key that no test has
// written.
constexpr char16_t kDriver[] = u"NORVA Q7";
// Kept different from the driver's name, so that a lookup by printer succeeds only if the printer
// is first resolved to its driver.
constexpr char16_t kPrinter[] = u"Q7";
constexpr char16_t kOrderKey[] = u"software\\NORVA\\NORVA Q7 IO_URL";
constexpr char kProfile[] = "C:\\IkwTest\\MODEL.INI";
constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3";

// Shares one printer, one string library and the process-wide monitor context among the tests.
// SetUp fills the context's model fields and resource instance, and TearDown puts them back. The
// profile, the ordering values and the shell's log are left to each test, because they differ from
// case to case.
class OrderingAddresses : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "20");
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = kDriver;
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
        m_root.CopyFromStage("C:\\Program Files\\Browser\\browser.exe");
        // The library is built outside the test root, so its bytes are copied in first; only then
        // can LoadLibraryW find it by a Windows path. Binary mode keeps the image unchanged.
        std::ifstream in(ORDER_TEST_STRINGS, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m_root.WriteFile("C:\\IkwTest\\STRINGS.DLL", bytes.str());
        m_hStrings = LoadLibraryW(u"C:\\IkwTest\\STRINGS.DLL");
        ASSERT_NE(m_hStrings, nullptr);
        CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
        info.m_strDriverName = kDriver;
        // This is the section name that the tests write into MODEL.INI as [NQ-Q7]. A different ID
        // here would leave the profile switches of those tests unread.
        info.m_strModelID = u"NQ-Q7";
        info.m_strProfileName = u"C:\\IkwTest\\MODEL.INI";
        GetMonitorContext()->SetResourceInstance(m_hStrings);
        ikw::ClearMessageBoxRecords();
    }
    // The context outlives the fixture, so whatever SetUp put there is undone. The resource
    // instance goes back to the module's own before FreeLibrary, otherwise the context would keep
    // a handle to an unloaded library.
    void TearDown() override {
        CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
        info.m_strDriverName.clear();
        info.m_strModelID.clear();
        info.m_strProfileName.clear();
        GetMonitorContext()->SetResourceInstance(GetMonitorContext()->GetInstance());
        FreeLibrary(m_hStrings);
    }
    static void SetOrderValue(LPCWSTR name, const std::u16string& value) {
        CRegistryKey key(HKEY_LOCAL_MACHINE, kOrderKey, TRUE);
        key.SetString(name, value.c_str());
    }
    // The addresses handed to the shell, oldest first.
    std::vector<nlohmann::json> Opened() const {
        // The log holds one JSON object per line, so an emptied log gives an empty vector. A line
        // that is not valid JSON throws from parse and fails the test. Tests that count openings
        // empty the log before each case.
        std::vector<nlohmann::json> out;
        std::istringstream in(m_root.ReadFile("C:\\ikw-shell.log"));
        for (std::string line; std::getline(in, line);) {
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

    ikw::testing::TestRoot m_root;
    HMODULE m_hStrings{nullptr};
};

// Runs two readers over the same table, since both must find, refuse and clear alike. The two long
// values sit on either side of the length limit: 259 characters are returned, 260 count as no
// value.
TEST_F(OrderingAddresses, ReadersTakeTheDriversValueByDriverOrPrinter) {
    SetOrderValue(u"INK_OrderURL", u"https://shop.example/q7");
    SetOrderValue(u"INK_IntroURL", u"");
    SetOrderValue(u"INK_SmartURL", std::u16string(259, u'a'));
    SetOrderValue(u"INK_Long", std::u16string(260, u'a'));
    struct Case {
        const char16_t* value;
        const char16_t* target;
        int type;
        BOOL found;
    };
    const Case cases[] = {
        {u"INK_OrderURL", kDriver, PARAM_TYPE_DRIVERNAME, TRUE},
        {u"INK_OrderURL", kPrinter, PARAM_TYPE_PRINTERNAME, TRUE},
        {u"INK_OrderURL", u"Unknown printer", PARAM_TYPE_PRINTERNAME, FALSE},
        {u"INK_OrderURL", u"Other driver", PARAM_TYPE_DRIVERNAME, FALSE}, // no such key
        {u"INK_IntroURL", kDriver, PARAM_TYPE_DRIVERNAME, FALSE},         // empty
        {u"INK_Missing", kDriver, PARAM_TYPE_DRIVERNAME, FALSE},
        {u"INK_SmartURL", kDriver, PARAM_TYPE_DRIVERNAME, TRUE}, // 259 characters
        {u"INK_Long", kDriver, PARAM_TYPE_DRIVERNAME, FALSE},    // 260 read as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.value) + " " + ikw::ToUtf8(c.target));
        // Starting from "old" shows that a failed read really clears the output; with an empty
        // start, a reader that never touched it would pass.
        std::u16string url = u"old";
        EXPECT_EQ(GetNewInkOrderURL(c.value, c.target, c.type, &url), c.found);
        std::u16string intro = u"old";
        EXPECT_EQ(GetSmrtOrdivaIntroURL(c.value, c.target, c.type, &intro), c.found);
        EXPECT_EQ(url, intro);
        EXPECT_EQ(url.empty(), !c.found) << "emptied when nothing is found";
    }
    // The loop checks only whether text came back. This checks the text itself, reached through
    // the printer's name.
    std::u16string url;
    ASSERT_TRUE(GetNewInkOrderURL(u"INK_OrderURL", kPrinter, PARAM_TYPE_PRINTERNAME, &url));
    EXPECT_EQ(url, u"https://shop.example/q7");
}

// The waits are counted in the trace, one line after each second's sleep, so that a loaded
// machine's delays neither shorten nor lengthen what is checked.
TEST_F(OrderingAddresses, WaitForTheOrderingKeyLastsThreeSecondsAtMost) {
    // Writing any file here makes the log folder exist before tracing is switched on, so the trace
    // has a place to go.
    m_root.WriteFile(std::string(kLogFolder) + "\\keep", "");
    SetTraceEnable(TRUE);
    // Counts the wait lines in the whole trace so far, so later checks subtract an earlier count.
    // The trace is UTF-16, two bytes a character; the division drops an odd last byte, which a
    // read during a write could give. The bytes are copied because a std::string's buffer need not
    // be aligned for char16_t.
    const auto waits = [this] {
        const std::string bytes = m_root.ReadFile(std::string(kLogFolder) + "\\IKW4.LOG");
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        int n = 0;
        for (std::size_t at = text.find(u"Wait 1000ms x"); at != std::u16string::npos;
             at = text.find(u"Wait 1000ms x", at + 1)) {
            ++n;
        }
        return n;
    };
    // No ordering key has been written yet, so this call runs the full wait. The clock gives only
    // a lower bound; the count of trace lines gives the upper one.
    ULONGLONG start = ikw::VirtualMilliseconds();
    CheckInkOrderReg(kDriver);
    EXPECT_GE(ikw::VirtualMilliseconds() - start, 3000u);
    EXPECT_EQ(waits(), 3) << "three waits of a second, then no more";

    // A key that appears meanwhile ends the wait at the next try. It is written once the first
    // wait is over, so at least one more try follows; `before` and `after` are the waits done by
    // the time the writing began and ended.
    const int base = waits();
    std::atomic<int> before{-1};
    std::atomic<int> after{-1};
    start = ikw::VirtualMilliseconds();
    // Runs beside the CheckInkOrderReg call below and writes the key while that call is waiting.
    // The deadline uses real time, so the thread ends and join returns even if no wait line ever
    // appears.
    std::thread installer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waits() == base && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Sampled on both sides of the write, so the moment the key appeared lies between the two
        // counts. With 1 before and 1 after, the call may have waited once or twice: twice if the
        // second sleep had already begun.
        before = waits() - base;
        SetOrderValue(u"INK_OrderURL", u"https://shop.example/q7");
        after = waits() - base;
    });
    CheckInkOrderReg(kDriver);
    // Taken before join, so that time spent waiting for the thread cannot hide a call that
    // returned too early.
    const ULONGLONG returned = ikw::VirtualMilliseconds();
    installer.join();
    const int waited = waits() - base;
    EXPECT_GE(waited, std::max(before.load(), 1)) << "missing until written";
    EXPECT_LE(waited, after.load() + 1) << "found at the first try after it was written";
    EXPECT_GE(returned - start, 1000u * static_cast<unsigned>(waited))
        << "the key is looked for once a second";
    // If the write ended only after the second wait, a third is still legitimate (2 + 1 = 3), so
    // the stricter claim is made only for earlier writes.
    if (after.load() < 2) {
        EXPECT_LT(waited, 3) << "not the whole wait";
    }

    CheckInkOrderReg(kDriver);
    EXPECT_EQ(waits() - base, waited) << "present: no wait";
    SetTraceEnable(FALSE);
}

TEST_F(OrderingAddresses, BuyNowAsksThenOpensOnlyTheDriversWebAddress) {
    struct Case {
        const char16_t* order; // nullptr: no value
        const char* profile;   // the model's section
        int answer;            // queued for the question
        const char16_t* extra;
        bool asked;
        const char* opened; // nullptr: nothing opened
    };
    // BuyInkMsgDlg=0 in the third row skips the question and opens at once. Its IDCANCEL is never
    // queued, as no question is expected.
    const Case cases[] = {
        {u"shop.example/q7", "", IDOK, u"&ink=1", true, "https://go.example/?to=shop.example/q7&ink=1"},
        {u"shop.example/q7", "", IDCANCEL, nullptr, true, nullptr},
        {u"shop.example/q7", "BuyInkMsgDlg=0\r\n", IDCANCEL, nullptr, false,
         "https://go.example/?to=shop.example/q7"},
        // Without an ordering address the prefix and the extra text still open.
        {nullptr, "", IDOK, u"&ink=1", true, "https://go.example/?to=&ink=1"},
        {nullptr, "", IDCANCEL, u"&ink=1", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order != nullptr ? ikw::ToUtf8(c.order) : std::string("-"));
        // Profile, value, log and box records are all reset for each row, so that a switch or
        // address from the row before cannot decide this one.
        m_root.WriteFile(kProfile, std::string("[NQ-Q7]\r\n") + c.profile);
        CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).DeleteValue(u"INK_OrderURL");
        if (c.order != nullptr) {
            SetOrderValue(u"INK_OrderURL", c.order);
        }
        m_root.WriteFile("C:\\ikw-shell.log", "");
        ikw::ClearMessageBoxRecords();
        if (c.asked) {
            // Queued only when a question is expected; an unused answer could otherwise be taken
            // by a later row's question.
            ikw::QueueMessageBoxAnswer(c.answer);
        }
        EXPECT_EQ(OpenBuyNowURL(nullptr, c.extra), c.opened != nullptr ? TRUE : FALSE);
        const auto boxes = ikw::MessageBoxRecords();
        // Must stop the test on a mismatch, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes[0].text, u"Open the shop?");
            EXPECT_EQ(boxes[0].caption, u"Online Ink Purchase Utility") << "the library has no caption";
            EXPECT_EQ(boxes[0].type & (MB_OKCANCEL | MB_ICONINFORMATION), MB_OKCANCEL | MB_ICONINFORMATION);
        }
        const auto opened = Opened();
        ASSERT_EQ(opened.size(), c.opened != nullptr ? 1u : 0u);
        if (c.opened != nullptr) {
            EXPECT_EQ(opened[0]["file"], c.opened);
            EXPECT_EQ(opened[0]["verb"], "open");
        }
    }
}

TEST_F(OrderingAddresses, BuyNowWithoutAPrefixOpensOnlyWebAddresses) {
    // The shipped library: the question's own texts, and no address prefix.
    m_root.CopyFromStage("C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL");
    const HMODULE shipped = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL");
    ASSERT_NE(shipped, nullptr);
    GetMonitorContext()->SetResourceInstance(shipped);
    GetMonitorContext()->m_BaseInfo.m_strProfileName.clear(); // no profile: always asked
    const struct {
        const char16_t* order;
        const char* opened; // nullptr: nothing opened
    } cases[] = {
        {u"https://shop.example/q7", "https://shop.example/q7"},
        {u"HTTP://shop.example/q7", "HTTP://shop.example/q7"},
        {u"www.shop.example/ink", "http://www.shop.example/ink"}, // a bare host is a web address
        {u"shop.example:8080/q7?x=1", "http://shop.example:8080/q7?x=1"},
        {u"C:\\Windows\\System32\\calc.exe", nullptr},
        {u"file:///C:/x.htm", nullptr},
        {u"javascript:alert(1)", nullptr},
        {u"httpx://shop.example", nullptr},
        {u"calc.exe --x", nullptr},
        {u"shop", nullptr},
        {u".example/q7", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.order));
        SetOrderValue(u"INK_OrderURL", c.order);
        m_root.WriteFile("C:\\ikw-shell.log", "");
        ikw::ClearMessageBoxRecords();
        // The answer is OK even for refused addresses, so nothing being opened there is due to the
        // address and not to a cancelled question.
        ikw::QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(OpenBuyNowURL(nullptr, nullptr), c.opened != nullptr ? TRUE : FALSE);
        // The question comes first, whatever the address turns out to be.
        const auto boxes = ikw::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Утилита заказа картриджей через Интернет");
        EXPECT_EQ(boxes[0].text, u"Для того чтобы обратиться к сайту, нажмите ОК.\nЕсли вы не хотите "
                                 u"открывать сайт прямо сейчас, нажмите Отмена.");
        if (c.opened != nullptr) {
            ASSERT_EQ(Opened().size(), 1u);
            EXPECT_EQ(Opened()[0]["file"], c.opened);
        } else {
            EXPECT_TRUE(Opened().empty());
        }
    }
    // The context must let go of the shipped library before it is freed; TearDown then releases
    // m_hStrings in the same order.
    GetMonitorContext()->SetResourceInstance(m_hStrings);
    FreeLibrary(shipped);
}

TEST_F(OrderingAddresses, InkStatusTextFromLevelsAndFromAStatus) {
    m_root.WriteFile(kProfile, "[NQ-Q7]\r\nEnableStatUrl=1\r\nEnableStUrlHdr=1\r\nIOURLMDL=Q7%s\r\n");
    // Levels fill a to f in order, and 252 reads "NA". Only four are used: passing 5 gives the
    // same text as passing 4, with the fifth level, 80, left out. The n field stays 4 whatever
    // count is passed.
    const int levels[] = {100, 0, 252, 45, 80};
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, 4, FALSE), u"&n=4&a=100&b=0&c=NA&d=45&e=NA&f=NA&g=%s")
        << "seven placeholders are filled, an eighth stays as text";
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, 5, FALSE), u"&n=4&a=100&b=0&c=NA&d=45&e=NA&f=NA&g=%s");
    // Only the low byte of each level counts; levels not given read "NA".
    const int wide[] = {0x164, 0x1FF};
    // 0x164 keeps 0x64, which is 100; 0x1FF keeps 0xFF, which is 255 and reads "NA".
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(wide, 2, FALSE), u"&n=4&a=100&b=NA&c=NA&d=NA&e=NA&f=NA&g=%s");
    // A negative count still gives the full text with no level read, whereas a null pointer gives
    // no text at all.
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, -1, FALSE), u"&n=4&a=NA&b=NA&c=NA&d=NA&e=NA&f=NA&g=%s");
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(static_cast<const int*>(nullptr), 4, FALSE), u"");

    // The header: the model's ordering name (its own "%s" left as it is) and the country code.
    CRegistryKey(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Debug", TRUE).SetString(u"Debug_Nation", u"122");
    // The "%s" inside the model's name must not be treated as a placeholder; it would take the
    // first value and shift all the others by one.
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, 4, TRUE),
              u"&mdl=Q7%s&cc=122&n=4&a=100&b=0&c=NA&d=45&e=NA&f=NA&g=%s");
    // Removed so that the next call finds no country; the same key and value name served as the
    // source of 122 above.
    CRegistryKey(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Debug", TRUE).DeleteValue(u"Debug_Nation");
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, 1, TRUE),
              u"&mdl=Q7%s&cc=0&n=4&a=100&b=NA&c=NA&d=NA&e=NA&f=NA&g=%s")
        << "no country recorded counts as 0";

    // The overload for a status takes its count from the buffer: 30 becomes a, 253 reads "NA", and
    // the 77 in the third slot is ignored because the count is 2.
    StatusBuff buff{};
    buff.bInkCount = 2;
    buff.bInkLevel[0] = 30;
    buff.bInkLevel[1] = 253;
    buff.bInkLevel[2] = 77; // beyond the count
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(&buff, FALSE), u"&n=4&a=30&b=NA&c=NA&d=NA&e=NA&f=NA&g=%s");
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(static_cast<const StatusBuff*>(nullptr), FALSE), u"");

    // A model without the switch has no status text.
    m_root.WriteFile(kProfile, "[NQ-Q7]\r\nEnableStUrlHdr=1\r\n");
    // The header switch is still on and the header is asked for, yet the result is empty:
    // EnableStatUrl governs the whole text, header included.
    EXPECT_EQ(CPrinterStatus::GetInkStatusURL(levels, 4, TRUE), u"");
}

} // namespace

namespace {

// Uses its own root instead of the fixture, since the printer and its driver come from an imported
// registry sample and not from AddPrinter. The driver's data files must be in the driver folder as
// well.
TEST(InkTankType, ReadFromTheSetupDataOfThePrintersDriver) {
    ikw::testing::TestRoot root;
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
    root.CopyFromStage(drivers + "NQQ7DATA.INI");
    root.CopyFromStage(drivers + "NQQ7SETUP.DAT");
    root.CopyFromStage("C:\\IkwSamples\\local-printer.reg");
    ikw::regtool::RegError error;
    // ImportFile is given the host's path to the sample, hence root.Host. The lookups below need
    // the imported printer, so a failed import ends the test here.
    ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
        << error.message;

    std::u16string value = u"old";
    EXPECT_TRUE(GetInkTankType(u"InkTankType", u"NORVA Quillon Q7", PARAM_TYPE_PRINTERNAME, &value));
    EXPECT_EQ(value, u"1");
    // The value still holds "1" from the successful read, so finding it empty afterwards proves
    // that a failed read clears it.
    EXPECT_FALSE(GetInkTankType(u"NoSuchValue", u"NORVA Quillon Q7", PARAM_TYPE_PRINTERNAME, &value));
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(GetInkTankType(u"InkTankType", u"Unknown printer", PARAM_TYPE_PRINTERNAME, &value));
}

} // namespace
