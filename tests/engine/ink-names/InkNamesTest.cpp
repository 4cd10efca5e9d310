// Cartridge names of the sample model: colour names from the language resource library and
// type texts from the driver data file that the spooler names for the printer.
#include <gtest/gtest.h>

#include <string>

#include "engine/CPrnInkInfoEx.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/module.h"

namespace {

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";
constexpr char16_t kResources[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";

class InkNames : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest still runs TearDown after a skip or a fatal failure here, which is why
        // TearDown checks `resources` for null.
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage(kDrivers + "\\NQQ7DATA.INI");
        root.CopyFromStage(kDrivers + "\\IKWRES01.DLL");
        AddPrinter(kPrinter, u"NQQ7DATA.INI");
        resources = LoadLibraryW(kResources);
        ASSERT_NE(resources, nullptr);
    }
    void TearDown() override {
        if (resources != nullptr) {
            FreeLibrary(resources);
        }
    }

    // A printer of its own driver, whose data file is `dataFile` in the driver folder.
    static void AddPrinter(const std::u16string& name, const std::u16string& dataFile) {
        ikw::spooler::DriverSpec driver;
        driver.name = name;
        driver.driverFile = u"NQQ7GR.DLL";
        driver.dataFile = dataFile;
        // The driver is registered before the printer that refers to it by name. A failing ASSERT
        // in this helper leaves the helper, not the calling test, which runs on with the failure
        // recorded.
        ASSERT_EQ(ikw::spooler::AddDriver(driver), 0);
        ikw::spooler::PrinterSpec printer;
        printer.name = name;
        printer.driver = name;
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    }
    // A printer whose data file holds only these "InkInfo" lines.
    void AddPrinterWithInkInfo(const std::u16string& name, const std::string& inkInfo) {
        // The file name is the first four bytes of the printer's name, so "Split printer" gets
        // Spli.INI. Names that begin with the same four bytes would overwrite each other's file.
        const std::string file = ikw::ToUtf8(name).substr(0, 4) + ".INI";
        root.WriteFile(kDrivers + "\\" + file, "[InkInfo]\r\n" + inkInfo);
        AddPrinter(name, ikw::FromUtf8(file));
    }

    ikw::testing::TestRoot root;
    HMODULE resources = nullptr;
};

// Puts the codes into slots 0, 1, 2 and so on, and sets the count to match. There is no bounds
// check, so the list must not be longer than the record's array.
StatusBuff WithInkCodes(std::initializer_list<WORD> codes) {
    StatusBuff status;
    int i = 0;
    for (const WORD code : codes) {
        status.wInkCode[i++] = code;
    }
    status.bInkCodeCount = static_cast<BYTE>(codes.size());
    return status;
}

TEST_F(InkNames, EachSlotOfTheSampleModelHasItsNames) {
    // The sample model's slot order is cyan, yellow, magenta, black, with ink codes 3, 5, 4, 1.
    // The codes do not follow the slot numbers, so mixing up the two shows at once.
    const struct {
        int slot;
        WORD inkCode;
        const char16_t* withColon;
        const char16_t* plain;
        const char16_t* type;
    } slots[] = {
        {0, 3, u"Голубой:NQ-72", u"Голубой", u"NQ-72"},
        {1, 5, u"Желтый:NQ-74", u"Желтый", u"NQ-74"},
        {2, 4, u"Пурпурный:NQ-73", u"Пурпурный", u"NQ-73"},
        {3, 1, u"Черный:NQ-71", u"Черный", u"NQ-71"},
    };
    CPrnInkInfoEx info(kPrinter, resources);
    const StatusBuff status = WithInkCodes({3, 5, 4, 1});
    for (const auto& s : slots) {
        std::u16string text;
        std::u16string name;
        std::u16string type;
        EXPECT_EQ(info.GetStatusInkName(status, s.slot, &text), 1);
        EXPECT_EQ(text, s.withColon);
        // Cleared so that the answer of the call before cannot pass for this one's; `type` is
        // cleared below for the same reason.
        text.clear();
        EXPECT_EQ(info.GetSlotInkName(s.slot, &text), 1);
        EXPECT_EQ(text, s.withColon);
        EXPECT_EQ(info.GetInkNameAndType(s.inkCode, s.slot, &name, &type), 1);
        EXPECT_EQ(name, s.plain);
        EXPECT_EQ(type, s.type);
        type.clear();
        EXPECT_EQ(info.GetInkTypeVertical(s.inkCode, s.slot, &type), 1);
        EXPECT_EQ(type, s.type);
    }
    WORD codes[4] = {};
    ASSERT_EQ(GetStatusInkCodes(codes, sizeof(codes)), 1);
    for (const auto& s : slots) {
        EXPECT_EQ(codes[s.slot], s.inkCode);
    }
}

