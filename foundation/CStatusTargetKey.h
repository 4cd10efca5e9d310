// A printer's target key for its status values ("Status", "Channel", "ComStatus" and the
// notification settings), for a caller that writes and reads several of them in a row, as a poll
// does. What a key of a printer was found to be and to hold is kept per printer while no process
// of the machine writes the user's hive: a poll of an unchanged printer then neither looks for
// the key nor opens it nor reads a value of it again, and a value that already holds what is to
// be stored is not written. Any write of any process (a setting changed, the key deleted or made
// again) makes the next use look and read anew.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CRegistryKey.h"
#include "ikw/registry.h"
#include "win/types.h"

class CStatusTargetKey {
public:
    // create = TRUE makes the key again when it went missing after it was found (KEY_ALL_ACCESS);
    // FALSE only opens it for reading. The key is opened when a value needs it.
    CStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, BOOL create);
    ~CStatusTargetKey();
    CStatusTargetKey(const CStatusTargetKey&) = delete;
    CStatusTargetKey& operator=(const CStatusTargetKey&) = delete;

    // Whether the printer has a target key at all; the key may still fail to open.
    BOOL IsFound() const { return m_bFound; }
    BOOL IsOpen();

    // Whether the value holds exactly these bytes of this type.
    bool Holds(LPCWSTR name, DWORD type, const void* bytes, DWORD size);
    // Writes the value unless it holds these bytes already; FALSE when the key is not open or the
    // write failed.
    BOOL Store(LPCWSTR name, DWORD type, const void* bytes, DWORD size);
    // As CRegistryKey::QueryDword: up to 4 bytes over the default.
    DWORD QueryDword(LPCWSTR name, DWORD defaultValue);
    // The same of a value of a subkey (opened for reading); FALSE when the subkey does not open.
    BOOL QuerySubKeyDword(LPCWSTR subKey, LPCWSTR name, DWORD defaultValue, DWORD* value);

    struct Fact; // what was read of the key

private:
    // The kept facts of this printer while they hold, else nullptr (the table locked meanwhile).
    class Kept;
    static constexpr DWORD kPathChars = 260;
    BOOL Find(LPCWSTR printerName, LPCWSTR portName);
    bool Learn(LPCWSTR subKey, LPCWSTR name, Fact& fact);
    // 1 read and to be kept, 0 read (a failure that may pass), -1 not read.
    int ReadValue(LPCWSTR subKey, LPCWSTR name, Fact& fact);
    void Open();

    BOOL m_bFound{FALSE};
    BOOL m_bCreate{FALSE};
    bool m_bTried{false}; // the key was opened, or opening it failed
    WCHAR m_szPath[kPathChars + 1] = {};
    CRegistryKey m_key;
    // The printer's kept entry (index and generation) and the hive's state it holds for; an
    // entry another caller has moved on since is not used.
    int m_nEntry{-1};
    std::uint64_t m_nGeneration{0};
    ikw::registry::ReadStamp m_stamp;
};
