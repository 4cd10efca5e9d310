/*
 * Answers the Windows token, SID and security descriptor calls on a POSIX system, with the user's
 * rights taken from settings and the effective user id. A Token reads those inputs once, in its
 * constructor, and stays as it is afterwards: OpenProcessToken puts one behind a handle for
 * GetTokenInformation, while CheckTokenMembership and IsUserAnAdmin build a fresh one to answer
 * from. SIDs are flat byte records, compared and copied by length and bytes. Descriptors are kept
 * as marked text, which the two conversion calls wrap and unwrap.
 */
#include "win/security.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ikw/handles.h"
#include "ikw/machine.h"
#include "ikw/security.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/heap.h"

namespace {

// A SID as bytes: revision, sub-authority count, 6-byte authority, 32-bit sub-authorities.
using SidBytes = std::vector<BYTE>;

// Eight fixed bytes, then four for each sub-authority. MakeSid(5, {32, 544}) gives 16 bytes: 1, 2,
// five zeros, 5, then 32 0 0 0 and 32 2 0 0, since 544 is 0x220. Only the last of the six
// authority bytes is set, so an authority above 255 can't be expressed.
SidBytes MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities) {
    SidBytes sid{SID_REVISION, static_cast<BYTE>(subAuthorities.size()), 0, 0, 0, 0, 0, authority};
    for (DWORD s : subAuthorities) {
        for (int shift = 0; shift < 32; shift += 8) {
            sid.push_back(static_cast<BYTE>(s >> shift)); // little-endian, as the record is read
        }
    }
    return sid;
}

// Looks at the two header bytes only, so the caller must still provide all the bytes the count
// promises. SidLength trusts that count, so a caller's pointer has to pass here first.
bool ValidSid(const void* sid) {
    if (sid == nullptr) {
        return false;
    }
    const auto* b = static_cast<const BYTE*>(sid);
    return b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}

DWORD SidLength(const void* sid) {
    return 8 + 4u * static_cast<const BYTE*>(sid)[1];
}

// Any other name counts as a system without split tokens: an administrator is then fully elevated,
// and the elevation queries are refused.
bool OsHasElevation() {
    const std::string os = ikw::OsName();
    return os == "vista" || os == "7";
}

// A non-empty setting wins over the real rights of the process, and only "1" means yes; "true"
// makes an ordinary user just as "0" does.
bool UserIsAdministrator() {
    const std::string admin = ikw::Setting("IKW_ADMIN");
    return admin.empty() ? ::geteuid() == 0 : admin == "1";
}

struct Group {
    SidBytes sid;
    DWORD attributes;
};

