// The ink order dialog's data for the sample printer: the remaining-ink, kind and ink-code texts
// of the ordering program's record, the cartridge rows named from the language library or the
// driver's ordering key, the order levels and switches in the printer's per-user key, and the
// main message of each order type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TwApiMachine.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/text.h"
#include "win/module.h"
#include "windows/CInkOrder.h"
#include "windows/CInkOrderInfo.h"

namespace {

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kOrderKey[] = u"Software\\NORVA\\NORVA Quillon Q7 IO_URL";
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
// Names the same file as the line above: the root copies it by the narrow path and LoadLibraryW
// takes the UTF-16 one, so the two must change together. The same goes for the style1.dll pair.
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kStyle1Dll[] = "C:\\IkwTest\\InkOrder\\style1.dll";
constexpr char16_t kStyle1DllW[] = u"C:\\IkwTest\\InkOrder\\style1.dll";
constexpr DWORD kNone = 0xFFFFFFFF;
// The sample model's slots hold cyan, yellow, magenta and black.
constexpr char16_t kSlotCodes[] = u"03050401";

// Most tests make a record with Record and turn it into a CInkOrderInfo with Built, which takes
// cartridge names from the language library m_res unless the driver's ordering key overrides them.
// Values under that key are therefore written before Built is called. The decoding tests need no
// machine and use plain TEST.
class InkOrderInfo : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine.m_root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        m_machine.m_root.CopyFromStage(kResDll);
        m_machine.m_root.CopyFromStage(kStyle1Dll);
        ASSERT_GE(
            g_MonitorContext.m_BaseInfo.SetPrinterInformation(twtest::kLocal, kDriver, u"USB001", u"NQ-Q7"),
            0);
        // Without a per-user key the order levels would have nowhere to be stored.
        ASSERT_FALSE(Key().empty());
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        g_MonitorContext.SetResourceInstance(m_res);
    }
    // The global context drops the module before it is unloaded. The null check covers a SetUp
    // that stopped before loading it.
    void TearDown() override {
        g_MonitorContext.SetResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }
    const std::u16string& Key() const { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    DWORD UserDword(LPCWSTR name) const {
        return CRegistryKey(HKEY_CURRENT_USER, Key().c_str(), FALSE).QueryDword(name, kNone);
    }
    static void SetOrderString(LPCWSTR name, LPCWSTR value) {
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).SetString(name, value));
    }
    // Filled by position, so the values must follow the order of InkOrderExpInfo's members. The
    // default kinds give row 0 kind 4 down to row 3 kind 1; being all different, they show up a
    // mixed-up row.
    static InkOrderExpInfo Record(int type, LPCWSTR remain, LPCWSTR kinds = u"04030201",
                                  LPCWSTR codes = kSlotCodes) {
        return InkOrderExpInfo{
            twtest::kLocal, kDriver, u"USB001", u"NQ-Q7", type, remain, u"https://shop.example/q7",
            u"1",           kinds,   codes};
    }
    // EXPECT, since ASSERT cannot be used in a function that returns a value. A failed build is
    // recorded and the object is returned all the same.
    CInkOrderInfo Built(const InkOrderExpInfo& record, HMODULE module = nullptr) const {
        CInkOrderInfo info;
        EXPECT_TRUE(info.ReBuildOrderInfo(module != nullptr ? module : m_res, &record));
        return info;
    }

    twtest::TwApiMachine m_machine;
    HMODULE m_res{nullptr};
};