TEST_F(InkNames, ASlotWithAnotherInkOrOutsideTheTableHasNoName) {
    CPrnInkInfoEx info(kPrinter, resources);
    std::u16string text = u"untouched";
    std::u16string type = u"untouched";
    // The printer reports yellow's code in the cyan position.
    EXPECT_EQ(info.GetStatusInkName(WithInkCodes({5, 3, 4, 1}), 0, &text), 0);
    // Slot 1 expects code 5 and finds it, so this call succeeds and writes `text`, which the loop
    // below therefore sets back first.
    EXPECT_EQ(info.GetStatusInkName(WithInkCodes({3, 5, 4, 1}), 1, &text), 1);
    // Slots past the four, past the record's ten codes, and negative ones.
    StatusBuff full = WithInkCodes({3, 5, 4, 1, 3, 5, 4, 1, 3, 5});
    // The record has codes in positions 4 and 9, but the model has four slots, so a filled
    // position alone does not give a name. From 10 on the slot lies outside the record as well.
    for (const int slot : {-1, 4, 9, 10, 1000, -1000}) {
        text = u"untouched";
        EXPECT_EQ(info.GetStatusInkName(full, slot, &text), 0) << slot;
        EXPECT_EQ(info.GetSlotInkName(slot, &text), 0) << slot;
        EXPECT_EQ(info.GetInkTypeVertical(3, slot, &type), 0) << slot;
        EXPECT_EQ(text, u"untouched");
        EXPECT_EQ(info.GetInkColorCode(slot), 0) << slot;
    }
    // The ink code must be the slot's own.
    EXPECT_EQ(info.GetInkTypeVertical(3, 1, &type), 0);
    std::u16string name = u"untouched";
    EXPECT_EQ(info.GetInkNameAndType(1, 0, &name, &type), 0);
    EXPECT_EQ(name, u"untouched");
    // `type` was set once at the top and never reset, so this covers the failed calls in the loop
    // too.
    EXPECT_EQ(type, u"untouched");
    // Returns 1 even for a code and slot that do not exist and leaves the name as it was, so its
    // result does not tell whether a name was found.
    EXPECT_EQ(info.GetInkNameAndTypeStub(99, 99, &name, &type), 1);
    EXPECT_EQ(name, u"untouched");
}

TEST_F(InkNames, SlotsAgreeWithTheStatusInkSlotTable) {
    // The meter colour of each slot is the one the status interpretation gives its ink code.
    WORD codes[4] = {};
    ASSERT_EQ(GetStatusInkCodes(codes, sizeof(codes)), 1);
    CPrnInkInfoEx info(kPrinter, resources);
    for (int slot = 0; slot < 4; ++slot) {
        // Checked apart from the comparison below, because two zeros would agree without showing
        // that either side knows the ink.
        EXPECT_NE(info.GetInkColorCode(slot), 0) << slot;
        EXPECT_EQ(info.GetInkColorCode(slot), InkCodeToColorCode(codes[slot])) << slot;
    }
}

// The size is in bytes: four WORDs need 8, so 7 is refused and the array keeps its 9s. A null
// array is refused even with a sufficient size.
TEST_F(InkNames, TheInkCodesNeedRoomForFourCodes) {
    WORD codes[4] = {9, 9, 9, 9};
    EXPECT_EQ(GetStatusInkCodes(nullptr, 8), 0);
    EXPECT_EQ(GetStatusInkCodes(codes, 7), 0);
    EXPECT_EQ(codes[0], 9);
}

TEST_F(InkNames, TheTypeTextIsSplitAtEachSlashWhileItFits) {
    // Each slash turns into a line break of two characters, so a text grows by one for every
    // slash: "NQ-72/NQ-72XL" goes from 13 to 14. Here 125 letters and a slash become 127
    // characters, and 126 letters and a slash become 128.
    const std::string fits(125, 'A');
    const std::string tooLong(126, 'A');
    AddPrinterWithInkInfo(u"Split printer", "CY=NQ-72/NQ-72XL\r\nYE=NQ-74/\r\nMA=/NQ-73/X/\r\nBK=" + fits +
                                                "/\r\nLC=" + tooLong + "/\r\n");
    CPrnInkInfo info(resources);
    const struct {
        int kind;
        BOOL ok;
        std::u16string vertical;
    } cases[] = {
        {CARDRIDGE_CY, TRUE, u"NQ-72\r\nNQ-72XL"},
        {CARDRIDGE_YE, TRUE, u"NQ-74\r\n"},
        {CARDRIDGE_MA, TRUE, u"\r\nNQ-73\r\nX\r\n"},
        {CARDRIDGE_BK, TRUE, ikw::FromUtf8(fits) + u"\r\n"}, // 127 characters
        {CARDRIDGE_LC, FALSE, u""},                          // 128 would not fit
        {CARDRIDGE_LM, FALSE, u""},                          // no key
    };
    for (const auto& c : cases) {
        // Zeroed for each case, so a failed call that writes nothing reads back as an empty
        // string.
        WCHAR out[PRNINK_TEXT_CHARS] = {};
        EXPECT_EQ(info.GetVifInkInfoVertical(u"Split printer", c.kind, out), c.ok) << c.kind;
        EXPECT_EQ(std::u16string(out), c.vertical) << c.kind;
    }
    // The same split reached through a slot: slot 0 with ink code 3 reads the CY line.
    CPrnInkInfoEx ex(u"Split printer", resources);
    std::u16string type;
    ASSERT_EQ(ex.GetInkTypeVertical(3, 0, &type), 1);
    EXPECT_EQ(type, u"NQ-72\r\nNQ-72XL");
}