// IsMember tests the SE_GROUP_ENABLED bit, so a group that is to count for access has to carry it.
constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// The token of this process as the settings describe it when it is opened.
class Token : public ikw::KernelObject {
public:
    Token() {
        m_admin = UserIsAdministrator();
        // With elevation, an administrator is elevated unless the setting is "0". An ordinary user
        // never is, whatever the setting says. The groups below depend on this value, so it is
        // settled first.
        m_elevated = m_admin && (!OsHasElevation() || ikw::Setting("IKW_ELEVATED", "1") != "0");
        // Five sub-authorities make this 28 bytes. The last one tells the accounts apart: 500 is
        // the well-known built-in Administrator, 1000 an ordinary account.
        m_user = MakeSid(5, {21, 1004336348u, 1177238915u, 682003330u, m_admin ? 500u : 1000u});
        m_groups.push_back({MakeSid(1, {SECURITY_WORLD_RID}), kEnabledGroup});
        if (m_admin) {
            // A limited token keeps the group, but only to deny access.
            m_groups.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                                m_elevated ? kEnabledGroup | SE_GROUP_OWNER : SE_GROUP_USE_FOR_DENY_ONLY});
        }
        m_groups.push_back(
            {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kEnabledGroup});
    }

    bool IsMember(const void* sid) const {
        for (const Group& g : m_groups) {
            // Comparing the sizes first keeps memcmp from reading past a shorter SID. A deny-only
            // Administrators group fails the first test, so a limited administrator is not a
            // member.
            if ((g.attributes & SE_GROUP_ENABLED) != 0 && g.sid.size() == SidLength(sid) &&
                std::memcmp(g.sid.data(), sid, g.sid.size()) == 0) {
                return true;
            }
        }
        return false;
    }

    // Writes the class's record; false with the error (ERROR_INSUFFICIENT_BUFFER and *needed).
    bool Query(TOKEN_INFORMATION_CLASS what, BYTE* out, DWORD length, DWORD* needed, DWORD& error) const {
        // The record is laid out here so that its size is known before the caller's buffer is
        // touched. Its structure fields stay zero until they are filled in after the copy.
        std::vector<BYTE> record;
        switch (what) {
        case TokenUser: {
            record.resize(sizeof(TOKEN_USER) + m_user.size());
            std::memcpy(record.data() + sizeof(TOKEN_USER), m_user.data(), m_user.size());
            break;
        }
        case TokenGroups: {
            // The SIDs are packed behind the array of entries. With 8-byte pointers and the usual
            // padding, an administrator has head = 8 + 3 * 16 = 56 and SIDs of 12, 16 and 16 bytes
            // at 56, 68 and 84, 100 bytes in total.
            const std::size_t head =
                offsetof(TOKEN_GROUPS, Groups) + m_groups.size() * sizeof(SID_AND_ATTRIBUTES);
            std::size_t total = head;
            for (const Group& g : m_groups) {
                total += g.sid.size();
            }
            record.resize(total);
            std::size_t at = head;
            for (const Group& g : m_groups) {
                std::memcpy(record.data() + at, g.sid.data(), g.sid.size());
                at += g.sid.size();
            }
            break;
        }
        case TokenElevation:
        case TokenElevationType:
            if (!OsHasElevation()) {
                error = ERROR_INVALID_PARAMETER; // unknown before Vista
                return false;
            }
            record.resize(sizeof(DWORD));
            break;
        default:
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        // Set before the length check, so a caller can ask with a null buffer, allocate this many
        // bytes and ask again. A refused class has already returned and leaves it alone.
        if (needed != nullptr) {
            *needed = static_cast<DWORD>(record.size());
        }
        if (out == nullptr || length < record.size()) {
            error = ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        // The pointers inside the record point into the caller's buffer.
        std::memcpy(out, record.data(), record.size());
        if (what == TokenUser) {
            auto* user = reinterpret_cast<TOKEN_USER*>(out);
            user->User.Sid = out + sizeof(TOKEN_USER);
            user->User.Attributes = 0;
        } else if (what == TokenGroups) {
            auto* groups = reinterpret_cast<TOKEN_GROUPS*>(out);
            groups->GroupCount = static_cast<DWORD>(m_groups.size());
            // Start and step must match the layout above, or the pointers would miss the copied
            // SIDs.
            std::size_t at = offsetof(TOKEN_GROUPS, Groups) + m_groups.size() * sizeof(SID_AND_ATTRIBUTES);
            for (std::size_t i = 0; i < m_groups.size(); ++i) {
                groups->Groups[i].Sid = out + at;
                groups->Groups[i].Attributes = m_groups[i].attributes;
                at += m_groups[i].sid.size();
            }
        } else if (what == TokenElevation) {
            const DWORD elevated = m_elevated ? 1 : 0;
            std::memcpy(out, &elevated, sizeof elevated);
        } else if (what == TokenElevationType) {
            const DWORD type = !m_admin ? TokenElevationTypeDefault
                                        : (m_elevated ? TokenElevationTypeFull : TokenElevationTypeLimited);
            std::memcpy(out, &type, sizeof type);
        }
        return true;
    }

private:
    bool m_admin{false};
    bool m_elevated{false};
    SidBytes m_user;
    std::vector<Group> m_groups;
};

} // namespace

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD, PHANDLE TokenHandle) {
    if (ProcessHandle == nullptr || TokenHandle == nullptr) {
        SetLastError(TokenHandle == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *TokenHandle = ikw::InsertHandle(std::make_shared<Token>());
    return TRUE;
}

// Threads have no token of their own here, and ERROR_NO_TOKEN is the answer after which Windows
// programs usually turn to OpenProcessToken.
BOOL OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE TokenHandle) {
    if (TokenHandle != nullptr) {
        *TokenHandle = nullptr;
    }
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
    const auto token = ikw::LookupHandleAs<Token>(TokenHandle);
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error = 0;
    if (!token->Query(TokenInformationClass, static_cast<BYTE*>(TokenInformation), TokenInformationLength,
                      ReturnLength, error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
    // On every failure *IsMember is left as it was, so the return value has to be looked at first.
    if (IsMember == nullptr || !ValidSid(SidToCheck)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (TokenHandle != nullptr) {
        // As on Windows, only an impersonation token is accepted here, and OpenProcessToken gives
        // a primary one.
        SetLastError(ikw::LookupHandleAs<Token>(TokenHandle) ? ERROR_NO_IMPERSONATION_TOKEN
                                                             : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *IsMember = Token().IsMember(SidToCheck) ? TRUE : FALSE;
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                              DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                              DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid) {
    // There are eight sub-authority parameters; a larger count would make the copy below read past
    // the array that gathers them.
    if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The block has to be released through FreeSid, which calls the matching free.
    auto* sid = static_cast<BYTE*>(std::calloc(1, 8 + 4u * nSubAuthorityCount));
    if (sid == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    sid[0] = SID_REVISION;
    sid[1] = nSubAuthorityCount;
    std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
    const DWORD sub[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                          nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // Arguments beyond the count are ignored. The values are copied in the machine's byte order,
    // which agrees with MakeSid on a little-endian one.
    std::memcpy(sid + 8, sub, 4u * nSubAuthorityCount);
    *pSid = sid;
    return TRUE;
}

PVOID FreeSid(PSID pSid) {
    std::free(pSid);
    return nullptr;
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID, PSID pSid, DWORD* cbSid) {
    SidBytes sid;
    switch (WellKnownSidType) {
    case WinNullSid:
        sid = MakeSid(0, {0});
        break;
    case WinWorldSid:
        sid = MakeSid(1, {SECURITY_WORLD_RID});
        break;
    case WinBuiltinAdministratorsSid:
        sid = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
        break;
    case WinBuiltinUsersSid:
        sid = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (cbSid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Saved before *cbSid is overwritten with the required size, which is reported on success and
    // on a short buffer alike: 16 bytes for Administrators, 12 for Everyone.
    const DWORD available = *cbSid;
    *cbSid = static_cast<DWORD>(sid.size());
    if (pSid == nullptr || available < sid.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pSid, sid.data(), sid.size());
    return TRUE;
}

BOOL EqualSid(PSID pSid1, PSID pSid2) {
    if (!ValidSid(pSid1) || !ValidSid(pSid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // Both "different" and "not a SID" return FALSE; the cleared error lets the caller tell them
    // apart.
    SetLastError(ERROR_SUCCESS);
    return SidLength(pSid1) == SidLength(pSid2) && std::memcmp(pSid1, pSid2, SidLength(pSid1)) == 0;
}

BOOL IsValidSid(PSID pSid) {
    return ValidSid(pSid) ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID pSid) {
    return ValidSid(pSid) ? SidLength(pSid) : 0;
}

BOOL IsUserAnAdmin() {
    // This asks about the rights in force, not the account: on "7" with IKW_ADMIN at "1" and
    // IKW_ELEVATED at "0" the answer is FALSE.
    const SidBytes admins = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    return Token().IsMember(admins.data()) ? TRUE : FALSE;
}

namespace {

// A descriptor of this layer: a mark, then the text with its terminator.
constexpr char kDescriptorMark[4] = {'I', 'K', 'S', 'D'};

bool IsDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    return descriptor != nullptr && std::memcmp(descriptor, kDescriptorMark, sizeof(kDescriptorMark)) == 0;
}

// Only the parts a descriptor's text may hold: owner, group, DACL and SACL with their entries.
bool IsDescriptorText(const std::u16string& text) {
    // Text such as "D:(A;;GA;;;WD)" passes. This tests the length, the colon in second place and
    // that there are no spaces, control or non-ASCII characters; the entries are not parsed.
    if (text.size() < 2 || text.size() > 4096 || text[1] != u':') {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c > 0x20 && c < 0x7F; });
}

HLOCAL CopyBlock(const void* data, std::size_t size) {
    // LMEM_FIXED makes the handle the address itself, so it can be written to at once. The caller
    // owns the block and releases it with LocalFree.
    HLOCAL block = LocalAlloc(LMEM_FIXED, size);
    if (block != nullptr) {
        std::memcpy(block, data, size);
    }
    return block;
}

} // namespace

PSECURITY_DESCRIPTOR ikw::security::MakeDescriptor(const std::u16string& text, ULONG* size) {
    // The last two zero bytes are the terminator by which DescriptorText finds the end. "D:" takes
    // 4 + 3 * 2 = 10 bytes.
    std::vector<std::uint8_t> bytes(sizeof(kDescriptorMark) + (text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(bytes.data(), kDescriptorMark, sizeof(kDescriptorMark));
    std::memcpy(bytes.data() + sizeof(kDescriptorMark), text.data(), text.size() * sizeof(char16_t));
    if (size != nullptr) {
        *size = static_cast<ULONG>(bytes.size());
    }
    return CopyBlock(bytes.data(), bytes.size());
}

std::u16string ikw::security::DescriptorText(PSECURITY_DESCRIPTOR descriptor) {
    if (!IsDescriptor(descriptor)) {
        return {};
    }
    return std::u16string(ikw::WideView(reinterpret_cast<const WCHAR*>(
        static_cast<const std::uint8_t*>(descriptor) + sizeof(kDescriptorMark))));
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, PULONG size) {
    if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string value(text);
    if (!IsDescriptorText(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *descriptor = ikw::security::MakeDescriptor(value, size);
    return *descriptor != nullptr ? TRUE : FALSE;
}

BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR descriptor, DWORD revision,
                                                          SECURITY_INFORMATION, LPWSTR* text, PULONG length) {
    if (!IsDescriptor(descriptor) || text == nullptr || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    const std::u16string value = ikw::security::DescriptorText(descriptor);
    *text = static_cast<LPWSTR>(CopyBlock(value.c_str(), (value.size() + 1) * sizeof(char16_t)));
    // Counted in characters with the terminator, while MakeDescriptor reports bytes: "D:" gives 3
    // here and 10 there.
    if (length != nullptr) {
        *length = static_cast<ULONG>(value.size() + 1);
    }
    return *text != nullptr ? TRUE : FALSE;
}