TEST(InkOrderDecoding, RemainingInkTextsGiveUpToFourAmounts) {
    struct Case {
        const char16_t* text;
        BOOL decoded;
        std::vector<int> amounts;
    };
    // Two hex digits in either case make one amount, so 3c is 60. The pairs NA, WE, RE and CI give
    // 255, 254, 254 and 253. A single digit left at the end is dropped, so "5" counts as decoded
    // with no amounts and "FF7" has one; a fifth pair is ignored.
    const Case cases[] = {
        {u"", FALSE, {}},
        {u"5", TRUE, {}},
        {u"NA3cWE", TRUE, {255, 60, 254}},
        {u"naRecI64", TRUE, {255, 254, 253, 100}},
        // A bad first digit gives 0, a bad second one the first digit's sixteens.
        {u"G11G0x", TRUE, {0, 16, 0}},
        {u"0102030405", TRUE, {1, 2, 3, 4}},
        {u"FF7", TRUE, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.text));
        CInkOrderInfo info;
        // Plants a leftover amount, so that a text with fewer than three amounts must answer -1 at
        // index 2 and not 77.
        info.iInkQnt[2] = 77;
        info.ParseInkRemain(c.text);
        EXPECT_EQ(info.m_bInkRemain, c.decoded);
        EXPECT_EQ(info.m_nInkQntCount, static_cast<int>(c.amounts.size()));
        for (int i = 0; i < 4; ++i) {
            const int expected = i < static_cast<int>(c.amounts.size()) ? c.amounts[i] : -1;
            // An amount the text did not carry is unknown.
            EXPECT_EQ(info.GetInkQuantity(i), expected) << i;
        }
        // Index 4 lies past the four amounts and gives -1 even for the text with five pairs.
        EXPECT_EQ(info.GetInkQuantity(4), -1);
    }
}

TEST(InkOrderDecoding, PairsOfDigitsGiveKindsAndInkCodes) {
    CInkOrderInfo info;
    // These pairs are decimal, unlike the amounts of remaining ink: "12" is twelve and not 18.
    info.ParseNotifyCode(u"0812x705");
    info.SetInkCode(u"0315");
    EXPECT_EQ(info.GetCartridgeKind(0), 8);
    EXPECT_EQ(info.GetCartridgeKind(1), 12);
    EXPECT_EQ(info.GetCartridgeKind(2), 0) << "no leading digit";
    EXPECT_EQ(info.GetCartridgeKind(3), 5);
    EXPECT_EQ(info.GetCartridgeKind(4), -1);
    EXPECT_EQ(info.m_wInkCode[0], 3);
    EXPECT_EQ(info.m_wInkCode[1], 15);
    EXPECT_EQ(info.m_wInkCode[2], 0) << "missing";
    // Kinds 1, 8 and 12 are one class, all others the second.
    info.ParseNotifyCode(u"03010812");
    // The first argument is the class and the second counts its rows from 0. With kinds 3, 1, 8
    // and 12, class 1 has rows 1, 2 and 3 and class 2 has row 0 alone; a count past the last one
    // gives -1.
    EXPECT_EQ(info.FindCartridgeByKind(1, 0), 1);
    EXPECT_EQ(info.FindCartridgeByKind(1, 2), 3);
    EXPECT_EQ(info.FindCartridgeByKind(1, 3), -1);
    EXPECT_EQ(info.FindCartridgeByKind(2, 0), 0);
    EXPECT_EQ(info.FindCartridgeByKind(2, 1), -1);
    EXPECT_EQ(info.FindCartridgeByKind(2, 4), -1);
    info.ParseInkRemain(u"10203040");
    // The arguments run the other way round from FindCartridgeByKind: first the count, then the
    // class. So (0, 2) is the first row of class 2, row 0 with 0x10, and (1, 2) asks for a second
    // one that does not exist.
    EXPECT_EQ(info.GetInkQuantity(1, 1), 0x30) << "the second of class 1 is row 2";
    EXPECT_EQ(info.GetInkQuantity(0, 2), 0x10);
    EXPECT_EQ(info.GetInkQuantity(1, 2), -1);
    const BYTE bytes[10] = {1, 0, 2, 0, 3, 0, 4, 0, 9, 9};
    // The codes are 16-bit words with the low byte first, and the size is given in bytes. Ten
    // bytes would be five codes; the last has no slot among the four and is left out.
    info.SetInkCodes(bytes, sizeof bytes);
    EXPECT_EQ(info.m_wInkCode[3], 4) << "eight bytes at most";
}

