// Job request blocks as a printing program sends them, and blocks whose header fields lie:
// sizes that wrap in 32 bits, totals above the bytes given, texts that run to the last byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "JobBlock.h"
#include "foundation/CDataBlockReader.h"
#include "testing/TestRoot.h"

namespace {

using jobblock::Item;
using jobblock::MakeBlock;

// Overwrites the first bytes of the block, which must be at least as long as the header. Copying
// avoids treating a byte buffer as a typed object.
void SetHeader(std::vector<BYTE>& block, const JobRequestData& header) {
    std::memcpy(block.data(), &header, sizeof header);
}

TEST(CDataBlockReader, ReadsEntriesAndFlagsOfAJobBlock) {
    ikw::testing::TestRoot root;
    const auto block = MakeBlock({{JOBREQ_ENTRY_JOBID, u"123"},
                                  {99, u"7"},
                                  {JOBREQ_ENTRY_OPTION, u"1"},
                                  {JOBREQ_ENTRY_JOBID, u"5", true}},
                                 {3, JOBREQ_FLAG_PORTFILE});
    CDataBlockReader reader;
    ASSERT_TRUE(reader.Load(block.data(), block.size()));
    ASSERT_EQ(reader.GetEntryCount(), 4u);

    DWORD size = 0;
    DWORD type = 0;
    // The results are three-way: 1 for success, -1 for an index outside the table, and 0 for an
    // entry that exists but whose data cannot be given.
    EXPECT_EQ(reader.GetEntryInfo(0, &size, &type), 1);
    // Sizes are in bytes: three characters of two bytes each, without a terminator.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, JOBREQ_ENTRY_JOBID);
    EXPECT_EQ(reader.GetEntryInfo(4, &size, &type), -1);
    EXPECT_EQ(reader.GetEntryData(4, nullptr, 0), -1);

    char16_t text[3] = {};
    EXPECT_EQ(reader.GetEntryData(0, text, 6), 1);
    // The entry brings no terminator, so the length has to be given when the string is made.
    EXPECT_EQ(std::u16string(text, 3), u"123");
    DWORD value = 0;
    EXPECT_TRUE(reader.GetEntryNumber(0, &value));
    EXPECT_EQ(value, 123u);
    EXPECT_TRUE(reader.GetEntryNumber(2, &value));
    EXPECT_EQ(value, 1u);
    // Offset 0: the entry has no data, even though it declares a size.
    EXPECT_EQ(reader.GetEntryData(3, text, 2), 0);
    EXPECT_FALSE(reader.GetEntryNumber(3, &value));

    BYTE flags[2] = {};
    // The flag area holds two bytes. A buffer of one is refused; the size asked for has to cover
    // the area.
    EXPECT_FALSE(reader.GetTrailingData(flags, 1));
    ASSERT_TRUE(reader.GetTrailingData(flags, 2));
    EXPECT_EQ(flags[1], JOBREQ_FLAG_PORTFILE);
    EXPECT_TRUE(reader.HasFlag(JOBREQ_FLAG_PORTFILE));
    EXPECT_FALSE(reader.HasFlag(JOBREQ_FLAG_NOACTION));
}

TEST(CDataBlockReader, ABlockWithOnlyFlags) {
    ikw::testing::TestRoot root;
    const auto block = MakeBlock({}, {JOBREQ_FLAG_NOACTION});
    CDataBlockReader reader;
    ASSERT_TRUE(reader.Load(block.data(), block.size()));
    // With no entries even index 0 is outside the table, and the output pointers may then be null.
    EXPECT_EQ(reader.GetEntryInfo(0, nullptr, nullptr), -1);
    EXPECT_TRUE(reader.HasFlag(JOBREQ_FLAG_NOACTION));
}

TEST(CDataBlockReader, RefusesHeadersThatDoNotFit) {
    ikw::testing::TestRoot root;
    // The header that fits is {64, 24, 32, 0, 2, 8}: 24 bytes of header, two entries of 16 and 8
    // flag bytes make exactly 64. The wrapping cases would pass in 32-bit sums: 0xFFFFFFF0 + 0x20
    // gives 0x10, 24 + 32 + 0xFFFFFFF0 gives 40, and 0x10000000 * 16 gives 0.
    struct Case {
        const char* what;
        JobRequestData header;
        SIZE_T available; // 0: the block's own length
    };
    // The block is 64 bytes; a table at 24 with room for two entries and 8 flag bytes fits.
    const Case cases[] = {
        {"total size 0", {0, 24, 32, 0, 2, 8}, 0},
        {"total below the header", {23, 0, 0, 0, 0, 0}, 0},
        {"total above the bytes given", {64, 24, 32, 0, 2, 8}, 63},
        {"total above the bytes given, size unknown to the block", {65, 24, 32, 0, 2, 8}, 0},
        {"table beyond the total", {64, 40, 32, 0, 2, 0}, 0},
        {"table offset wraps in 32 bits", {64, 0xFFFFFFF0u, 0x20, 0, 2, 0}, 0},
        {"flag area beyond the total", {64, 24, 32, 0, 2, 9}, 0},
        {"flag area wraps in 32 bits", {64, 24, 32, 0, 2, 0xFFFFFFF0u}, 0},
        {"table smaller than the count", {64, 24, 16, 0, 2, 0}, 0},
        {"count times 16 wraps in 32 bits", {64, 24, 16, 0, 0x10000000u, 0}, 0},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> block(64, 0);
        SetHeader(block, c.header);
        CDataBlockReader reader;
        // 0 in the table stands for the real length of 64, so only the case with 63 gives the
        // reader fewer bytes than the vector holds.
        EXPECT_FALSE(reader.Load(block.data(), c.available != 0 ? c.available : block.size())) << c.what;
        EXPECT_FALSE(reader.IsLoaded()) << c.what;
        EXPECT_EQ(reader.GetEntryInfo(0, nullptr, nullptr), -1) << c.what;
        EXPECT_FALSE(reader.HasFlag(0)) << c.what;
    }
    std::vector<BYTE> good(64, 0);
    SetHeader(good, {64, 24, 32, 0, 2, 8});
    CDataBlockReader reader;
    EXPECT_TRUE(reader.Load(good.data(), good.size()));
    // With no length to hold the header against, only the header's own total of 64 bounds the
    // block.
    EXPECT_TRUE(reader.Load(good.data(), CDataBlockReader::kSizeUnknown));
    // One byte less than the 24-byte header, so the fields cannot even be read whole.
    EXPECT_FALSE(reader.Load(good.data(), 23));
    EXPECT_FALSE(reader.IsLoaded()) << "a refused load leaves nothing of the previous block";
    EXPECT_FALSE(reader.Load(nullptr, 64));
}

TEST(CDataBlockReader, EntryDataMustLieInsideTheBlock) {
    ikw::testing::TestRoot root;
    auto block = MakeBlock({{JOBREQ_ENTRY_JOBID, u"42"}}, {});
    JobRequestEntry entry;
    // In these blocks the entry table follows the header directly, so entry 0 starts at
    // sizeof(JobRequestData). It is copied out, changed and copied back.
    std::memcpy(&entry, block.data() + sizeof(JobRequestData), sizeof entry);
    CDataBlockReader reader;
    ASSERT_TRUE(reader.Load(block.data(), block.size()));
    BYTE out[8] = {};
    EXPECT_EQ(reader.GetEntryData(0, out, 4), 1);
    // The entry holds 4 bytes; asking for 5 is refused instead of running past its end.
    EXPECT_EQ(reader.GetEntryData(0, out, 5), 0);

    // The first offset leaves 1 byte where the entry needs 4. The second wraps: 0xFFFFFFFF + 4 is
    // 3 in 32 bits and would look as if it lay inside the block.
    for (DWORD offset : {static_cast<DWORD>(block.size() - 1), 0xFFFFFFFFu}) {
        entry.dwDataOffset = offset;
        std::memcpy(block.data() + sizeof(JobRequestData), &entry, sizeof entry);
        // Load still succeeds, because a bad data offset is refused only when the entry is read.
        // Code that uses an entry must therefore check the result of each read.
        ASSERT_TRUE(reader.Load(block.data(), block.size()));
        EXPECT_EQ(reader.GetEntryData(0, out, 4), 0) << offset;
        DWORD value = 0;
        EXPECT_FALSE(reader.GetEntryNumber(0, &value)) << offset;
    }
}

TEST(CDataBlockReader, EntryNumbersAreReadWithinTheEntry) {
    ikw::testing::TestRoot root;
    struct Case {
        std::u16string text;
        bool ok;
        DWORD value;
    };
    // Leading spaces and a plus sign are skipped and reading stops at the first character that is
    // no digit. The largest 32-bit value is accepted, one more fails instead of wrapping to 0, and
    // a text without digits or with a minus sign is no number.
    const Case cases[] = {
        {u"123", true, 123},
        {u"  +42 pages", true, 42},
        {u"4294967295", true, 0xFFFFFFFFu},
        {u"4294967296", false, 0},
        {u"99999999999999999999999", false, 0},
        {u"-5", false, 0},
        {u"", false, 0},
        {u"job", false, 0},
    };
    for (const auto& c : cases) {
        // The text is the last thing in the block and has no terminator: a reader that looked
        // past the entry would read beyond the copy.
        const auto block = MakeBlock({{JOBREQ_ENTRY_JOBID, c.text}}, {});
        CDataBlockReader reader;
        ASSERT_TRUE(reader.Load(block.data(), block.size()));
        DWORD value = 0;
        EXPECT_EQ(reader.GetEntryNumber(0, &value) != FALSE, c.ok)
            << std::string(c.text.begin(), c.text.end());
        // The value is compared only after a success; what a failed read leaves in it is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    // An entry size cut through the middle of a digit reads only the whole characters before it.
    auto block = MakeBlock({{JOBREQ_ENTRY_JOBID, u"789"}}, {});
    JobRequestEntry entry;
    std::memcpy(&entry, block.data() + sizeof(JobRequestData), sizeof entry);
    // Five of the six bytes: two whole characters and half of the third, so 789 is read as 78.
    entry.dwDataSize = 5;
    std::memcpy(block.data() + sizeof(JobRequestData), &entry, sizeof entry);
    CDataBlockReader reader;
    ASSERT_TRUE(reader.Load(block.data(), block.size()));
    DWORD value = 0;
    EXPECT_TRUE(reader.GetEntryNumber(0, &value));
    EXPECT_EQ(value, 78u);
}

} // namespace
