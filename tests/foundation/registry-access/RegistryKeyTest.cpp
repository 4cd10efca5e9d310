// CRegistryKey on the real registry store: creation with its disposition, the query rules
// (defaults, size hints, odd byte counts), enumeration and tree deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/ProcessHeap.h"
#include "ikw/registry.h"
#include "testing/TestRoot.h"

namespace {

// Runs CRegistryKey through creating, reading, enumerating and deleting, with one path under
// HKEY_CURRENT_USER as the common ground. A TestRoot comes first in each test, ahead of the
// registry calls. Values are then stored either through the class or, where type and byte count
// must be exact, through SetRaw, and read back through the class. A failed open leaves an object
// that still answers queries with defaults, so the tests check IsOpen separately from results. The
// deletion tests build a small tree in an inner scope and then remove it from its parent key.
constexpr char16_t kKey[] = u"Software\\NORVA\\IKW3\\Test";

// Goes straight to the registry API so that a test decides the exact type and byte count,
// including sizes that are no whole number of characters. It creates the key when absent, which
// lets a test call it before opening the key without the create flag. A failed ASSERT leaves only
// this helper, not the calling test.
void SetRaw(LPCWSTR name, DWORD type, const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RegistryKey, CreateTellsNewFromExistingAndLeavesBothOpen) {
    ikw::testing::TestRoot root;
    CRegistryKey first;
    EXPECT_TRUE(first.Create(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(first.IsOpen());
    EXPECT_TRUE(first.SetDword(u"n", 7));
    CRegistryKey again;
    // FALSE here means that the key was already there, not that the call failed. Callers have to
    // ask IsOpen to learn about success; the 7 written through the first object then proves that
    // both reach the same key.
    EXPECT_FALSE(again.Create(HKEY_CURRENT_USER, kKey));
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.QueryDword(u"n", 0), 7u);

    // With FALSE as third argument an absent key is not created. The closed object can still be
    // used: reads hand back the caller's default, binary reads give null and writes report FALSE.
    CRegistryKey missing(HKEY_CURRENT_USER, u"Software\\Nowhere", FALSE);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.QueryString(u"x", u"dflt"), u"dflt");
    EXPECT_EQ(missing.QueryDword(u"x", 3), 3u);
    EXPECT_FALSE(missing.SetString(u"x", u"y"));
    EXPECT_EQ(missing.QueryBinary(u"x"), nullptr);
}

TEST(RegistryKey, QueryStringDefaultsAndHints) {
    ikw::testing::TestRoot root;
    CRegistryKey key(HKEY_CURRENT_USER, kKey, TRUE);
    ASSERT_TRUE(key.SetString(u"text", u"hello"));
    ASSERT_TRUE(key.SetString(u"empty", u""));
    // Zero bytes are stored here, not even a terminator. The table keeps this apart from the empty
    // text above: that one reads as an empty string, this one as the default.
    SetRaw(u"nodata", REG_SZ, {});
    struct Case {
        const char* what;
        LPCWSTR name;
        // A size in bytes, not characters; 0 leaves the reader to find the size itself. "hello"
        // needs (5 + 1) * 2 = 12 bytes, so 12 just fits, while 6 gives the default instead of a
        // shortened text.
        DWORD hint;
        std::u16string expected;
    };
    const Case cases[] = {
        {"asked size", u"text", 0, u"hello"},      {"hint that fits", u"text", 12, u"hello"},
        {"hint too small", u"text", 6, u"dflt"},   {"empty text", u"empty", 0, u""},
        {"no data at all", u"nodata", 0, u"dflt"}, {"no data with a hint", u"nodata", 16, u"dflt"},
        {"missing", u"none", 0, u"dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key.QueryString(c.name, u"dflt", c.hint), c.expected);
    }
    // A null default is allowed and becomes an empty string.
    EXPECT_EQ(key.QueryString(u"none", nullptr), u"");
}

// A value whose byte count is odd has no aligned terminator: the text ends with the last whole
// character plus the half one, zero-filled, and the read never passes the buffer.
TEST(RegistryKey, QueryStringOfAnOddByteCountEndsInsideTheBuffer) {
    ikw::testing::TestRoot root;
    // The bytes 41 00 form 'A', and the lone 42 becomes 'B' once its missing high byte is taken as
    // zero. The REG_BINARY type does not stop the value from being read as text.
    SetRaw(u"odd3", REG_BINARY, {'A', 0, 'B'});
    SetRaw(u"odd5", REG_SZ, {'A', 0, 'B', 0, 'C'});
    SetRaw(u"one", REG_BINARY, {'Z'});
    CRegistryKey key(HKEY_CURRENT_USER, kKey, FALSE);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.QueryString(u"odd3", u"dflt"), u"AB");
    EXPECT_EQ(key.QueryString(u"odd5", u"dflt"), u"ABC");
    // The hint equals the stored size exactly, so it leaves no spare byte for the missing half
    // character or a terminator. The answer must be the same as with the size looked up.
    EXPECT_EQ(key.QueryString(u"odd5", u"dflt", 5), u"ABC");
    EXPECT_EQ(key.QueryString(u"one", u"dflt"), u"Z");
}

TEST(RegistryKey, DwordAndBinaryReads) {
    ikw::testing::TestRoot root;
    // Little-endian 0x1234. Over the default 0xAABBCCDD it replaces CC DD and leaves AABB, which
    // gives 0xAABB1234.
    SetRaw(u"short", REG_BINARY, {0x34, 0x12});
    // Eight bytes do not fit a DWORD. The query below gives the default 9 and not the first four
    // bytes.
    SetRaw(u"long", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8});
    CRegistryKey key(HKEY_CURRENT_USER, kKey, TRUE);
    ASSERT_TRUE(key.SetDword(u"d", 0x01020304));
    EXPECT_EQ(key.QueryDword(u"d", 9), 0x01020304u);
    EXPECT_EQ(key.QueryDword(u"none", 9), 9u);
    // A missing value and a stored 0xFFFFFFFF look the same through this call.
    EXPECT_EQ(key.QueryDwordNoDefault(u"none"), 0xFFFFFFFFu);
    // Read over the default: the bytes present replace its low bytes.
    EXPECT_EQ(key.QueryDword(u"short", 0xAABBCCDD), 0xAABB1234u);
    EXPECT_EQ(key.QueryDword(u"long", 9), 9u);