TEST_F(InkOrderInfo, TheRecordNamesTheCartridgesAndTheDriverMayRenameThem) {
    CInkOrderInfo none;
    EXPECT_FALSE(none.ReBuildOrderInfo(m_res, nullptr));
    const InkOrderExpInfo record = Record(4, u"0A");
    EXPECT_FALSE(none.ReBuildOrderInfo(nullptr, &record));

    CInkOrderInfo info = Built(record);
    EXPECT_EQ(info.GetPrinterName(), twtest::kLocal);
    EXPECT_EQ(info.GetModelID(), u"NQ-Q7");
    EXPECT_EQ(info.OrderURL, u"https://shop.example/q7");
    // The codes 3, 5, 4 and 1 pick these names and numbers from the language library. The kinds
    // come from the record's "04030201", which is why row i has kind 4 - i.
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"Голубой", u"NQ-72"}, {u"Желтый", u"NQ-74"}, {u"Пурпурный", u"NQ-73"}, {u"Черный", u"NQ-71"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.m_Rows[i].name, rows[i].first) << i;
        EXPECT_EQ(info.m_Rows[i].number, rows[i].second) << i;
        EXPECT_EQ(info.m_Rows[i].kind, 4 - i) << i;
    }
    std::u16string text;
    // The last argument chooses the column, and 2 is the cartridge number.
    EXPECT_TRUE(info.GetCartridgeText(0, 3, &text, 2));
    EXPECT_EQ(text, u"NQ-71");
    // Rebuilt from other codes, no row keeps a name of the old ones.
    info.m_wInkCode[1] = 1;
    // Slot 1 expects code 5, so code 1 ends the building there. Row 3 was complete after the first
    // build and must now be empty, which shows that old rows do not survive a rebuild.
    info.BuildCartridgeRows(m_res);
    EXPECT_EQ(info.m_Rows[0].name, u"Голубой");
    EXPECT_EQ(info.m_Rows[1].name, u"");
    EXPECT_EQ(info.m_Rows[3].name, u"");
    EXPECT_EQ(info.m_Rows[3].number, u"");

    // The driver renames row 1; its number is its own override or nothing.
    SetOrderString(u"012", u"Желтый XL");
    // The last digit counts the rows from 1. Names are stored under 01 and that digit, cartridge
    // numbers under 11 and that digit, so 012 renames row 1 and 111 gives row 0 its number.
    SetOrderString(u"111", u"Q-1/Q-2");
    SetOrderString(u"011", u"Голубой XL");
    info = Built(record);
    EXPECT_EQ(info.m_Rows[0].name, u"Голубой XL");
    EXPECT_EQ(info.m_Rows[0].number, u"Q-1/Q-2");
    EXPECT_EQ(info.m_Rows[1].name, u"Желтый XL");
    // Once the name comes from the driver the library's NQ-74 is no longer used, and without a
    // value 112 the number stays empty.
    EXPECT_EQ(info.m_Rows[1].number, u"");

    // A code that is not the slot's own ends the rows; the ones after stay empty.
    info = Built(Record(4, u"0A", u"04030201", u"03010401"));
    EXPECT_EQ(info.m_Rows[0].name, u"Голубой XL");
    // Row 1 stays empty although 012 still names it: a driver's name does not make up for a wrong
    // code. Row 2 has the right code but comes after the stop.
    EXPECT_EQ(info.m_Rows[1].name, u"");
    EXPECT_EQ(info.m_Rows[2].name, u"") << "rows after the first failure are not built";
    EXPECT_FALSE(info.GetCartridgeText(0, 2, &text, 1));

    // Empty strings throughout.
    const InkOrderExpInfo empty{nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr};
    // A record of null pointers still builds. Its texts read as empty, and without ink codes no
    // row is filled.
    info = Built(empty);
    EXPECT_FALSE(info.m_bInkRemain);
    EXPECT_EQ(info.m_Rows[0].name, u"");
}

