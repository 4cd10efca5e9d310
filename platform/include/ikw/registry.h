// Layer-internal access to the registry store: one transaction for a batch of calls, the hive
// files, and the testing hooks (chosen calls failing, a log of writes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"

namespace ikw::registry {

// The calls a test can make fail. For Open, Create and DeleteKey the key is the one the call
// opens, creates or deletes; for the others it is the key of the handle.
enum class Call { Open, Create, QueryValue, SetValue, DeleteValue, DeleteKey, EnumKey, EnumValue, QueryInfo };

// Makes the next `times` calls (every call when negative) of `call` on the key `keyPath` fail
// with `error`. The path starts with the root's name ("HKEY_CURRENT_USER\Software\X", or the
// short forms HKCU, HKLM, HKCR) and compares without case.
IKW_API void FailCall(Call call, std::u16string_view keyPath, LONG error, int times = -1);
// The same for one value of the key (QueryValue, SetValue, DeleteValue).
IKW_API void FailValueCall(Call call, std::u16string_view keyPath, std::u16string_view valueName, LONG error,
                           int times = -1);
IKW_API void ClearFailures();

// What a successful write call did, in call order (this process only).
struct WriteRecord {
    Call call;
    std::u16string keyPath; // canonical: "HKEY_LOCAL_MACHINE\SOFTWARE\..." with the spelling used
    std::u16string valueName;
    DWORD type = 0;
    std::vector<BYTE> data;
};
IKW_API void StartWriteLog();
IKW_API std::vector<WriteRecord> TakeWriteLog();
IKW_API void StopWriteLog();

// Testing hooks that order this process's steps against another process's (nullptr: none).
// `looked` runs in a read that finds that other processes wrote since it last looked, between
// its look at the change number and its look at the list of what they changed; `published` runs
// in a write of this process once it told every process what it changes, before it commits.
IKW_API void SetChangeHooks(void (*looked)(), void (*published)());

// The access mask a key handle was opened with (flags such as KEY_WOW64_64KEY are kept) and its
// canonical path; false for a handle that is not an open key.
IKW_API bool HandleInfo(HKEY key, REGSAM& access, std::u16string& path);

// "HKEY_LOCAL_MACHINE"/"HKLM", "HKEY_CURRENT_USER"/"HKCU", "HKEY_CLASSES_ROOT"/"HKCR" (without
// case) and back; nullptr or "" when unknown.
IKW_API HKEY RootFromName(std::u16string_view name);
IKW_API std::u16string RootName(HKEY root);

// The host file of the hive that holds `root` in the current machine root.
IKW_API std::string HiveFile(HKEY root);
// Forgets this process's open hive connections, so the next call opens the files again.
IKW_API void CloseHives();

// The state of the hive that holds a root, for a caller that keeps what it found there: two
// equal stamps tell the same hive file, written by no process of the machine root in between
// (every write moves the hive's change number).
struct ReadStamp {
    std::uint64_t hive = 0;   // this process's connection
    std::uint64_t change = 0; // the shared change number
    bool operator==(const ReadStamp&) const = default;
};
// False when nothing read now may be kept: a write under way, a hive that cannot tell of other
// processes' writes or cannot be opened, a failure a test asked for.
IKW_API bool CurrentReadStamp(HKEY root, ReadStamp& stamp);

// Every registry write of this thread between construction and Commit is one transaction per
// hive: all of it is stored, or none of it. Other threads of the process wait meanwhile.
class IKW_API Transaction {
public:
    Transaction();
    ~Transaction(); // rolls back unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LONG Commit();

private:
    bool m_owner{false};
    bool m_done{false};
};

} // namespace ikw::registry
