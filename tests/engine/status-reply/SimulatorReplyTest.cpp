// The simulated printer's replies, for the states of a scenario, parsed back into what the
// scenario says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/CStatusInfo.h"
#include "printersim/Replies.h"
#include "printersim/Simulator.h"
#include "testing/TestRoot.h"

namespace {

// The second printer carries the awkward values: special levels, a level over 100, a job name over
// 32 characters and 24 extension bytes where 20 are kept. The third uses 4-byte ink entries and
// the code 4864, which needs 16 bits.
constexpr char kScenario[] = R"({
  "printers": [
    {"name": "plain", "state": 4, "error": null},
    {"name": "busy", "state": 3, "error": 5, "warnings": [16, 17, 32],
     "inks": [{"code": 1, "color": 0, "level": 12}, {"code": 3, "color": 1, "level": "n"},
              {"code": 4, "color": 2, "level": "w"}, {"code": 5, "color": 3, "level": 150}],
     "cancel": true, "job": {"id": 305419896, "kind": 1, "name": "A job name longer than thirty-two characters"},
     "rc_code": "0A0B0C0D0E", "logo": "0001", "ext": "0102030405060708090A0B0C0D0E0F101112131415161718",
     "rc_byte": 126, "short_status": 58},
    {"name": "long-entries", "state": 0, "error": 0, "ink_entry_size": 4,
     "inks": [{"code": 1, "color": 0, "level": 100, "extra": 9}, {"code": 4864, "color": 1, "level": "i", "extra": 7}],
     "short_status": 0}
  ]
})";

StatusBuff Convert(const std::string& reply, int* result) {
    StatusBuff b;
    // The record is zeroed first, as ConvertStatusInfo is handed a cleared buffer by its callers
    // here.
    std::memset(static_cast<void*>(&b), 0, sizeof(b));
    *result = CStatusInfo::ConvertStatusInfo(&b, reply.data(), static_cast<int>(reply.size()));
    return b;
}

// Gives the stored level for a scenario ink. The marks map to values above 100, with 'r' and 'w'
// sharing 0xFE, so they cannot be mixed up with a percentage; a plain level is capped, 150
// becoming 100.
BYTE ExpectedLevel(const printersim::Ink& ink) {
    switch (ink.special) {
    case 'n':
        return 0xFF;
    case 'r':
    case 'w':
        return 0xFE;
    case 'i':
        return 0xFD;
    default:
        return ink.level > 100 ? 100 : ink.level;
    }
}

TEST(SimulatorReplies, ParseToTheScenarioState) {
    ikw::testing::TestRoot root;
    printersim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(printersim::ParseScenario(kScenario, scenario, error)) << error;
    ASSERT_EQ(scenario.printers.size(), 3u);
    for (const printersim::PrinterConfig& printer : scenario.printers) {
        const printersim::PrinterState& s = printer.state;
        SCOPED_TRACE(s.name);
        int coded = 0;
        int text = 0;
        const StatusBuff c = Convert(printersim::CodedStatusReply(s), &coded);
        const StatusBuff t = Convert(printersim::TextStatusReply(s), &text);
        ASSERT_EQ(coded, 1);
        ASSERT_EQ(text, 1);
        // Both forms describe the same state, so these shared fields must come out the same
        // whichever form was parsed.
        for (const StatusBuff* b : {&c, &t}) {
            EXPECT_EQ(b->bStatus, s.state);
            // A negative error is one the scenario leaves null; the field then keeps its initial
            // 0xFF.
            EXPECT_EQ(b->bError, s.error < 0 ? 0xFF : s.error);
            ASSERT_EQ(b->bInkCount, s.inks.size());
            for (size_t i = 0; i < s.inks.size(); ++i) {
                EXPECT_EQ(b->bInkLevel[i], ExpectedLevel(s.inks[i])) << i;
            }
            ASSERT_EQ(b->bWarningCount, s.warnings.size());
            for (size_t i = 0; i < s.warnings.size(); ++i) {
                EXPECT_EQ(b->bWarning[i], s.warnings[i]);
            }
            EXPECT_EQ(b->dwCancelRequest, s.cancelRequest ? 1u : 0u);
        }
        // The coded form's own fields.
        ASSERT_EQ(c.bInkCodeCount, s.inks.size());
        for (size_t i = 0; i < s.inks.size(); ++i) {
            // A 16-bit code does not fit the coded form; the reader names the ink by its colour.
            constexpr WORD kCodeOfColour[] = {1, 3, 4, 5};
            // 4864 is 0x1300 and so above 0xFF; with colour 1 the expected code is
            // kCodeOfColour[1], which is 3.
            const WORD code = s.inks[i].code > 0xFF ? kCodeOfColour[s.inks[i].color] : s.inks[i].code;
            EXPECT_EQ(c.wInkCode[i], code) << i;
            EXPECT_EQ(c.wInkColor[i], s.inks[i].color) << i;
            // Only 4-byte entries carry the extra byte; with shorter ones the field stays at 0xFF.
            EXPECT_EQ(c.bInkExtra[i], s.inkEntrySize == 4 ? s.inks[i].extra : 0xFF) << i;
        }
        EXPECT_EQ(c.dwJobId, s.job.active ? s.job.id : 0u);
        EXPECT_EQ(std::string(c.szJobName), s.job.name.substr(0, 32));
        // The count tells how many bytes were sent, 24 for the second printer, while the array
        // holds the first 20. Code that uses dwExtCount as a loop bound must therefore limit it,
        // as the loop below does.
        EXPECT_EQ(c.dwExtCount, s.ext.size());
        for (size_t i = 0; i < s.ext.size() && i < 20; ++i) {
            EXPECT_EQ(c.bExtData[i], s.ext[i]);
        }
        DWORD rc = s.rcCode.empty() ? 0xFFFFFFFF : 0;
        for (BYTE byte : s.rcCode) {
            // Shifting through 32 bits drops the oldest bytes, so 0A 0B 0C 0D 0E leaves
            // 0x0B0C0D0E, the last four.
            rc = (rc << 8) | byte;
        }
        EXPECT_EQ(c.dwRCCode, rc);
        EXPECT_EQ(c.dwLogoResult, s.logo.empty() ? 0xFFFFFFFFu : 0x0001u);
        // The text form's own fields.
        EXPECT_EQ(t.bRC, s.rcByte < 0 ? 0xFF : s.rcByte);
        ASSERT_EQ(t.bInkCodeCount, s.inks.size());
        for (size_t i = 0; i < s.inks.size(); ++i) {
            // The text form writes ink codes with four hex digits, so 4864 survives here
            // unchanged, unlike in the coded form.
            EXPECT_EQ(t.wInkCode[i], s.inks[i].code) << i;
        }

        // The short reply has its own parser and carries just the status number.
        const std::string shortReply = printersim::ShortStatusReply(s);
        int statusNo = -1;
        EXPECT_EQ(
            CStatusInfo::ConvertHbmStatus(&statusNo, shortReply.data(), static_cast<int>(shortReply.size())),
            1);
        EXPECT_EQ(statusNo, s.shortStatusNo);
    }
}

} // namespace