TEST_F(InkOrderInfo, RemindLaterMovesToTheNextThresholdAndCloseSwitchesTheReminderOff) {
    SetOrderString(u"BorderLine", u"25,12,6,1");
    // Types 4, 5 and 6 stand for the first three thresholds, and reminding later stores the one
    // that follows. With 25, 12, 6 and 1, type 4 writes 12, type 5 writes 6 and type 6 writes 1.
    const std::pair<int, DWORD> types[] = {{4, 12}, {5, 6}, {6, 1}};
    for (const auto& [type, next] : types) {
        CInkOrderInfo info = Built(Record(type, u"0A"));
        EXPECT_TRUE(info.ResetOrderLevels()) << type;
        for (LPCWSTR name :
             {u"InkOrderLevel_1", u"InkOrderLevel_2", u"InkOrderLevel_3", u"InkOrderLevel_4"}) {
            EXPECT_EQ(UserDword(name), next) << type;
        }
        EXPECT_EQ(info.GetBorderLine(type), type == 4 ? 25u : type == 5 ? 12u : 6u);
    }
    // No later threshold belongs to these types, so nothing is written and the 1 left by type 6
    // above stays.
    for (const int type : {3, 7, 8}) {
        CInkOrderInfo info = Built(Record(type, u"0A"));
        EXPECT_FALSE(info.ResetOrderLevels()) << type;
        EXPECT_EQ(UserDword(u"InkOrderLevel_1"), 1u);
    }
    // Type 7 stands for the fourth threshold, here 1. Type 3 has none of the four and works with
    // 100.
    EXPECT_EQ(Built(Record(7, u"")).GetBorderLine(7), 1u);
    EXPECT_EQ(Built(Record(3, u"")).GetBorderLine(3), 100u);

    CInkOrderInfo info = Built(Record(4, u"0A"));
    info.SetInkOrderDisable();
    EXPECT_EQ(UserDword(u"InkOrderDisable"), 1u);
    // The pop-up switch: the user's value, else the driver's.
    EXPECT_FALSE(info.GetIoEnablePopup());
    // Written after the object was built and seen all the same, so GetIoEnablePopup does not
    // depend on what the build read.
    ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).SetDword(u"EnablePopup", 1));
    EXPECT_TRUE(info.GetIoEnablePopup());
    // The user's 0 wins over the driver's 1, which is still set.
    info.SetIoEnablePopup(0);
    EXPECT_EQ(UserDword(u"IoEnablePopup"), 0u);
    EXPECT_FALSE(info.GetIoEnablePopup());

    // A printer without a per-user key gets nothing written.
    InkOrderExpInfo stranger = Record(4, u"0A");
    // The build itself succeeds for an unknown printer, as Built checks; it is the storing that
    // reports FALSE.
    stranger.PrinterName = u"Nobody's Printer";
    info = Built(stranger);
    EXPECT_FALSE(info.ResetOrderLevels());
    info.SetInkOrderDisable();
}

