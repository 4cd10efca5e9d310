/*
 * Builds status replies byte by byte and checks what the parsers make of them, both good ones and
 * ones broken in a single place. Small helpers nest fields into a body and a body into a coded or
 * text reply, and Convert runs the result through ConvertStatusInfo on a zeroed record. The coded
 * form is bounded by a stored length, the text form by a terminator, and the short form is read by
 * separate functions. The tables mark the limits of the forms, which differ: what one drops
 * quietly makes another fail. The last test reads the trace log written during parsing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/CStatusInfo.h"
#include "engine/StatusReply.h"
#include "foundation/CTraceLog.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace {

// Takes ints so that values above 127 can be listed without a narrowing error, and returns a
// string with its length, so zero bytes inside a reply are kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// A coded field is its code, a one-byte length and the data: state 4 becomes 01 01 04. Data over
// 255 bytes would not fit the length.
std::string Field(int code, const std::string& data) {
    return Bytes({code, static_cast<int>(data.size())}) + data;
}

// A coded reply whose body length is that of the given fields.
std::string Coded(const std::string& body) {
    // The ten prefix characters are followed by the body length, low byte first, which makes a
    // header of 12 bytes. A body of 9 bytes gives 09 00.
    return "@BDC ST2\r\n" +
           Bytes({static_cast<int>(body.size() & 0xFF), static_cast<int>(body.size() >> 8)}) + body;
}

// Adds no terminator, so a test must end its fields with 0x0C or 0xFF itself, or leave that out to
// test the failure.
std::string Text(const std::string& fields) {
    return "@BDC ST\r\n" + fields;
}

struct Parsed {
    int result;
    StatusBuff buff;
};

Parsed Convert(const std::string& reply) {
    Parsed p{};
    std::memset(static_cast<void*>(&p.buff), 0, sizeof(p.buff)); // the caller hands over a zeroed record
    p.result = CStatusInfo::ConvertStatusInfo(&p.buff, reply.data(), static_cast<int>(reply.size()));
    return p;
}

// Gives every test its own file root; only the trace test goes on to read and write files in it.
class StatusReply : public ::testing::Test {
protected:
    ikw::testing::TestRoot m_root;
};

// The record is filled with 0xAB and the reply has neither prefix, so every value checked here
// must have been written before the prefix decides anything. A reply that fails still leaves a
// defined record.
TEST_F(StatusReply, AnyReplyStartsFromTheInitialValues) {
    StatusBuff b;
    std::memset(static_cast<void*>(&b), 0xAB, sizeof(b));
    const std::string reply = "@BDC PS\r\n";
    EXPECT_EQ(CStatusInfo::ConvertStatusInfo(&b, reply.data(), static_cast<int>(reply.size())), 0);
    EXPECT_EQ(b.bStatus, 0xFF);
    EXPECT_EQ(b.bError, 0xFF);
    EXPECT_EQ(b.bInkCount, 0);
    EXPECT_EQ(b.bInkLevel[9], 0);
    EXPECT_EQ(b.wInkColor[9], 0);
    EXPECT_EQ(b.bWarning[29], 0);
    EXPECT_EQ(b.sReserved, -1);
    EXPECT_EQ(b.bRC, 0xFF);
    EXPECT_EQ(b.szJobName[0], 0);
    EXPECT_EQ(b.szJobName[32], 0);
    EXPECT_EQ(b.dwReserved1, 0u);
    EXPECT_EQ(b.dwReserved2, 2u);
    EXPECT_EQ(b.dwLogoResult, 0xFFFFFFFFu);
    EXPECT_EQ(b.dwRCCode, 0xFFFFFFFFu);
    EXPECT_EQ(b.bExtData[0], 0xFF);
    EXPECT_EQ(b.bExtData[19], 0xFF);
    EXPECT_EQ(b.bInkExtra[9], 0xFF);
    EXPECT_EQ(b.bReserved3, 0);
    EXPECT_EQ(b.bReserved4[0], 0xFF);
    EXPECT_EQ(b.bReserved4[9], 0xFF);
}

TEST_F(StatusReply, PrefixChoosesTheForm) {
    struct Case {
        std::string reply;
        int result;
    };
    // For the text form the result is not a plain yes or no: a reply with two state fields gives
    // 2. Callers should test it against 0 and not against TRUE.
    const Case cases[] = {
        {Coded(Field(0x01, Bytes({4}))), 1},
        {"@bdc st2\r\n" + Coded(Field(0x01, Bytes({4}))).substr(10), 1}, // prefixes compare without case
        {Text("ST:04;ST:05;\xFF"), 2},
        {"@Bdc St\r\nST:04;\xFF", 1},
        {"@BDC ST2\r", 0}, // shorter than either prefix would need
        {"@BDC ST", 0},
        {"@BDC ST2\n\r" + Bytes({3, 0, 1, 1, 4}), 0},
        {"hbm" + Bytes({0xFE, 1, 10, 0xFF}), 0}, // the short form is no reply of these two forms
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(Convert(c.reply).result, c.result);
    }
}

TEST_F(StatusReply, CodedStateOnly) {
    const Parsed p = Convert(Coded(Field(0x01, Bytes({4}))));
    ASSERT_EQ(p.result, TRUE);
    EXPECT_EQ(p.buff.bStatus, 4);
    EXPECT_EQ(p.buff.bError, 0xFF);
    EXPECT_EQ(p.buff.bInkCount, 0);
    EXPECT_EQ(p.buff.bInkCodeCount, 0);
    EXPECT_EQ(p.buff.bWarningCount, 0);
}

TEST_F(StatusReply, CodedFieldsAreStored) {
    // The name is longer than the 32 characters kept, and its first letter differs from the rest
    // so that a shifted copy would show.
    std::string name40(40, 'j');
    name40[0] = 'D';
    const std::string body =
        Field(0x01, Bytes({1})) + Field(0x02, Bytes({0x10})) + Field(0x06, Bytes({9, 9})) + // skipped
        Field(0x0E, Bytes({0x11, 0x22, 0x33, 0x44, 0x55})) + // keeps the last four
        Field(0x13, Bytes({0x81})) + Field(0x19, Bytes({2, 0x78, 0x56, 0x34, 0x12}) + name40) +
        Field(0x1F, std::string(25, '\x07')) + Field(0x24, Bytes({0x01, 0x02})) +
        Field(0x77, Bytes({1, 2, 3})); // unknown: skipped
    const Parsed p = Convert(Coded(body));
    ASSERT_EQ(p.result, TRUE);
    EXPECT_EQ(p.buff.bStatus, 1);
    EXPECT_EQ(p.buff.bError, 0x10);
    // Of the five bytes 11 22 33 44 55 the first is pushed out, and the rest are read with the
    // high byte first.
    EXPECT_EQ(p.buff.dwRCCode, 0x22334455u);
    EXPECT_EQ(p.buff.dwCancelRequest, 1u);
    // The job id is sent low byte first, 78 56 34 12, after the kind byte; the logo result below
    // is read the other way, 01 02 giving 0x0102.
    EXPECT_EQ(p.buff.dwJobId, 0x12345678u);
    EXPECT_EQ(std::string(p.buff.szJobName), name40.substr(0, 32));
    // The full length is reported although only 20 bytes are stored.
    EXPECT_EQ(p.buff.dwExtCount, 25u);
    EXPECT_EQ(p.buff.bExtData[19], 7);
    EXPECT_EQ(p.buff.dwLogoResult, 0x0102u);
}

TEST_F(StatusReply, CodedJobOfUnknownKindAndCancelOtherValue) {
    // Kind 4 is not known, so neither id nor name is taken, and only the value 0x81 counts as a
    // cancel request. Neither makes the reply fail.
    const std::string body =
        Field(0x01, Bytes({0})) + Field(0x19, Bytes({4, 1, 0, 0, 0}) + "name") + Field(0x13, Bytes({0x80}));
    const Parsed p = Convert(Coded(body));
    ASSERT_EQ(p.result, TRUE);
    EXPECT_EQ(p.buff.dwJobId, 0u);
    EXPECT_EQ(p.buff.szJobName[0], 0);
    EXPECT_EQ(p.buff.dwCancelRequest, 0u);
}

TEST_F(StatusReply, CodedWarningsBeyondThirtyAreDropped) {
    std::string codes;
    for (int i = 1; i <= 32; ++i) {
        codes.push_back(static_cast<char>(i));
    }
    const Parsed p = Convert(Coded(Field(0x04, codes) + Field(0x01, Bytes({0}))));
    ASSERT_EQ(p.result, TRUE);
    // The coded form stores the first 30 warnings and still succeeds, whereas the text form
    // rejects the thirty-first.
    EXPECT_EQ(p.buff.bWarningCount, 30);
    EXPECT_EQ(p.buff.bWarning[0], 1);
    EXPECT_EQ(p.buff.bWarning[29], 30);
}

TEST_F(StatusReply, LaterListReplacesEarlierOne) {
    const Parsed coded =
        Convert(Coded(Field(0x04, Bytes({1, 2, 3})) + Field(0x04, Bytes({9})) + Field(0x01, Bytes({0}))));
    const Parsed text = Convert(Text("ST:00;WR:01,02,03;IQ:101112;WR:09;IQ:20;INK:0001,0003;INK:0005;\xFF"));
    for (const Parsed* p : {&coded, &text}) {
        ASSERT_NE(p->result, 0);
        EXPECT_EQ(p->buff.bWarningCount, 1);
        EXPECT_EQ(p->buff.bWarning[0], 9);
        // The first list was longer, so this also checks that its leftover entries are cleared and
        // not just hidden by the smaller count.
        EXPECT_EQ(p->buff.bWarning[1], 0);
    }
    EXPECT_EQ(text.buff.bInkCount, 1);
    EXPECT_EQ(text.buff.bInkLevel[1], 0);
    EXPECT_EQ(text.buff.bInkCodeCount, 1);
    EXPECT_EQ(text.buff.wInkCode[0], 5);
    EXPECT_EQ(text.buff.wInkCode[1], 0);
}

TEST_F(StatusReply, CodedInkEntries) {
    // Element size 3: a known ink code takes its colour byte as given; an unknown one is named
    // by its colour. Levels: 'n', 'r', 'w', 'i' and values above 100.
    const std::string inks = Bytes({3, 3,   1, 0x32, 0x09, 0x02, 0x32, 5,   3, 'w', 0x20, 0, 0xC8, 1,
                                    0, 'n', 4, 2,    'i',  3,    1,    'r', 4, 2,   100,  5, 3,    0x65});
    const Parsed p = Convert(Coded(Field(0x01, Bytes({0})) + Field(0x0F, inks)));
    ASSERT_EQ(p.result, TRUE);
    ASSERT_EQ(p.buff.bInkCount, 9);
    EXPECT_EQ(p.buff.bInkCodeCount, 9);
    // The codes 0x09 and 0x20 are unknown: colour 2 turns the first into 4, and colour 0 turns the
    // second into 1. Known codes stay as sent.
    const WORD codes[] = {3, 4, 5, 1, 1, 4, 3, 4, 5};
    const WORD colours[] = {1, 2, 3, 0, 0, 2, 1, 2, 3};
    // 'w' and 'r' both become 0xFE, 'n' 0xFF and 'i' 0xFD; 0xC8 is 200 and 0x65 is 101, and both
    // are capped at 100.
    const BYTE levels[] = {0x32, 0x32, 0xFE, 100, 0xFF, 0xFD, 0xFE, 100, 100};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.buff.wInkCode[i], codes[i]);
        EXPECT_EQ(p.buff.wInkColor[i], colours[i]);
        EXPECT_EQ(p.buff.bInkLevel[i], levels[i]);
        EXPECT_EQ(p.buff.bInkExtra[i], 0xFF);
    }
}

TEST_F(StatusReply, CodedInkEntriesWithExtraByte) {
    // The leading 4 is the entry size: code, colour, level and the extra byte. The ink field comes
    // before the state here, as the order of fields is free.
    const std::string inks = Bytes({4, 1, 0, 80, 0x11, 3, 1, 40, 0x22});
    const Parsed p = Convert(Coded(Field(0x0F, inks) + Field(0x01, Bytes({0}))));
    ASSERT_EQ(p.result, TRUE);
    ASSERT_EQ(p.buff.bInkCount, 2);
    EXPECT_EQ(p.buff.bInkLevel[0], 80);
    EXPECT_EQ(p.buff.bInkExtra[0], 0x11);
    EXPECT_EQ(p.buff.wInkCode[1], 3);
    EXPECT_EQ(p.buff.bInkExtra[1], 0x22);
    EXPECT_EQ(p.buff.bInkExtra[2], 0xFF);
}

TEST_F(StatusReply, CodedInkBlockStopsAtTheLastWholeEntry) {
    // Two bytes are left after the one whole 4-byte entry; reading a second entry would take the
    // state field's bytes as ink data.
    const std::string inks = Bytes({4, 1, 0, 50, 0x33, 3, 1});
    const Parsed p = Convert(Coded(Field(0x0F, inks) + Field(0x01, Bytes({4}))));
    ASSERT_EQ(p.result, TRUE);
    EXPECT_EQ(p.buff.bInkCount, 1);
    EXPECT_EQ(p.buff.bStatus, 4);
    // The cut entry had already supplied a code and a colour, yet nothing of it may reach the
    // record.
    EXPECT_EQ(p.buff.wInkCode[1], 0);
    EXPECT_EQ(p.buff.bInkExtra[1], 0xFF);
}

TEST_F(StatusReply, CodedFailures) {
    std::string elevenInks = Bytes({3});
    std::string tenInks = Bytes({3});
    // Ten entries is the most the record can hold, so the two strings sit on either side of that
    // limit.
    for (int i = 0; i < 11; ++i) {
        elevenInks += Bytes({1, 0, 50});
        if (i < 10) {
            tenInks += Bytes({1, 0, 50});
        }
    }
    const std::string state = Field(0x01, Bytes({4}));
    std::string bodyTooLong = Coded(state);
    // Byte 10 is the low byte of the body length. The state field takes 3 bytes, so claiming 4
    // points one byte past the reply.
    bodyTooLong[10] = 4;
    struct Case {
        const char* what;
        std::string reply;
        int result;
    };
    // An ink entry that follows ten in a second block also fails, so a second ink block is no way
    // round the limit. A field with the wrong size fails the whole reply, even 0x06, whose
    // contents are skipped. Bytes behind the stated body length are not looked at.
    const Case cases[] = {
        {"ten inks parse", Coded(state + Field(0x0F, tenInks)), TRUE},
        {"eleven inks", Coded(state + Field(0x0F, elevenInks)), FALSE},
        {"ten inks then one more block",
         Coded(state + Field(0x0F, tenInks) + Field(0x0F, Bytes({3, 1, 0, 9}))), FALSE},
        {"colour byte outside 0 to 3", Coded(state + Field(0x0F, Bytes({3, 9, 4, 50}))), FALSE},
        {"no state field", Coded(Field(0x02, Bytes({0}))), FALSE},
        {"header only", Coded(""), FALSE},
        {"shorter than the header", Coded(state).substr(0, 11), FALSE},
        {"body length beyond the bytes received", bodyTooLong, FALSE},
        {"field data beyond the bytes received", Coded(state + Bytes({0x04, 9, 1})), FALSE},
        {"field code without its length", Coded(state + Bytes({0x04})), FALSE},
        {"state of two bytes", Coded(Field(0x01, Bytes({4, 4}))), FALSE},
        {"error of no byte", Coded(state + Field(0x02, "")), FALSE},
        {"cancel of two bytes", Coded(state + Field(0x13, Bytes({0x81, 0}))), FALSE},
        {"field 0x06 without data", Coded(state + Field(0x06, "")), FALSE},
        {"bytes after the body are not read", Coded(state) + Bytes({0x04, 200}), TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.reply).result, c.result);
    }
}

TEST_F(StatusReply, TextExample) {
    // Levels are read two characters at a time without separators: NA gives 0xFF, 3C is 60 and 64
    // is 100.
    const Parsed p = Convert(Text("ST:04;IQ:NA3C64;\x0C"));
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.buff.bStatus, 4);
    ASSERT_EQ(p.buff.bInkCount, 3);
    EXPECT_EQ(p.buff.bInkLevel[0], 0xFF);
    EXPECT_EQ(p.buff.bInkLevel[1], 60);
    EXPECT_EQ(p.buff.bInkLevel[2], 100);
}

// Unknown text in front of the first field is passed over. In the level list RE and WE give 0xFE
// and CI 0xFD, while c8 and ff are hex numbers above 100 and are capped.
TEST_F(StatusReply, TextAllFieldsWithoutRegardToCase) {
    const Parsed q =
        Convert(Text("xx st:0a;Er:1F;iq:REweCIc8ff00;Wr:10,2a,33;rc:7e;ink:0001,0003;ca:81;\xFF"));
    ASSERT_EQ(q.result, 1);
    EXPECT_EQ(q.buff.bStatus, 0x0A);
    EXPECT_EQ(q.buff.bError, 0x1F);
    ASSERT_EQ(q.buff.bInkCount, 6);
    const BYTE levels[] = {0xFE, 0xFE, 0xFD, 100, 100, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q.buff.bInkLevel[i], levels[i]) << i;
    }
    ASSERT_EQ(q.buff.bWarningCount, 3);
    EXPECT_EQ(q.buff.bWarning[0], 0x10);
    EXPECT_EQ(q.buff.bWarning[1], 0x2A);
    EXPECT_EQ(q.buff.bWarning[2], 0x33);
    EXPECT_EQ(q.buff.bRC, 0x7E);
    ASSERT_EQ(q.buff.bInkCodeCount, 2);
    EXPECT_EQ(q.buff.wInkCode[0], 1);
    EXPECT_EQ(q.buff.wInkCode[1], 3);
    EXPECT_EQ(q.buff.dwCancelRequest, 1u);
}

TEST_F(StatusReply, TextInkCodesBeyondTenAreParsedNotStored) {
    std::string items;
    for (int i = 1; i <= 12; ++i) {
        char item[8];
        // Multiplying by 0x101 repeats the number in both bytes, so 10 becomes 0A0A and a swapped
        // or shifted code would be noticed. Four digits, the comma and the closing zero need 6 of
        // the 8 bytes.
        std::snprintf(item, sizeof(item), "%04X,", i * 0x101);
        items += item;
    }
    const Parsed p = Convert(Text("ST:00;INK:" + items + ";\xFF"));
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.buff.bInkCodeCount, 10);
    EXPECT_EQ(p.buff.wInkCode[0], 0x0101);
    EXPECT_EQ(p.buff.wInkCode[9], 0x0A0A);
    // The text form has no colours to offer, so they keep their initial 0 even where a code was
    // stored.
    for (WORD colour : p.buff.wInkColor) {
        EXPECT_EQ(colour, 0);
    }
}

TEST_F(StatusReply, TextResults) {
    std::string iq11 = "IQ:";
    std::string wr31 = "WR:";
    std::string ink21 = "INK:";
    // Each string goes one item past its limit: 10 levels, 30 warnings and 20 ink codes. The last
    // limit lies above the 10 codes that are stored, so 11 to 20 codes are accepted and cut, but
    // 21 fail.
    for (int i = 0; i < 31; ++i) {
        if (i < 11) {
            iq11 += "32";
        }
        wr31 += "01";
        if (i < 21) {
            ink21 += "0001";
        }
    }
    struct Case {
        const char* what;
        std::string reply;
        int result;
    };
    // A good text reply needs a state field, a semicolon after every known field and the
    // terminator. Unknown text is skipped only while a terminator still follows, and a malformed
    // item is an error even when the state was read before it.
    const Case cases[] = {
        {"unknown field last, then the terminator", Text("ST:04;XX:1;\x0C"), 1},
        {"terminator right after the header", Text("\xFF"), 0},
        {"no state field", Text("ER:00;\xFF"), 0},
        {"no terminator", Text("ST:04;"), 0},
        {"no terminator after unknown text", Text("ST:04;abc"), 0},
        {"missing ';'", Text("ST:04ER:00;\xFF"), 0},
        {"bad hex digit", Text("ST:0G;\xFF"), 0},
        {"value cut short", Text("ST:0"), 0},
        {"eleventh level", Text("ST:04;" + iq11 + ";\xFF"), 0},
        {"thirty-first warning", Text("ST:04;" + wr31 + ";\xFF"), 0},
        {"twenty-first ink code", Text("ST:04;" + ink21 + ";\xFF"), 0},
        {"ink code of three digits", Text("ST:04;INK:001;\xFF"), 0},
        {"bad level item", Text("ST:04;IQ:XY;\xFF"), 0},
        {"blank inside a level list", Text("ST:04;IQ:RE 32;\xFF"), 0},
        {"level list cut short", Text("ST:04;IQ:3"), 0},
        {"a lone comma is no warning", Text("ST:04;WR:,;\xFF"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.reply).result, c.result);
    }
}

TEST_F(StatusReply, ShortForm) {
    struct Case {
        const char* what;
        std::string reply;
        int result;
        BYTE value;
    };
    // After the three-letter prefix come tag, length and data, up to the end mark 0xFF. The first
    // data byte of tag 0xFE is the value, so 0A 00 gives 0x0A. A tag of length 0 is passed over
    // and the search goes on.
    const Case cases[] = {
        {"tag found", "hbm" + Bytes({0x01, 2, 7, 7, 0xFE, 2, 0x0A, 0x00, 0xFF}), 0, 0x0A},
        {"prefix without regard to case", "HBM" + Bytes({0xFE, 1, 3}), 0, 3},
        {"tag missing", "hbm" + Bytes({0x01, 1, 7, 0xFF}), 1, 0},
        {"tag after the end mark", "hbm" + Bytes({0xFF, 0xFE, 1, 7}), 1, 0},
        {"tag without data", "hbm" + Bytes({0xFE, 0, 0xFF}), 1, 0},
        {"tag without data, then with", "hbm" + Bytes({0xFE, 0, 0xFE, 1, 9}), 0, 9},
        {"tag data beyond the reply", "hbm" + Bytes({0xFE, 3, 1}), 1, 0},
        {"tag without its length", "hbm" + Bytes({0xFE}), 1, 0},
        {"prefix only", "hbm", 1, 0},
        {"other prefix", "hbx" + Bytes({0xFE, 1, 3}), -1, 0},
        {"shorter than the prefix", "hb", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE value = 0;
        // The result 0 means found, 1 that the tag is not there or is cut off, and -1 that the
        // reply is not of this form. value stays 0 unless the tag was found.
        EXPECT_EQ(FindHbmTag(c.reply.data(), static_cast<int>(c.reply.size()), 0xFE, &value), c.result);
        EXPECT_EQ(value, c.value);
        int statusNo = -1;
        EXPECT_EQ(CStatusInfo::ConvertHbmStatus(&statusNo, c.reply.data(), static_cast<int>(c.reply.size())),
                  c.result == 0 ? 1 : 0);
        EXPECT_EQ(statusNo, c.result == 0 ? c.value : -1);
    }
}

TEST_F(StatusReply, HexPairs) {
    struct Case {
        const char* pair;
        int result;
        BYTE value;
    };
    // The bad digits are the direct neighbours of the valid ranges: '/' and ':' around 0 to 9, '@'
    // before 'A', '`' before 'a', and G in both cases. A failing pair leaves the value untouched,
    // whichever of its digits is bad.
    const Case cases[] = {
        {"00", 1, 0x00}, {"9a", 1, 0x9A}, {"fF", 1, 0xFF}, {"A0", 1, 0xA0}, {"0g", 0, 0},
        {"G0", 0, 0},    {"/0", 0, 0},    {"0:", 0, 0},    {"@1", 0, 0},    {"1`", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        BYTE value = 0;
        EXPECT_EQ(HexPairToByte(c.pair, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(StatusReply, TracesTheReplyAndEachInk) {
    // Writing a small file creates the directory the log goes into, and it must be there before
    // tracing is switched on.
    m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
    SetTraceEnable(TRUE);
    EXPECT_EQ(Convert(Coded(Field(0x01, Bytes({4})) + Field(0x0F, Bytes({3, 1, 0, 0x32})))).result, TRUE);
    EXPECT_EQ(Convert(Text("ST:04;IQ:3")).result, 0);
    const std::string bytes =
        m_root.ReadFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKW4.LOG");
    ASSERT_GE(bytes.size(), 2u);
    // The log is UTF-16 text behind a two-byte mark, so the mark is skipped and the remaining
    // bytes are halved to get the number of characters.
    const std::string log = ikw::ToUtf8(
        std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2));
    // The sizes follow from the replies: 12 header bytes, 3 for the state and 6 for the ink make
    // 21, and the text header of 9 with 10 characters of fields makes 19. The second reply ends
    // inside a level and so has to leave the offset message.
    for (const char* text :
         {"iBuffSize = 21\n",
          "Binary Status Reply:40 42 44 43 20 53 54 32 0D 0A 09 00 01 01 04 0F 04 03 01 00 32\n",
          "ink 0: code 1 colour 0 level 50\n", "iBuffSize = 19\n", "bad text reply at offset"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
}

} // namespace
