// The texts of a status: its title, and its explanation with the names of the inks it is about
// put in front, from the language library and the driver's cartridge types.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../TwApiMachine.h"
#include "StatusHelpers.h"
#include "engine/CStatusInfo.h"
#include "foundation/CMonitorContext.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

using twtest::TwApiMachine;

// Creates statuses from simulated replies and compares their title and explanation with the
// strings of a real resource library loaded into the test root. The fixture points the shared
// monitor context at that library and at the local printer, because the status objects take their
// strings and cartridge names from there. The explanation is expected to be the template with its
// leading placeholder replaced by ink names, so the tests load the same template themselves.
// Teardown puts the context back for the tests that follow.
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";

struct MessageCase {
    const char* what;
    const char* controls;
    bool slotOrder; // the printer reports its inks in slot order
    int statusNo;
    const char16_t* title;
    std::u16string names; // what comes before the template's own text
    // String id of the explanation's template, which has to begin with "%s" for the ink names.
    int subMsgId;
};

// The status decides which inks are named: 2 takes the empty ones, 25 and 19 the missing, 60 those
// to replace, 61 those of another kind, and 20 those with an ink-low warning. Names come in slot
// order, each ending its own line, so slots 0 and 3 give cyan and then black.
const MessageCase kCases[] = {
    {"empty cyan and black", "error 5; ink 0 level 0; ink 3 level 0", true, 2, u"Замена картриджа",
     u"Голубой:NQ-72\r\nЧерный:NQ-71\r\n", 3024},
    {"missing yellow", "error 5; ink 1 level n", true, 25, u"Замена картриджа", u"Желтый:NQ-74\r\n", 3029},
    {"magenta to be replaced", "error 5; ink 2 level r", true, 60, u"Замена картриджа",
     u"Пурпурный:NQ-73\r\n", 3032},
    {"a cartridge of another kind is not named with an empty one", "error 5; ink 2 level i; ink 0 level 0",
     true, 2, u"Замена картриджа", u"Голубой:NQ-72\r\n", 3024},
    {"another kind of cartridge", "error 5; ink 3 level i", true, 61, u"Замена картриджа",
     u"Черный:NQ-71\r\n", 3103},
    {"installing names missing ones, not empty ones", "state 8; ink 0 level 0; ink 1 level n", true, 19,
     u"Замена картриджа", u"Желтый:NQ-74\r\n", 3026},
    {"ink low on cyan and black", "state 4; warn 16 19", true, 20, u"Заканчиваются чернила",
     u"Голубой:NQ-72\r\nЧерный:NQ-71\r\n", 3051},
    {"ink low on a cartridge of another kind is not named", "state 4; warn 16; ink 0 level i", true, 20,
     u"Заканчиваются чернила", u"", 3051},
    {"inks in another order than the slots have no names", "error 5; ink 0 level 0", false, 2,
     u"Замена картриджа", u"", 3024},
};

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        m.m_root.CopyFromStage(kResDll);
        // The library must be copied into the test root before this call, or there is no file to
        // load.
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        m_saved = GetMonitorContext()->GetResourceInstance();
        GetMonitorContext()->SetResourceInstance(m_res);
        GetMonitorContext()->m_BaseInfo.m_strPrinterName = twtest::kLocal;
    }
    void TearDown() override {
        // The context gets its old instance back before the library is freed, so it does not keep
        // a handle to an unloaded module.
        GetMonitorContext()->SetResourceInstance(m_saved);
        GetMonitorContext()->m_BaseInfo.m_strPrinterName.clear();
        FreeLibrary(m_res);
    }
    std::u16string Load(int id) const {
        LPCWSTR text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and
        // returns its length. That text need not end in a null character, so the string is built
        // from the length.
        const int n = LoadStringW(m_res, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
        return n > 0 ? std::u16string(text, static_cast<std::size_t>(n)) : std::u16string();
    }
    std::unique_ptr<CPrinterStatus, void (*)(CPrinterStatus*)> Create(const std::string& reply, DWORD channel,
                                                                      int forced = 0) {
        // An empty reply is passed as a null pointer, which stands for no reply at all, while a
        // reply that cannot be parsed would give no object.
        return {info.CreateStatusObject(channel, reply.empty() ? nullptr : reply.data(),
                                        static_cast<int>(reply.size()), forced, FALSE, FALSE),
                DeleteStatusObject};
    }

    TwApiMachine m;
    CStatusInfo info;
    HMODULE m_res{nullptr};
    HINSTANCE m_saved{nullptr};
};

TEST_F(Messages, InkMessagesNameTheInksTheyAreAbout) {
    for (const MessageCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto status =
            Create(sttest::CodedReply(c.controls, c.slotOrder ? sttest::kSlotInks : sttest::kOtherOrderInks),
                   printersim::kChannelLocalCommand);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->GetStatusNo(), c.statusNo);
        std::u16string title;
        status->GetMainMessage(&title);
        EXPECT_EQ(title, c.title);
        std::u16string sub;
        const int length = status->GetSubMessage(&sub);
        const std::u16string templ = Load(c.subMsgId);
        // Checked with an assertion that ends the test, since cutting two characters off an empty
        // template would throw.
        ASSERT_EQ(templ.rfind(u"%s", 0), 0u);
        EXPECT_EQ(sub, c.names + templ.substr(2));
        EXPECT_EQ(length, static_cast<int>(sub.size()));
    }
}

TEST_F(Messages, OtherMessagesAreTheTextsAsTheyStand) {
    // Ink 0 is empty as well, yet the explanation must be string 3012 unchanged, because paper out
    // is not about an ink.
    const auto paperOut = Create(sttest::TextReply("paper-out; ink 0 level 0"), printersim::kChannelSnmp);
    ASSERT_NE(paperOut, nullptr);
    std::u16string text;
    paperOut->GetMainMessage(&text);
    EXPECT_EQ(text, u"Бумага закончилась или загружена неправильно");
    EXPECT_EQ(paperOut->GetSubMessage(&text), static_cast<int>(Load(3012).size()));
    EXPECT_EQ(text, Load(3012));
    const auto searching = Create("", 0, 1000);
    ASSERT_NE(searching, nullptr);
    searching->GetMainMessage(&text);
    EXPECT_EQ(text, u"Поиск...");
    searching->GetSubMessage(&text);
    EXPECT_EQ(text, u"Поиск...");
    // Without its strings a status has no texts.
    GetMonitorContext()->SetResourceInstance(nullptr);
    // The old text shows that the call clears the caller's string when it finds nothing. The
    // status was created while the strings were still available, so its texts are looked up at
    // each call and not kept.
    text = u"old";
    paperOut->GetMainMessage(&text);
    EXPECT_TRUE(text.empty());
    text = u"old";
    EXPECT_EQ(paperOut->GetSubMessage(&text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(paperOut->GetSubMessage(nullptr), 0);
}

} // namespace
