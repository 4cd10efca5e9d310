// The registry calls as the system relies on them: dispositions, size-then-data reads,
// enumeration order and shifting, deletes, access and the error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ikw/registry.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

// Checks registry calls against a key tree reached through Windows-style handles, comparing return
// codes, reported sizes and enumeration order. The fixture's helpers create and open keys and put
// each handle in a shared list, which the destructor closes when the test ends. A test builds keys
// and values under a root, then reads them back through queries or the two enumeration helpers.
// Handles stay open until teardown, so the tests also delete keys that still have open handles.
class Registry : public ::testing::Test {
protected:
    ~Registry() override {
        for (HKEY h : m_open) {
            RegCloseKey(h);
        }
    }
    // The handle is recorded even when creation fails, in which case the test gets a failure and
    // may go on with a null handle. A test must not close the returned handle itself, because the
    // destructor closes it.
    HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &h, disposition),
                  ERROR_SUCCESS);
        m_open.push_back(h);
        return h;
    }
    HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_READ) {
        HKEY h = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &h), ERROR_SUCCESS);
        m_open.push_back(h);
        return h;
    }
    // The byte count includes the terminator, which lies just past the view, so the text must come
    // from a null-terminated string. An empty text is stored as 2 bytes. A failed ASSERT in this
    // helper leaves only the helper; the calling test runs on.
    static void SetSz(HKEY h, const char16_t* name, std::u16string_view text) {
        ASSERT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<DWORD>((text.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    static void SetDword(HKEY h, const char16_t* name, DWORD v) {
        ASSERT_EQ(RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    }
    // Walks indexes from 0 until the call fails, and any end other than ERROR_NO_MORE_ITEMS fails
    // the test. The names gathered so far are returned either way.
    static std::vector<std::u16string> SubKeys(HKEY h) {
        std::vector<std::u16string> names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // The count goes in as the buffer's capacity and comes back as the name's length, so
            // it must be reset on each turn. 256 characters hold the longest key name, 255, and
            // its terminator.
            DWORD cch = 256;
            const LONG e = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (e != ERROR_SUCCESS) {
                EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, cch);
        }
    }
    // Works like SubKeys but for value names, which may be far longer than key names. One that
    // does not fit in 256 characters ends the walk with a test failure and a partial list.
    static std::vector<std::u16string> Values(HKEY h) {
        std::vector<std::u16string> names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            DWORD cch = 256;
            const LONG e = RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (e != ERROR_SUCCESS) {
                EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, cch);
        }
    }

    // Declared before the handle list and still alive while the destructor body closes the
    // handles, since members are destroyed only after that body has run.
    ikw::testing::TestRoot m_root;
    std::vector<HKEY> m_open;
};

TEST_F(Registry, CreateMakesIntermediateKeysAndReportsDisposition) {
    DWORD disposition = 0;
    Create(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\IKWData", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The other spellings the system uses reach the same key; the first spelling stays.
    Create(HKEY_CURRENT_USER, u"SOFTWARE\\NORVA\\ikw3\\IKWDATA\\", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    // A single name in the list shows that the second spelling did not add a sibling key, and that
    // the trailing backslash did not add an empty one.
    EXPECT_EQ(SubKeys(Open(HKEY_CURRENT_USER, u"software\\NORVA")), std::vector<std::u16string>{u"IKW3"});
    EXPECT_EQ(SubKeys(Open(HKEY_CURRENT_USER, u"Software")), std::vector<std::u16string>{u"Norva"});

    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    // The hives are apart: the user's key is not in the machine hive.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Norva", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesWithOddCharactersAndCaseBeyondAsciiMatch) {
    // Names come from outside (printer names): they are data, whatever they hold.
    const char16_t* const names[] = {u"\u041f\u0440\u0438\u043d\u0442\u0435\u0440 \"PX\"",
                                     u"x'); DROP TABLE keys; --", u"%s%n%x", u"\u65e5\u672c , [] @"};
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Odd");
    for (const char16_t* name : names) {
        // The same text names both the key and its value, so the lookups below test key and value
        // matching with one set of strings.
        SetDword(Create(parent, name), name, 1);
    }
    EXPECT_EQ(SubKeys(parent).size(), 4u);
    // Cyrillic capitals and small letters meet, for keys and values alike.
    HKEY h = Open(parent, u"\u043f\u0420\u0418\u041d\u0422\u0415\u0420 \"px\"");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"\u041f\u0420\u0418\u041d\u0422\u0415\u0420 \"px\"", nullptr, nullptr,
                               nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(Values(Open(parent, u"X'); drop table KEYS; --")), std::vector<std::u16string>{names[1]});
}

TEST_F(Registry, ClassesRootIsTheMachinesSoftwareClasses) {
    HKEY h = nullptr;
    // Nothing is there before the machine key is made, so the later open can succeed only through
    // the key created under HKEY_LOCAL_MACHINE.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".HTM", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
    Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.htm");
    Open(HKEY_CLASSES_ROOT, u".HTM");
}

TEST_F(Registry, QueryAnswersSizeThenData) {
    HKEY h = Create(HKEY_CURRENT_USER, u"Software\\T");
    const BYTE odd[3] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(h, u"Odd", 0, REG_BINARY, odd, 3), ERROR_SUCCESS);
    SetSz(h, u"Empty", u"");
    SetSz(h, u"Name", u"Printer");
    SetDword(h, nullptr, 7); // the default value
    // The literal's own terminator closes the list: a, 0, b, c, 0, 0 makes 6 characters, or 12
    // bytes.
    const char16_t multi[] = u"a\0bc\0";
    ASSERT_EQ(
        RegSetValueExW(h, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
        ERROR_SUCCESS);

    struct Case {
        const char16_t* name;
        DWORD type;
        DWORD size;
    };
    // Sizes are in bytes with the terminator: "Printer" is (7 + 1) * 2 = 16. The empty name finds
    // the value that was written with a null name.
    for (const Case& c : {Case{u"Odd", REG_BINARY, 3}, Case{u"empty", REG_SZ, 2}, Case{u"NAME", REG_SZ, 16},
                          Case{u"", REG_DWORD, 4}, Case{u"Multi", REG_MULTI_SZ, sizeof multi}}) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        DWORD type = 0;
        DWORD size = 0;
        ASSERT_EQ(RegQueryValueExW(h, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);

        // The fill byte differs from the first byte of each stored value, so any write shows. The
        // 4 spare bytes catch a write past the end.
        std::vector<BYTE> buffer(c.size + 4, 0xEE);
        // One byte short is the tightest failing size. The call must still report the full size
        // and the type, so that a caller can allocate and try again.
        size = c.size - 1;
        type = 0;
        EXPECT_EQ(RegQueryValueExW(h, c.name, nullptr, &type, buffer.data(), &size), ERROR_MORE_DATA);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(buffer[0], 0xEE) << "no data when the buffer is too small";

        // The capacity passed in is 4 bytes more than needed; the call must lower it to the real
        // size and leave the byte after the data untouched.
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegQueryValueExW(h, c.name, nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(buffer[c.size], 0xEE);
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    BYTE b[4];
    // A data buffer without a size pointer is refused, because the call could not know how much
    // fits.
    EXPECT_EQ(RegQueryValueExW(h, u"Odd", nullptr, nullptr, b, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ValuesEnumerateInFirstWrittenOrderAndShiftAfterDelete) {
    HKEY h = Create(HKEY_CURRENT_USER, u"Software\\T");
    for (const char16_t* name : {u"Zeta", u"alpha", u"Mid", u"beta"}) {
        SetDword(h, name, 1);
    }
    SetDword(h, u"ZETA", 2); // a rewrite keeps the place and the first spelling
    EXPECT_EQ(Values(h), (std::vector<std::u16string>{u"Zeta", u"alpha", u"Mid", u"beta"}));

    ASSERT_EQ(RegDeleteValueW(h, u"ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(h, u"alpha"), ERROR_FILE_NOT_FOUND);
    WCHAR name[16];
    DWORD cch = 16;
    // Index 1 belonged to "alpha"; after the delete "Mid" has moved down into it.
    ASSERT_EQ(RegEnumValueW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"Mid");
    SetDword(h, u"alpha", 3); // written again after the delete: now the last
    EXPECT_EQ(Values(h), (std::vector<std::u16string>{u"Zeta", u"Mid", u"beta", u"alpha"}));

    // A name longer than the buffer, and data larger than its buffer.
    cch = 4;
    // "Zeta" has 4 characters but needs room for 5 with the terminator.
    EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = 2;
    // The name capacity is set again before each call, so that only the 2-byte data buffer can
    // cause the failure.
    cch = 16;
    EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = 4;
    cch = 16;
    ASSERT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The 2 comes from the rewrite under "ZETA", which shows that it replaced the data of the
    // first entry.
    EXPECT_EQ(value, 2u);
}

TEST_F(Registry, SubkeysEnumerateInCaseInsensitiveOrderAndShiftAfterDelete) {
    HKEY h = Create(HKEY_CURRENT_USER, u"Software\\T");
    for (const char16_t* name : {u"b", u"_x", u"C", u"A", u"E"}) {
        Create(h, name);
    }
    // Letters order as capitals: "_" comes after them.
    EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"b", u"C", u"E", u"_x"}));

    // A purge that deletes at a rising index skips the key that moves into the deleted place.
    std::vector<std::u16string> deleted;
    WCHAR name[256];
    // Traced: index 0 deletes A and leaves b, C, E, _x; index 1 deletes C and leaves b, E, _x;
    // index 2 deletes _x; index 3 is past the end. To remove all subkeys, a caller has to delete
    // at index 0 repeatedly or walk downwards.
    for (DWORD i = 0;; ++i) {
        DWORD cch = 256;
        if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        ASSERT_EQ(RegDeleteKeyW(h, name), ERROR_SUCCESS);
        deleted.emplace_back(name, cch);
    }
    EXPECT_EQ(deleted, (std::vector<std::u16string>{u"A", u"C", u"_x"}));
    EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"b", u"E"}));

    // The first key left is "b", which needs 2 characters with its terminator: 1 fails here, and 2
    // is just enough for the RegEnumKeyW call below.
    DWORD cch = 1;
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyW(h, 0, name, 2), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyW(h, 2, name, 256), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, DeleteKeyRefusesAKeyWithSubkeys) {
    HKEY child = Create(HKEY_CURRENT_USER, u"Software\\T\\Child");
    SetDword(child, u"v", 1);
    // The delete is not recursive, so the child has to go first. The refusal must leave the tree
    // whole, as the next delete still finds the child.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\Child"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T"), ERROR_SUCCESS);

    // The handle of a deleted key stays a handle but reaches nothing; its values went with it.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(child, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(child, u"v", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);
    // The path is made anew after the delete. The fresh handle reports a missing value instead of
    // a deleted key, so the old data did not come back with the name.
    Create(HKEY_CURRENT_USER, u"Software\\T\\Child");
    HKEY again = Open(HKEY_CURRENT_USER, u"Software\\T\\Child");
    EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // An empty path names the root key itself, which must not be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, AccessOfTheHandleIsChecked) {
    Create(HKEY_CURRENT_USER, u"Software\\T\\Existing");
    HKEY read = Open(HKEY_CURRENT_USER, u"Software\\T", KEY_READ);
    EXPECT_EQ(RegSetValueExW(read, u"v", 0, REG_SZ, nullptr, 0), ERROR_ACCESS_DENIED);
    // No value "v" exists yet, but the answer is access denied and not file not found: the
    // handle's rights are checked before the lookup.
    EXPECT_EQ(RegDeleteValueW(read, u"v"), ERROR_ACCESS_DENIED);
    // Through a read-only parent an existing subkey opens; a new one is refused.
    DWORD disposition = 0;
    // Full access is granted here although the parent handle can only read, so the rights of the
    // new handle do not derive from the parent's.
    Create(read, u"Existing", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(read, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);

    // The right to set values does not bring the right to read them: the write succeeds and the
    // query of the same value is refused.
    HKEY set = Open(HKEY_CURRENT_USER, u"Software\\T", KEY_SET_VALUE | KEY_WOW64_64KEY);
    SetDword(set, u"v", 1);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(set, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    REGSAM access = 0;
    std::u16string path;
    ASSERT_TRUE(ikw::registry::HandleInfo(set, access, path));
    // The view flag has to survive in the stored access mask, beside the rights themselves.
    EXPECT_EQ(access & KEY_WOW64_64KEY, static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_EQ(path, u"HKEY_CURRENT_USER\\Software\\T");
}

TEST_F(Registry, BadArgumentsGiveWindowsErrorCodes) {
    // Each over-long name is one character above its limit: 255 for a key name and 16383 for a
    // value name. The 255-character name is created at the end to show that the limit itself is
    // allowed.
    const std::u16string longName(256, u'k');
    const std::u16string longest(255, u'k');
    const std::u16string longValue(16384, u'v');
    HKEY h = nullptr;
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7777));
    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    };
    // The calls run in order while the array is being filled; the loop below only compares the
    // results. A wrong code is therefore reported by its label and does not stop the other cases.
    const Case cases[] = {
        {"over-long key name",
         RegCreateKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                         nullptr),
         ERROR_INVALID_PARAMETER},
        {"over-long name on open", RegOpenKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, KEY_READ, &h),
         ERROR_INVALID_PARAMETER},
        {"leading backslash", RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &h),
         ERROR_BAD_PATHNAME},
        {"empty component", RegCreateKeyW(HKEY_CURRENT_USER, u"A\\\\B", &h), ERROR_BAD_PATHNAME},
        {"unknown handle", RegOpenKeyExW(bogus, u"x", 0, KEY_READ, &h), ERROR_INVALID_HANDLE},
        {"close unknown handle", RegCloseKey(bogus), ERROR_INVALID_HANDLE},
        {"HKEY_USERS", RegOpenKeyExW(HKEY_USERS, u"x", 0, KEY_READ, &h), ERROR_INVALID_HANDLE},
        {"over-long value name",
         RegSetValueExW(HKEY_CURRENT_USER, longValue.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u""),
                        2),
         ERROR_INVALID_PARAMETER},
        {"data without size", RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_SZ, nullptr, 4),
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    Create(HKEY_CURRENT_USER, longest.c_str());
}

TEST_F(Registry, QueryInfoSizesTheBuffers) {
    HKEY h = Create(HKEY_CURRENT_USER, u"Software\\Run");
    Create(h, u"Sub");
    Create(h, u"Longer sub");
    SetSz(h, u"Printer one", u"a fairly long command line");
    SetDword(h, u"x", 1);
    // Name lengths are in characters without the terminator: "Longer sub" gives 10 and "Printer
    // one" gives 11. The data size is in bytes with it: (26 + 1) * 2 = 54. A caller must add 1 to
    // a name length before using it as a buffer size.
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 10u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 11u);
    EXPECT_EQ(maxData, 54u);
}

TEST_F(Registry, CurrentUserHandleReachesTheUsersHive) {
    Create(HKEY_CURRENT_USER, u"Software\\Mine");
    HKEY user = nullptr;
    ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &user), ERROR_SUCCESS);
    // This handle did not come from Create or Open, so it has to be added by hand to be closed at
    // teardown.
    m_open.push_back(user);
    Open(user, u"software\\mine");
    EXPECT_EQ(RegFlushKey(user), ERROR_SUCCESS);
}

} // namespace