TEST_F(InkNames, TheJoinedTextLastsUntilTheNextJoin) {
    CPrnInkInfo info(resources);
    // The returned pointer refers to text the object keeps and the next successful join replaces,
    // so a caller that needs it longer must copy it.
    const LPCWSTR first = info.GetCardridgeTypeNum(kPrinter, 4150, CARDRIDGE_CY);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), u"Голубой:NQ-72");
    // Failed joins leave the last text as it is: no key, no string, a kind without a key.
    EXPECT_EQ(info.GetCardridgeTypeNum(kPrinter, 4150, CARDRIDGE_LC), nullptr);
    EXPECT_EQ(info.GetCardridgeTypeNum(kPrinter, 4999, CARDRIDGE_CY), nullptr);
    EXPECT_EQ(info.GetCardridgeTypeNum(kPrinter, 4150, CARDRIDGE_NUM), nullptr);
    EXPECT_EQ(info.GetCardridgeTypeNum(kPrinter, 4150, -1), nullptr);
    EXPECT_EQ(std::u16string(first), u"Голубой:NQ-72");
    // A join that works replaces it.
    const LPCWSTR second = info.GetCardridgeTypeNum(kPrinter, 31403, CARDRIDGE_BK);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::u16string(second), u"ЧерныйNQ-71");
}

TEST_F(InkNames, ThePrinterDecidesTheDataFileOnceForTheObjectsLife) {
    AddPrinterWithInkInfo(u"Other printer", "CY=OT-1\r\n");
    // One object serves the whole test, because the data file it has found is remembered in the
    // object.
    CPrnInkInfo unknown(resources);
    EXPECT_EQ(unknown.GetCardridgeTypeNum(u"No such printer", 4150, CARDRIDGE_CY), nullptr);
    EXPECT_EQ(unknown.GetCardridgeTypeNum(u"", 4150, CARDRIDGE_CY), nullptr);
    EXPECT_EQ(unknown.GetCardridgeTypeNum(nullptr, 4150, CARDRIDGE_CY), nullptr);
    // A failed look-up keeps nothing: the next printer's file is taken.
    const LPCWSTR other = unknown.GetCardridgeTypeNum(u"Other printer", 4150, CARDRIDGE_CY);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(std::u16string(other), u"Голубой:OT-1");
    // Once found, the file stays whatever printer is named later.
    const LPCWSTR again = unknown.GetCardridgeTypeNum(kPrinter, 4150, CARDRIDGE_CY);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::u16string(again), u"Голубой:OT-1");
    WCHAR type[PRNINK_TEXT_CHARS] = {};
    // This call shares the remembered file with GetCardridgeTypeNum and so also answers from the
    // other printer's data.
    EXPECT_TRUE(unknown.GetCardridgeType(kPrinter, CARDRIDGE_CY, type));
    EXPECT_EQ(std::u16string(type), u"OT-1");
}

TEST_F(InkNames, WithoutAModuleTheNamesComeFromTheContextsResourceLibrary) {
    CMonitorContext* context = GetMonitorContext();
    // The context is reached through a global function and outlives this test, so its own library
    // is put back at the end. The checks in between are EXPECTs, which do not leave the test when
    // they fail, so that line is still reached.
    const HINSTANCE saved = context->GetResourceInstance();
    context->SetResourceInstance(resources);
    CPrnInkInfoEx info(kPrinter, nullptr);
    std::u16string text;
    EXPECT_EQ(info.GetSlotInkName(2, &text), 1);
    EXPECT_EQ(text, u"Пурпурный:NQ-73");
    // A module without the strings gives no name.
    context->SetResourceInstance(nullptr);
    // The same object named slot 2 a moment ago, so the context's library is looked up at each
    // call and not kept from construction.
    EXPECT_EQ(info.GetSlotInkName(2, &text), 0);
    context->SetResourceInstance(saved);
}

} // namespace
