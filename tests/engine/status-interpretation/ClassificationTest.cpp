// Replies of the simulated printer classified into status numbers, and the per-ink condition
// bits, in both reply forms.
#include <gtest/gtest.h>

#include <string>

#include "StatusHelpers.h"
#include "engine/CStatusInfo.h"
#include "testing/TestRoot.h"

namespace {

// Puts a simulated printer into a state with control lines, parses the reply it gives and checks
// the status number or the condition bits that come out. Each of these cases runs through the
// coded and the text form, so both must lead to one expected value. The helpers build a new
// simulated printer for every reply, so nothing carries over between cases. The other tests fill a
// record by hand or call the lookup functions directly, and one checks that the status tables
// agree with each other.
struct ClassCase {
    const char* what;
    const char* controls;
    int expected;
    int inkColorNum = 4;
    const char* fields = "";
};

// Ten entries give the printer slots 0 to 9, so a control line such as "ink 9 level 0" has an ink
// to act on. Codes 1, 3, 4 and 5 repeat, so only the position tells two inks of one colour apart.
constexpr char kTenInks[] =
    R"("inks": [{"code": 1, "color": 0, "level": 50}, {"code": 3, "color": 1, "level": 50},
    {"code": 4, "color": 2, "level": 50}, {"code": 5, "color": 3, "level": 50}, {"code": 1, "color": 0, "level": 50},
    {"code": 3, "color": 1, "level": 50}, {"code": 4, "color": 2, "level": 50}, {"code": 5, "color": 3, "level": 50},
    {"code": 1, "color": 0, "level": 50}, {"code": 3, "color": 1, "level": 50}])";

// The high four bits of a warning are its class; for ink low the low four are the slot, so 18
// (0x12) is slot 2. The highest class decides alone: of 19 and 48, 48 (0x30) wins, and as it names
// no status the state's own 1 stands instead of 20. Ink levels beside error 5 count only for slots
// below both the ink count and 8.
const ClassCase kCases[] = {
    {"ready", "state 4", 1},
    {"ink low beats ready", "state 4; warn 18", 20},
    {"service call beats ink low", "state 4; warn 18 32", 32},
    {"second ink-low warning names no status", "state 4; warn 48", 1},
    {"class 3 wins over class 1", "state 4; warn 19 48", 1},
    {"class 4 wins over class 3 and 1", "state 3; warn 19 64 48", 11},
    {"slot 7 ink low has no row", "state 4; warn 23", 1},
    {"printing with ink low", "state 3; warn 19", 20},
    {"no error field, no warnings", "error none; state 0", 21},
    {"no error field with a warning", "error none; state 0; warn 16", 9},
    {"general error", "error 0", 14},
    {"busy error", "error 1", 18},
    {"paper jam", "paper-jam", 6},
    {"paper out", "paper-out", 5},
    {"service error", "error 16", 31},
    {"double feed", "error 18", 30},
    {"unknown error code", "error 99", 9},
    {"cartridge missing", "error 5; ink 1 level n", 25},
    {"cartridge to replace", "error 5; ink 1 level r", 60},
    {"wrong cartridge counts as to replace", "error 5; ink 2 level w", 60},
    {"cartridge empty", "error 5; ink 1 level 0", 2},
    {"other kind", "error 5; ink 0 level i", 61},
    {"missing wins over empty", "error 5; ink 0 level 0; ink 3 level n", 25},
    {"ink error without a special level", "error 5", 9},
    {"installing", "state 8", 19},
    {"shutting down", "state 10", 58},
    {"nozzle check", "state 1", 17},
    {"busy", "state 2", 11},
    {"printing", "state 3", 11},
    {"cleaning", "state 7", 10},
    {"unknown state", "state 5", 21},
    {"slot beyond the model's inks", "error 5; ink 3 level 0", 9, 3},
    {"slot 9 of ten adds nothing", "error 5; ink 9 level 0", 9, 10, kTenInks},
    {"slot 8 of ten adds nothing", "error 5; ink 8 level n", 9, 10, kTenInks},
    {"slot 7 of ten counts", "error 5; ink 7 level n", 25, 10, kTenInks},
    {"unbounded ink count", "error 5; ink 9 level 0", 9, 100000, kTenInks},
    {"negative ink count", "error 5; ink 0 level 0", 9, -5},
};

TEST(Classification, SimulatorStatesGiveTheirStatusNumbers) {
    ikw::testing::TestRoot root;
    for (const ClassCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const StatusBuff coded = sttest::Parse(sttest::CodedReply(c.controls, c.fields));
        const StatusBuff text = sttest::Parse(sttest::TextReply(c.controls, c.fields));
        EXPECT_EQ(CStatusInfo::GetStatusNo(&coded, c.inkColorNum), c.expected) << "coded";
        EXPECT_EQ(CStatusInfo::GetStatusNo(&text, c.inkColorNum), c.expected) << "text";
    }
}