TEST_F(InkOrderInfo, TheMainMessageListsTheCartridgesBelowTheThreshold) {
    // One flag for each row: 1 puts the cartridge number after the name, 0 leaves it out. This is
    // why yellow appears without NQ-74 in the longest list below.
    const int numbers[4] = {1, 0, 1, 1};
    // Cyan at 5 %, yellow at 30 %, magenta empty, black unknown.
    CInkOrderInfo info = Built(Record(5, u"051E00"));
    // Chooses the set of texts. It is fixed after the build, so the result does not hang on what
    // the build put there.
    info.m_iShutOffDefOn = 0;
    std::u16string text;
    ASSERT_TRUE(info.GetMainMessage(m_res, numbers, &text));
    // This test sets no BorderLine, so the thresholds are 20, 10, 5 and 0, and type 5 works with
    // 10. Cyan at 5 and magenta at 0 are listed, yellow at 30 is not, and black is left out
    // because the record carries no amount for it.
    const std::u16string list = u"\r\nГолубой NQ-72\r\nПурпурный NQ-73\r\n";
    EXPECT_EQ(text, u"Скоро потребуется заменить картриджи:" + list +
                        u"Чтобы приобрести их, нажмите кнопку «Приобретение чернил Norva». Чтобы увидеть это "
                        u"окно снова, нажмите кнопку «Напомнить позже».");

    // Custom texts of the driver: no printf on them, and the driver's button names.
    SetOrderString(u"Custom_Msg10", u"%d%% %s / %s / %s / %s");
    SetOrderString(u"Custom_BtnWhereToBuy", u"Купить");
    // Built again because the custom texts are read during the build. Each %s is replaced in turn
    // by the list, the buy button and the remind button; the fourth has nothing left and becomes
    // empty, while %d and %% stay as they are.
    info = Built(Record(5, u"051E00"));
    info.m_iShutOffDefOn = 0;
    ASSERT_TRUE(info.GetMainMessage(m_res, numbers, &text));
    EXPECT_EQ(text, u"%d%% " + list + u" / Купить / Напомнить позже / ");

    struct Case {
        int type;
        int shutOff;
        bool module1; // the first message style
        BOOL result;
        std::u16string text;
    };
    const std::u16string buy = u"Купить";
    // The remind button's name comes from the module handed to GetMainMessage. This is the one in
    // style1.dll, while m_res has the longer name seen above.
    const std::u16string remind = u"Позже";
    const std::u16string printer = twtest::kLocal;
    const std::u16string allBelow100 = u"\r\nГолубой NQ-72\r\nЖелтый\r\nПурпурный NQ-73\r\n";
    const std::u16string empty = u"\r\nПурпурный NQ-73\r\n";
    // Type 3 works with 100 and so takes in yellow at 30. Type 7 works with 0 and still lists
    // magenta at 0, so an amount equal to the threshold counts. Square brackets mark style1.dll's
    // texts for a shutOff of 0, angle brackets those for 1, where the buy button comes first.
    // Types 2 and 8 have no message and give FALSE.
    const Case cases[] = {
        {3, 0, false, TRUE, u"Чтобы узнать об оригинальных чернилах Norva, нажмите кнопку «Купить»."},
        {7, 0, false, TRUE,
         u"Замените картриджи:" + empty + u"Чтобы приобрести их, нажмите кнопку «Купить»."},
        {4, 0, true, TRUE, u"[" + list + u"|" + buy + u"|" + printer + u"|" + remind + u"]"},
        {3, 0, true, TRUE, u"[" + buy + u"|" + printer + u"]"},
        {7, 0, true, TRUE, u"[" + empty + u"|" + buy + u"|" + printer + u"]"},
        {4, 1, true, TRUE, u"<" + buy + u"|" + list + u"|" + remind + u">"},
        {3, 1, true, TRUE, u"<" + buy + u"|" + allBelow100 + u">"},
        {7, 1, true, TRUE, u"<" + buy + u"|" + empty + u">"},
        // The language library has no texts of its own for the second meter set.
        {4, 1, false, TRUE, u""},
        {4, 2, false, TRUE, u""},
        {2, 0, false, FALSE, u""},
        {8, 0, false, FALSE, u""},
    };
    // Without the custom text the built-in messages apply again. Custom_BtnWhereToBuy stays set,
    // which is why the cases expect its name.
    CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).DeleteValue(u"Custom_Msg10");
    HMODULE style1 = LoadLibraryW(kStyle1DllW);
    ASSERT_NE(style1, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.shutOff << " " << c.module1);
        HMODULE module = c.module1 ? style1 : m_res;
        // The cartridge names come from m_res in every case; module1 changes just where the
        // message texts are taken from.
        info = Built(Record(c.type, u"051E00"));
        info.m_iShutOffDefOn = c.shutOff;
        // The cases share one text variable, so an empty result after a filled one also shows that
        // the old message is not left standing.
        EXPECT_EQ(info.GetMainMessage(module, numbers, &text), c.result);
        EXPECT_EQ(text, c.text);
    }
    FreeLibrary(style1);
}

