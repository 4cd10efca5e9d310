// Access tokens and security identifiers of the simulated machine. Whether the user is an
// administrator, and whether the process runs elevated, are machine settings: IKW_ADMIN ("1" or
// "0"; unset: the host user is root) and IKW_ELEVATED (systems from Vista on; "0" filters the
// administrators group as a limited token does; unset: elevated).
#pragma once

#include "win/handle.h"
#include "win/types.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE 68
#define SECURITY_NULL_SID_AUTHORITY                                                                          \
    {                                                                                                        \
        { 0, 0, 0, 0, 0, 0 }                                                                                 \
    }
#define SECURITY_WORLD_SID_AUTHORITY                                                                         \
    {                                                                                                        \
        { 0, 0, 0, 0, 0, 1 }                                                                                 \
    }
#define SECURITY_NT_AUTHORITY                                                                                \
    {                                                                                                        \
        { 0, 0, 0, 0, 0, 5 }                                                                                 \
    }
#define SECURITY_WORLD_RID 0x00000000u
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define SECURITY_NT_NON_UNIQUE 0x00000015u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
#define DOMAIN_ALIAS_RID_USERS 0x00000221u

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
};

#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_OWNER 0x00000008u
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
    TokenPrivileges = 3,
    TokenOwner = 4,
    TokenPrimaryGroup = 5,
    TokenType = 8,
    TokenElevationType = 18,
    TokenLinkedToken = 19,
    TokenElevation = 20,
};
enum TOKEN_ELEVATION_TYPE {
    TokenElevationTypeDefault = 1,
    TokenElevationTypeFull = 2,
    TokenElevationTypeLimited = 3,
};
enum WELL_KNOWN_SID_TYPE {
    WinNullSid = 0,
    WinWorldSid = 1,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
};

#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ALL_ACCESS 0x000F01FFu

#ifndef ERROR_NO_TOKEN
#define ERROR_NO_TOKEN 1008L
#endif
#ifndef ERROR_NO_IMPERSONATION_TOKEN
#define ERROR_NO_IMPERSONATION_TOKEN 1309L
#endif
#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
#endif

WINADVAPI BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// No thread impersonates: always ERROR_NO_TOKEN.
WINADVAPI BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf,
                               PHANDLE TokenHandle);
WINADVAPI BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                   LPVOID TokenInformation, DWORD TokenInformationLength,
                                   PDWORD ReturnLength);
// TokenHandle NULL: the caller's token.
WINADVAPI BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

WINADVAPI BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                        BYTE nSubAuthorityCount, DWORD nSubAuthority0, DWORD nSubAuthority1,
                                        DWORD nSubAuthority2, DWORD nSubAuthority3, DWORD nSubAuthority4,
                                        DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                                        PSID* pSid);
WINADVAPI PVOID FreeSid(PSID pSid);
WINADVAPI BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid,
                                  DWORD* cbSid);
WINADVAPI BOOL EqualSid(PSID pSid1, PSID pSid2);
WINADVAPI BOOL IsValidSid(PSID pSid);
WINADVAPI DWORD GetLengthSid(PSID pSid);

// shell32's short form: an administrator running with the administrators group enabled.
SHSTDAPI BOOL IsUserAnAdmin();

// Security descriptors in their text form. A descriptor made here holds its text as given; a
// folder created with one keeps it, and GetFileSecurityW gives it back. Access is not enforced:
// the text says who may write, and callers check what they made.
using PSECURITY_DESCRIPTOR = void*;
using SECURITY_INFORMATION = DWORD;
#define SDDL_REVISION_1 1
#define OWNER_SECURITY_INFORMATION 0x00000001u
#define GROUP_SECURITY_INFORMATION 0x00000002u
#define DACL_SECURITY_INFORMATION 0x00000004u
#ifndef ERROR_INVALID_SECURITY_DESCR
#define ERROR_INVALID_SECURITY_DESCR 1338L
#endif
// The descriptor is one block freed with LocalFree.
WINADVAPI BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                    DWORD StringSDRevision,
                                                                    PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                    PULONG SecurityDescriptorSize);
// The text is one block freed with LocalFree.
WINADVAPI BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR SecurityDescriptor,
                                                                    DWORD RequestedStringSDRevision,
                                                                    SECURITY_INFORMATION SecurityInformation,
                                                                    LPWSTR* StringSecurityDescriptor,
                                                                    PULONG StringSecurityDescriptorLen);
// A folder created without a descriptor answers "D:(A;OICI;FA;;;WD)" (everyone may do all).
WINADVAPI BOOL GetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                                PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength,
                                LPDWORD lpnLengthNeeded);
