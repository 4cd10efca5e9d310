// The "@BDC PS" chip replies, the profile's cartridge entries and the logo flag evaluation.
#include <string>
#include <vector>

#include "CartridgeInfoTest.h"
#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"
#include "windows/CInkInfoDlg.h"
#include "windows/ChipReply.h"

namespace {

using cartinfo::CartridgeInfoTest;

// Feeds hand-written reply bytes, profile entries and flag words to the parsing helpers behind the
// cartridge dialog and checks the exact values they store. Most tests are tables of cases run
// through one call, with outputs preset to values the call could not produce, so that an untouched
// output shows. One test takes its replies from the simulated printer over an opened command
// channel. Refusals are checked by return value and, where tracing was switched on first, by the
// text in the log.
const std::string kHeader = "@BDC PS\r\n";

// Passes the string's own size as the length, so control bytes inside a reply count as data and
// nothing relies on a terminating zero.
int Analyze(const std::string& reply, InkChipInfo* records, int index = 0) {
    return CInkInfoDlg::AnalyzeInfomationData(reply.data(), static_cast<int>(reply.size()), records, index);
}

class ChipReply : public CartridgeInfoTest {};

// Fields the reply leaves out are expected to read 0xFF or 0xFFFF, which is how unknown is told
// from a real zero.
TEST_F(ChipReply, InformationFormFillsTheRecord) {
    struct Case {
        const char* name;
        std::string reply;
        int version, year, month, ic1, ic2, ik1, ik2;
        std::u16string log;
    };
    // Hex is converted byte by byte, and a bad digit ends only its own byte. A bad second digit
    // keeps the first, so "1G" gives 0x10, while a bad first digit leaves the byte at 0xFF. "0GG0"
    // therefore gives 0x00 and 0xFF, together 0x00FF. A repeated LOG with no text clears the
    // earlier one.
    const Case cases[] = {
        {"all fields", kHeader + "II:01;PDY:0A;PDM:05;IC1:1A2B;IC2:0003;LOG:ACME;\x0C", 1, 10, 5, 0x1A2B, 3,
         0xFF, 0xFF, u"ACME"},
        {"lower case, 0xFF end", kHeader + "ii:02;pdy:0a;pdm:0C;ic1:00ff;ik1:07;ik2:08;log:x y;\xFF", 2, 10,
         12, 0xFF, 0xFFFF, 7, 8, u"x y"},
        {"unknown field skipped", kHeader + "II:01;XX:12;PDY:13;\x0C", 1, 0x13, 0xFF, 0xFFFF, 0xFFFF, 0xFF,
         0xFF, u""},
        {"last repeat wins", kHeader + "II:01;PDY:01;LOG:A;PDY:02;LOG:;\x0C", 1, 2, 0xFF, 0xFFFF, 0xFFFF,
         0xFF, 0xFF, u""},
        {"bad digits stop the conversion", kHeader + "II:0G;PDY:G1;PDM:1G;IC1:0GG0;\x0C", 0, 0xFF, 0x10,
         0x00FF, 0xFFFF, 0xFF, 0xFF, u""},
        {"bytes of the vendor text kept", kHeader + "II:01;LOG:\xC0\x01;\x0C", 1, 0xFF, 0xFF, 0xFFFF, 0xFFFF,
         0xFF, 0xFF, u"\u00C0\u0001"},
    };
    for (const Case& c : cases) {
        // A new array for each case keeps values of the previous reply from standing in for fields
        // this one omits.
        InkChipInfo records[4];
        records[1].PDY = 0x55;
        ASSERT_EQ(Analyze(c.reply, records, 2), 1) << c.name;
        const InkChipInfo& r = records[2];
        EXPECT_EQ(r.FormatVersion, c.version) << c.name;
        EXPECT_EQ(r.PDY, c.year) << c.name;
        EXPECT_EQ(r.PDM, c.month) << c.name;
        EXPECT_EQ(r.IC1, c.ic1) << c.name;
        EXPECT_EQ(r.IC2, c.ic2) << c.name;
        EXPECT_EQ(r.IK1, c.ik1) << c.name;
        EXPECT_EQ(r.IK2, c.ik2) << c.name;
        EXPECT_EQ(r.LOG, c.log) << c.name;
        // No reply carries a field for this member, so it must keep 0xFFFF whatever was parsed.
        EXPECT_EQ(r.wReserved2, 0xFFFF) << c.name;
        EXPECT_EQ(records[1].PDY, 0x55) << c.name; // only the record of the index
    }
}

TEST_F(ChipReply, BadOrShortRepliesAreRefusedWithATraceLine) {
    EnableTrace();
    struct Case {
        std::string reply;
        const char* trace; // nullptr: no line of its own asked for
    };
    // The numbered errors follow how far the scan came: after the field name, inside the value, at
    // the missing separator, or at a wrong one. "II:0" is refused for its length, whereas "II:0G"
    // in the test above is accepted, since bad digits alone do not refuse a reply.
    const Case cases[] = {
        {kHeader + "II:01;PDY:0A;", "no end byte"},      // no terminating byte
        {kHeader + "II:01;LOG:NORVA\x0C", "not closed"}, // the vendor text runs to the end
        {kHeader + "II:01;PDY:0A\x0C", "not closed"},    // no ";" after the value
        {kHeader + "II:01;IC1:1A", "not closed"},        // the value is cut short
        {kHeader + "II", "error 1"},
        {kHeader + "IR:0012", "error 6"},
        {kHeader + "II:0", "error 2"},
        {kHeader + "II:01", "error 3"},
        {kHeader + "II:01:", "error 4"},
        {"@BDC PX\r\nII:01;\x0C", "no @BDC PS header"},
        {"@BDC", "no @BDC PS header"},
        {"ii:NA;", "no @BDC PS header"},
    };
    for (const Case& c : cases) {
        InkChipInfo records[4];
        EXPECT_EQ(Analyze(c.reply, records), -1) << c.reply;
        EXPECT_TRUE(Logged(c.trace)) << c.reply;
    }
    InkChipInfo records[4];
    const std::string good = kHeader + "II:01;\x0C";
    // The reply itself is good, so only the index can cause the refusal. Valid indexes are 0 to 3,
    // and 4 is the first one past the array.
    for (int index : {-1, 4, 1000}) {
        EXPECT_EQ(Analyze(good, records, index), -1) << index;
    }
    EXPECT_EQ(CInkInfoDlg::AnalyzeInfomationData(nullptr, 10, records, 0), -1);
    EXPECT_EQ(CInkInfoDlg::AnalyzeInfomationData(good.data(), 0, records, 0), -1);
    EXPECT_EQ(CInkInfoDlg::AnalyzeInfomationData(good.data(), static_cast<int>(good.size()), nullptr, 0), -1);
    // Only the call with length 0 can have written this text; the other refused calls had a
    // different length.
    EXPECT_TRUE(Logged("refused : length = 0, index = 0"));
    // The length bounds the scan: the bytes after it are never read.
    const std::string cut = kHeader + "II:01;LOG:NORVA;\x0C";
    // One byte less drops the end byte. Three less stops after "NORV", so the text counts as
    // unclosed although its ";" still follows in memory.
    EXPECT_EQ(CInkInfoDlg::AnalyzeInfomationData(cut.data(), static_cast<int>(cut.size()) - 1, records, 0),
              -1);
    EXPECT_EQ(CInkInfoDlg::AnalyzeInfomationData(cut.data(), static_cast<int>(cut.size()) - 3, records, 0),
              -1);
}

TEST_F(ChipReply, RemainingPagesForm) {
    struct Case {
        std::string reply;
        int result, first, second;
    };
    // The result is 1 for two numbers, 0 for a complete reply that carries none, and -1 for a
    // broken one. Eight hex digits split into two groups of four, and "0012busy" stores neither
    // half. A wrong or missing separator after the digits is noticed only once both numbers are
    // stored, so callers must go by the result and not by the outputs.
    const Case cases[] = {
        {kHeader + "IR:00120034;\x0C", 1, 0x12, 0x34},
        {kHeader + "ir:FFFFabcd;", 1, 0xFFFF, 0xABCD},
        {kHeader + "IR:NAVL0034;", 0, -7, -7},
        {kHeader + "IR:0012busy;", 0, -7, -7},
        {kHeader + "II:01;PDY:0A;\x0C", 0, -7, -7},
        {kHeader + "IR:00120034:", -1, 0x12, 0x34},
        {kHeader + "IR:00120034", -1, 0x12, 0x34},
        {kHeader + "IR:0012003", -1, -7, -7},
        {kHeader + "IR", -1, -7, -7},
        {"IR:00120034;", -1, -7, -7},
    };
    for (const Case& c : cases) {
        // Four hex digits give 0 to 65535, so -7 can only mean that the output was not written.
        int first = -7;
        int second = -7;
        EXPECT_EQ(ParseVornRemainReply(c.reply.data(), static_cast<int>(c.reply.size()), &first, &second),
                  c.result)
            << c.reply;
        EXPECT_EQ(first, c.first) << c.reply;
        EXPECT_EQ(second, c.second) << c.reply;
    }
    int first = 0;
    const std::string good = kHeader + "IR:00120034;";
    EXPECT_EQ(ParseVornRemainReply(nullptr, 20, &first, &first), -1);
    EXPECT_EQ(ParseVornRemainReply(good.data(), static_cast<int>(good.size()), &first, nullptr), -1);
}

TEST_F(ChipReply, RemainingPagesFromThePrinter) {
    CTwApiEx2 channel(TW_NAME_PRINTER, u"chips", 0);
    ASSERT_EQ(channel.SelectChannel(0x10000005, TW_MODE_COMMAND), 1);
    ASSERT_GT(channel.OpenChannel(), 0);
    struct Case {
        const char* control;
        int result, first, second;
    };
    // The control line takes decimal numbers while the reply carries hex: 18 and 52 are the 0x12
    // and 0x34 of the previous test.
    for (const Case c : {Case{"remain 18 52", 1, 18, 52}, Case{"remain NAVL 52", 0, -7, -7},
                         Case{"remain 65535 0", 1, 0xFFFF, 0}}) {
        ASSERT_EQ(Control("chips", c.control), "OK");
        char* reply = nullptr;
        const int length = channel.CommonTWSend(kCmdIiShort, sizeof kCmdIiShort, &reply);
        int first = -7;
        int second = -7;
        EXPECT_EQ(ParseVornRemainReply(reply, length, &first, &second), c.result) << c.control;
        EXPECT_EQ(first, c.first) << c.control;
        EXPECT_EQ(second, c.second) << c.control;
        // Each reply belongs to the caller and is released here, after parsing, because the parser
        // reads straight from that buffer.
        CTwApiEx::FreeReply(reply);
    }
}

TEST_F(ChipReply, HexPairsDecodeWithTheMakersName) {
    struct Case {
        std::u16string text;
        int outSize;
        BOOL result;
        std::u16string decoded;
    };
    // The size counts the terminator: three decoded characters fit in 4 but not in 3. It is
    // checked against the expanded text, so two "@" become ten characters and fail with size 10.
    // The Cyrillic letter is U+0434, whose low byte is the digit "4"; cutting characters down to a
    // byte would wrongly accept the pair.
    const Case cases[] = {
        {u"363639392C332C4E512D373120426C61636B", 260, TRUE, u"6699,3,NQ-71 Black"},
        {u"40204E512d3731", 260, TRUE, u"NORVA NQ-71"}, // "@" is the text of string 30696
        {u"", 1, TRUE, u""},
        {u"414", 260, FALSE, u""},
        {u"4G", 260, FALSE, u""},
        {u"\u0434\u0434", 260, FALSE, u""},
        {u"414243", 4, TRUE, u"ABC"},
        {u"414243", 3, FALSE, u""},
        {u"4040", 10, FALSE, u""},
    };
    for (const Case& c : cases) {
        // One element more than the size passed on serves as a guard; it must still hold "#"
        // afterwards, on failure as well as on success.
        std::vector<char16_t> out(static_cast<std::size_t>(c.outSize) + 1, u'#');
        EXPECT_EQ(DecodeHexPairs(c.text.c_str(), static_cast<int>(c.text.size()), out.data(), c.outSize),
                  c.result)
            << ikw::ToUtf8(c.text);
        // The text is compared only on success, as no contents are expected of the buffer after a
        // refusal.
        if (c.result) {
            EXPECT_EQ(std::u16string(out.data()), c.decoded) << ikw::ToUtf8(c.text);
        }
        EXPECT_EQ(out[static_cast<std::size_t>(c.outSize)], u'#')
            << ikw::ToUtf8(c.text); // never past the end
    }
    char16_t out[4] = {};
    EXPECT_FALSE(DecodeHexPairs(nullptr, 2, out, 4));
    EXPECT_FALSE(DecodeHexPairs(u"41", 2, nullptr, 4));
    EXPECT_FALSE(DecodeHexPairs(u"41", 2, out, 0));
}

TEST_F(ChipReply, ProfileEntries) {
    EnableTrace();
    CartridgeRecord record;
    ASSERT_TRUE(CInkInfoDlg::GetInfoFileVORNData(cartinfo::kProfile, u"COLOR01", &record));
    EXPECT_EQ(record.IC1, 6701);
    EXPECT_EQ(record.IC2, 5);
    EXPECT_EQ(record.strName, u"NQ-73 Magenta");
    EXPECT_TRUE(Logged("KeyName : COLOR01"));
    EXPECT_TRUE(Logged("cartridge : NQ-73 Magenta"));

    // Entries that are missing, empty, not hexadecimal or without two codes are no entries.
    m.m_root.WriteFile("C:\\bad.ini",
                       "[VORN]\r\nBLACK00=\r\nBLACK01=41\r\nBLACK02=3132\r\nBLACK03=31322C\r\n"
                       "BLACK04=3130303030302C31\r\nBLACK05=2D312C31\r\nBLACK06=31302C32302C\r\n");
    for (const char16_t* key :
         {u"BLACK00", u"BLACK01", u"BLACK02", u"BLACK03", u"BLACK04", u"BLACK05", u"NONE"}) {
        // The preset 9 shows that a failed lookup clears the code to 0, so a reused record cannot
        // pass on the codes of an earlier entry.
        record.IC1 = 9;
        EXPECT_FALSE(CInkInfoDlg::GetInfoFileVORNData(u"C:\\bad.ini", key, &record)) << ikw::ToUtf8(key);
        EXPECT_EQ(record.IC1, 0) << ikw::ToUtf8(key);
    }
    // Two codes followed by an empty name still make an entry. The name must be overwritten too,
    // because the record held "NQ-73 Magenta" from the first lookup.
    ASSERT_TRUE(CInkInfoDlg::GetInfoFileVORNData(u"C:\\bad.ini", u"BLACK06", &record));
    EXPECT_EQ(record.IC1, 10);
    EXPECT_EQ(record.IC2, 20);
    EXPECT_EQ(record.strName, u"");
    EXPECT_FALSE(CInkInfoDlg::GetInfoFileVORNData(u"C:\\missing.ini", u"BLACK00", &record));
    EXPECT_FALSE(CInkInfoDlg::GetInfoFileVORNData(cartinfo::kProfile, u"BLACK00", nullptr));
}

TEST_F(ChipReply, LogoFlagsFlagTheSlotsOfTheInkMask) {
    EnableTrace();
    struct Case {
        int logo;
        unsigned mask;
        int flags[4];
    };
    // A slot is flagged when its bit is set in either of the two low bytes and also in the mask.
    // For 0x0A05 the bytes 0x0A and 0x05 join to 0x0F, which flags all four slots, while mask 0x06
    // lets only slots 1 and 2 of 0x0F through. The third byte does not count.
    const Case cases[] = {
        {0x0100, 0x0F, {1, 0, 0, 0}}, // the second byte counts like the first
        {0x0005, 0x0F, {1, 0, 1, 0}},   {0x0A05, 0x0F, {1, 1, 1, 1}},
        {0x000F, 0x06, {0, 1, 1, 0}},   {0x0030, 0xFF, {0, 0, 0, 0}}, // bits 4 and 5 only reach the trace
        {0x0F0000, 0x0F, {0, 0, 0, 0}}, {-1, 0x10F, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // With 7 as the start value, a slot that should be 0 passes only if the call really wrote
        // it.
        int out[4] = {7, 7, 7, 7};
        CInkInfoDlg::CheckLOGOflagErr(c.logo, c.mask, out, sizeof out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i], c.flags[i]) << std::hex << c.logo << " " << c.mask << " slot " << i;
        }
    }
    EXPECT_TRUE(Logged("Logo check Result & RC flag = 0x30"));
    EXPECT_TRUE(Logged("*** Bit 0   ink : Error ***"));
    EXPECT_TRUE(Logged("*** Bit 3   ink : Ok    ***"));
    // A short buffer gets only its own words.
    int pair[3] = {7, 7, 7};
    // The size is in bytes, so room for two ints yields two flags and the third element stays 7.
    CInkInfoDlg::CheckLOGOflagErr(0x0F, 0x0F, pair, 2 * sizeof(int));
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 1);
    EXPECT_EQ(pair[2], 7);
    // There is nothing to compare here; the call only has to return when it is given no buffer.
    CInkInfoDlg::CheckLOGOflagErr(0x0F, 0x0F, nullptr, 16);
}

TEST_F(ChipReply, IconTableTakesBothCodeForms) {
    struct Case {
        WORD code;
        int icon;
    };
    // Small numbers and wide codes lead to the same icons: 1, 11, 0x1101 and 0xB101 all give 779.
    // The top digit alone does not decide, since 0x1102 gives 0, the answer for a code without an
    // icon.
    for (const Case c : {Case{1, 779}, Case{0x1101, 779}, Case{0xB101, 779}, Case{11, 779}, Case{0xA140, 780},
                         Case{3, 781}, Case{0x3202, 781}, Case{4, 782}, Case{0x4304, 782}, Case{5, 785},
                         Case{0x5408, 785}, Case{6, 783}, Case{0x7320, 784}, Case{9, 786}, Case{16, 791},
                         Case{0, 0}, Case{2, 0}, Case{0x1102, 0}, Case{0xFFFF, 0}}) {
        EXPECT_EQ(CInkInfoDlg::InkIconId(c.code), c.icon) << std::hex << c.code;
    }
}

} // namespace