// The driver's own texts are read whole, however long a driver makes them, up to a length no
// window shows; beyond it the built-in text stands.
TEST_F(InkOrderInfo, TheDriversLongTextsAreReadWhole) {
    // Each text its own, longer than a path.
    auto text = [](const char16_t* name) { return std::u16string(name) + u": " + std::u16string(400, u'ж'); };
    const char16_t* names[] = {u"Custom_BtnWhereToBuy",
                               u"Custom_BtnRemindMeLater",
                               u"Custom_BtnCancel",
                               u"Custom_MsgMenu",
                               u"Custom_Msg20",
                               u"Custom_Msg10",
                               u"Custom_Msg05",
                               u"Custom_Msg00",
                               u"011",
                               u"111",
                               u"014",
                               u"114"};
    // Each value begins with its own name, so a text read from the wrong entry shows as a
    // mismatch. The 400 characters after it take the text well past MAX_PATH, which is 260.
    for (const char16_t* name : names) {
        SetOrderString(name, text(name).c_str());
    }
    CInkOrderInfo info = Built(Record(4, u"0A0A0A0A"));
    EXPECT_EQ(info.GetBtnWhereToBuy(), text(u"Custom_BtnWhereToBuy"));
    EXPECT_EQ(info.GetBtnRemindMeLater(), text(u"Custom_BtnRemindMeLater"));
    EXPECT_EQ(info.GetBtnCancel(), text(u"Custom_BtnCancel"));
    EXPECT_EQ(info.MsgMenu, text(u"Custom_MsgMenu"));
    EXPECT_EQ(info.Msg20, text(u"Custom_Msg20"));
    EXPECT_EQ(info.Msg10, text(u"Custom_Msg10"));
    EXPECT_EQ(info.Msg05, text(u"Custom_Msg05"));
    EXPECT_EQ(info.Msg00, text(u"Custom_Msg00"));
    EXPECT_EQ(info.m_Rows[0].name, text(u"011"));
    EXPECT_EQ(info.m_Rows[0].number, text(u"111"));
    EXPECT_EQ(info.m_Rows[3].name, text(u"014"));
    EXPECT_EQ(info.m_Rows[3].number, text(u"114"));
    // The status window's where-to-buy button reads its name the same way.
    EXPECT_EQ(CInkOrder::GetCustomBtnWhereToBuy(kDriver), text(u"Custom_BtnWhereToBuy"));

    // A text of 32767 characters is still read; one longer reads as none.
    const std::u16string longest(32767, u'x');
    SetOrderString(u"Custom_BtnWhereToBuy", longest.c_str());
    // One character over the limit. A custom message that is too long reads as empty, and a
    // cartridge name that is too long counts as no override.
    SetOrderString(u"Custom_Msg20", (longest + u'x').c_str());
    SetOrderString(u"011", (longest + u'x').c_str());
    info = Built(Record(4, u"0A0A0A0A"));
    EXPECT_EQ(info.GetBtnWhereToBuy(), longest);
    EXPECT_EQ(info.Msg20, u"");
    EXPECT_EQ(info.m_Rows[0].name, u"Голубой") << "the language library's name";
    // The number falls back to the library along with the name, although 111 is still set: the
    // driver's number is used just where the driver's name is.
    EXPECT_EQ(info.m_Rows[0].number, u"NQ-72");
}

} // namespace
