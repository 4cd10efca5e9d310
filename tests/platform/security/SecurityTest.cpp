/*
 * Drives the token, SID and security descriptor calls and compares their answers with the ones
 * expected of the system. One test runs a table of machine settings through several ways of asking
 * the same question, so that membership, the token's group list and its elevation have to agree.
 * The others cover building and comparing SIDs, a thread without a token, and the descriptor text
 * a folder keeps. Where a result's size is not known, the call is made twice: first without a
 * buffer to learn the size, then with one of that size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/file.h"
#include "win/heap.h"
#include "win/security.h"

namespace {

// One row of the table: the first three fields are settings to put in force, the rest the answers
// expected under them. The 2 in elevation is a mark used by the table alone and is never compared
// with a token's answer.
struct Machine {
    const char* os;
    const char* admin;
    const char* elevated;
    bool member;      // CheckTokenMembership and IsUserAnAdmin
    DWORD groupAttrs; // of the administrators group in TokenGroups; 0: not listed
    DWORD elevation;  // TokenIsElevated; 2: the class is unknown on this system
};

// The administrators group of TokenGroups, the way the system's check walks the groups.
DWORD AdminGroupAttributes(HANDLE token, PSID admins) {
    DWORD needed = 0;
    // Without a buffer the call must fail, yet still report in needed how many bytes the list
    // takes.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        // The SIDs are compared by content, as the one in the list and the caller's lie at
        // different addresses.
        if (EqualSid(groups->Groups[i].Sid, admins)) {
            return groups->Groups[i].Attributes;
        }
    }
    return 0;
}

TEST(Security, AdministratorAndElevationFollowTheMachineSettings) {
    constexpr DWORD kEnabled =
        SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER;
    // On 7 an administrator who is not elevated still has the group in the token, but for deny
    // only, so the membership check says no. The elevated setting without the admin one gives
    // neither membership nor elevation, as the last row shows.
    const Machine cases[] = {
        {"xp", "1", "0", true, kEnabled, 2}, // nothing is filtered before Vista
        {"xp", "0", "1", false, 0, 2},
        {"vista", "1", "1", true, kEnabled, 1},
        {"7", "1", "0", false, SE_GROUP_USE_FOR_DENY_ONLY, 0},
        {"7", "0", "1", false, 0, 0},
    };
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    for (const Machine& c : cases) {
        ikw::testing::TestRoot root;
        ikw::SetSetting("IKW_OS", c.os);
        ikw::SetSetting("IKW_ADMIN", c.admin);
        ikw::SetSetting("IKW_ELEVATED", c.elevated);
        SCOPED_TRACE(std::string(c.os) + " admin " + c.admin + " elevated " + c.elevated);
        PSID admins = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                             0, 0, 0, 0, 0, &admins));
        // Neither TRUE nor FALSE. Left untouched it would count as a member and fail the rows that
        // expect none.
        BOOL member = 2;
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member != FALSE, c.member);
        EXPECT_EQ(IsUserAnAdmin() != FALSE, c.member);

        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        EXPECT_EQ(AdminGroupAttributes(token, admins), c.groupAttrs);
        // The 7 matches no expected value, so a call that reports success without filling the
        // structure is noticed.
        TOKEN_ELEVATION elevation{7};
        DWORD size = 0;
        const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        // Before Vista the token has no such class, so the query itself must fail, where the later
        // systems answer 0 or 1.
        if (c.elevation == 2) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(elevation.TokenIsElevated, c.elevation);
        }
        // A primary token is refused, as on Windows.
        EXPECT_FALSE(CheckTokenMembership(token, admins, &member));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
        EXPECT_TRUE(CloseHandle(token));
        EXPECT_EQ(FreeSid(admins), nullptr);
    }
}

TEST(Security, SidsAndThreadTokens) {
    ikw::testing::TestRoot root;
    BYTE wellKnown[SECURITY_MAX_SID_SIZE];
    // Too small on purpose. A SID takes 8 bytes and 4 more for each sub-authority, so this one
    // with two needs 16, which the failed call writes back for the second try.
    DWORD size = 4;
    EXPECT_FALSE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, wellKnown, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, wellKnown, &size));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    PSID users = nullptr;
    // The two SIDs differ only in their last sub-authority, 544 and 545, so EqualSid has to
    // compare them to the end to tell them apart.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins));
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
    EXPECT_TRUE(EqualSid(wellKnown, admins));
    EXPECT_FALSE(EqualSid(users, admins));
    EXPECT_EQ(GetLengthSid(admins), 16u);
    // One sub-authority more than the eight the call has parameters for.
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &users));
    FreeSid(admins);
    FreeSid(users);

    // Starts as a value that is not null, so the check below shows that the failed call cleared
    // it.
    HANDLE token = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(GetTokenInformation(nullptr, TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace

// A folder made with a descriptor keeps its text; one made without answers that everyone may do
// all; text that is no descriptor is refused.
TEST(Security, AFolderKeepsTheDescriptorItWasCreatedWith) {
    ikw::testing::TestRoot root;
    // A protected list of two entries, each giving full access that files and folders below
    // inherit: one for the built-in administrators, one for the local system. The text must come
    // back character for character, so the flag and the order of the entries count.
    constexpr char16_t kText[] = u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(kText, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Protected", &attributes));
    // The descriptor is freed before the folder is asked, so the text read back must come from
    // what was stored with the folder.
    LocalFree(descriptor);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Open", nullptr));
    auto textOf = [](LPCWSTR path) {
        DWORD needed = 0;
        EXPECT_FALSE(GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(GetFileSecurityW(path, DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed));
        LPWSTR text = nullptr;
        EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
            buffer.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
        // Copied before LocalFree releases the text. A failed conversion gives an empty string,
        // which matches neither folder's expected text.
        const std::u16string result = text != nullptr ? std::u16string(text) : u"";
        LocalFree(text);
        return result;
    };
    EXPECT_EQ(textOf(u"C:\\Protected"), kText);
    EXPECT_EQ(textOf(u"C:\\Open"), u"D:(A;OICI;FA;;;WD)");
    for (const char16_t* bad : {u"", u"D", u"not a descriptor"}) {
        EXPECT_FALSE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &descriptor, nullptr));
    }
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityW(u"C:\\Missing", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
}