    // The leading zero byte would end a text at once, so a full match shows that the length comes
    // from the stored size.
    const BYTE bytes[] = {0, 1, 2, 0xFF};
    ASSERT_TRUE(key.SetBinary(u"b", bytes, sizeof bytes));
    EXPECT_EQ(key.QueryValueSize(u"b"), 4u);
    DWORD size = 0;
    LPBYTE copy = key.QueryBinary(u"b", &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
    // The block belongs to the caller and goes back through HeapFreeBlock.
    HeapFreeBlock(copy);
    // A value with no data gives null just as a missing one does, so null alone does not tell
    // whether the value exists.
    ASSERT_TRUE(key.SetBinary(u"zero", nullptr, 0));
    EXPECT_EQ(key.QueryBinary(u"zero"), nullptr);
    EXPECT_EQ(key.QueryValueSize(u"none"), 0u);
    EXPECT_TRUE(key.DeleteValue(u"b"));
    EXPECT_FALSE(key.DeleteValue(u"b"));
}

TEST(RegistryKey, EnumeratesSubkeysWithClassesAndValues) {
    ikw::testing::TestRoot root;
    CRegistryKey key(HKEY_CURRENT_USER, kKey, TRUE);
    WCHAR cls[] = u"Printer";
    CRegistryKey child;
    child.Create(key.GetHandle(), u"B", cls);
    child.Create(key.GetHandle(), u"a");
    child.Close();
    key.SetDword(u"second", 2);
    key.SetDword(u"first", 1);
    std::u16string className;
    // Subkeys come back sorted without regard to case: "a" precedes "B" although it was created
    // later and 'B' has the lower character code.
    EXPECT_EQ(key.EnumKey(0, &className), u"a");
    EXPECT_EQ(className, u"");
    EXPECT_EQ(key.EnumKey(1, &className), u"B");
    EXPECT_EQ(className, u"Printer");
    EXPECT_EQ(key.EnumKey(2, &className), u"");
    // Values, unlike subkeys, keep the order in which they were set; sorting would put "first"
    // ahead.
    EXPECT_EQ(key.EnumValue(0), u"second");
    EXPECT_EQ(key.EnumValue(1), u"first");
    EXPECT_EQ(key.EnumValue(2), u"");
}

TEST(RegistryKey, DeleteSubKeyTreeDeletesEverythingBelow) {
    ikw::testing::TestRoot root;
    {
        // Creating A1 also creates Tree and A on the way. The inner scope closes these objects
        // before the deletion starts.
        CRegistryKey deep(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\A\\A1", TRUE);
        deep.SetDword(u"v", 1);
        CRegistryKey b(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\B", TRUE);
        CRegistryKey c(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\A\\A2", TRUE);
    }
    CRegistryKey parent(HKEY_CURRENT_USER, kKey, FALSE, KEY_ALL_ACCESS);
    ASSERT_TRUE(parent.DeleteSubKeyTree(u"Tree"));
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree", FALSE).IsOpen());
    // Tree is gone by now, and deleting an absent tree counts as a failure, so a caller cannot
    // read FALSE as "something is left".
    EXPECT_FALSE(parent.DeleteSubKeyTree(u"Tree"));
    // To registry functions an empty subkey name can mean the open key itself; here it is refused.
    EXPECT_FALSE(parent.DeleteSubKeyTree(u""));
    EXPECT_TRUE(parent.IsOpen());
}

TEST(RegistryKey, DeleteSubKeyTreeStopsAtAKeyThatCannotGo) {
    ikw::testing::TestRoot root;
    {
        CRegistryKey a(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\A\\Locked", TRUE);
        CRegistryKey b(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\B", TRUE);
    }
    // The refusal sits on the deepest key. A key with subkeys cannot be deleted, so Locked keeps A
    // in place and A keeps Tree, and the whole call has to report FALSE.
    ikw::registry::FailCall(ikw::registry::Call::DeleteKey,
                            u"HKEY_CURRENT_USER\\Software\\NORVA\\IKW3\\Test\\Tree\\A\\Locked",
                            ERROR_ACCESS_DENIED);
    CRegistryKey parent(HKEY_CURRENT_USER, kKey, FALSE, KEY_ALL_ACCESS);
    EXPECT_FALSE(parent.DeleteSubKeyTree(u"Tree"));
    ikw::registry::ClearFailures();
    EXPECT_TRUE(
        CRegistryKey(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree\\A\\Locked", FALSE).IsOpen());
    EXPECT_TRUE(CRegistryKey(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\Test\\Tree", FALSE).IsOpen());
}

} // namespace