TEST(Classification, NoRecordNoStatus) {
    // A missing record gives 0, which differs from the 9 and 21 given for a record whose error or
    // state is unknown.
    EXPECT_EQ(CStatusInfo::GetStatusNo(nullptr, 4), 0);
}

TEST(Classification, AWarningCountBeyondTheArrayReadsOnlyTheArray) {
    StatusBuff buff;
    buff.bStatus = 4;
    buff.bWarningCount = 200;
    // With every element set to 0x40 the priority warning is the same whichever element is read.
    // Class 4 names no status, so state 4 still gives 1, and it sets no condition bit.
    for (BYTE& w : buff.bWarning) {
        w = 0x40;
    }
    EXPECT_EQ(CStatusInfo::GetPriorityWarning(&buff), 0x40);
    EXPECT_EQ(CStatusInfo::GetStatusNo(&buff, 4), 1);
    EXPECT_EQ(CStatusInfo::GetWarningConditionBits(&buff), 0u);
}

// The two expected words are separate: ink levels fill the error word and warnings fill the
// warning word. Each slot owns four bits, so a word has room for eight slots.
struct BitsCase {
    const char* what;
    const char* controls;
    int inkColorNum;
    DWORD error;
    DWORD warning;
};

// Within a slot's four bits, empty is 1, to replace 2, missing 4 and another kind 8. A warning of
// class 1 sets 1 and one of class 3 sets 2, shifted by four times the slot: 51 is 0x33, slot 3,
// hence 0x2000.
const BitsCase kBits[] = {
    {"nothing special", "state 4", 4, 0, 0},
    {"one nibble per slot", "ink 0 level 0; ink 1 level r; ink 2 level n; ink 3 level i", 4, 0x8421, 0},
    {"wrong is to replace", "ink 2 level w", 4, 0x200, 0},
    {"first and second ink-low warnings", "warn 16 49 51 55", 4, 0, 0x20002021},
    {"warnings of every slot, other codes add nothing", "warn 23 32 64 255", 4, 0, 0x10000000},
    {"levels past the model's count add nothing", "ink 0 level 0; ink 3 level 0", 2, 0x1, 0},
    {"the warning bits do not depend on the count", "warn 19", 0, 0, 0x1000},
};

TEST(Classification, ConditionBitsOfLevelsAndWarnings) {
    for (const BitsCase& c : kBits) {
        SCOPED_TRACE(c.what);
        for (const std::string& reply : {sttest::CodedReply(c.controls), sttest::TextReply(c.controls)}) {
            StatusBuff buff = sttest::Parse(reply);
            CStatusInfo::SetConditionBits(&buff, c.inkColorNum);
            EXPECT_EQ(buff.dwErrorCondition, c.error);
            EXPECT_EQ(buff.dwWarningCondition, c.warning);
        }
    }
}

TEST(Classification, EveryStatusTheCodeTableGivesHasItsRowAndDisplayType) {
    for (const StatusCodeRow& code : g_StatusCodeTable) {
        const int row = CStatusInfo::SearchStatusInfo(1, code.wStatusNo);
        // This has to stop the test, because the row is used as an index into the table below and
        // a failed search gives -1.
        ASSERT_GE(row, 0) << code.wStatusNo;
        bool found = false;
        for (const DispTypeRow& disp : g_DispTypeTable) {
            found = found || (disp.DispType != 0 && disp.DispType == g_StatusInfoTable[row].DispType);
        }
        EXPECT_TRUE(found) << code.wStatusNo;
    }
    // Status 1000 does have a row, but under another kind, so the search must match the kind as
    // well as the number.
    EXPECT_EQ(CStatusInfo::SearchStatusInfo(1, 1000), -1);
    EXPECT_EQ(CStatusInfo::SearchStatusInfo(3, -1), -1);
}

TEST(Classification, NotificationItemsAndMeterColours) {
    const int expected[][2] = {{12, 1001}, {11, 1002}, {9, 1003}, {501, 1004}, {0, 0}, {0, 0}};
    for (int n = 0; n < 6; ++n) {
        // Starting from -7 shows that an index past the last item writes 0 to the id instead of
        // leaving it alone.
        int id = -7;
        EXPECT_EQ(GetNotifyItem(n, &id), expected[n][0]) << n;
        EXPECT_EQ(id, expected[n][1]) << n;
        EXPECT_EQ(GetFixedNotifyNo(n), 0);
    }
    EXPECT_EQ(GetNotifyItem(-1, nullptr), 0);
    const int colours[][2] = {{3, 2}, {5, 4}, {4, 3}, {1, 1}, {0, 0}, {2, 0}, {0xFF, 0}};
    for (const auto& c : colours) {
        EXPECT_EQ(InkCodeToColorCode(c[0]), c[1]) << c[0];
    }
}

} // namespace
