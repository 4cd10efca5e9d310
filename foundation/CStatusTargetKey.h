// A printer's target key for its status values ("Status", "Channel", "ComStatus" and the
// notification settings), found by FindStatusTargetKey once and opened once, for a caller that
// writes and reads several of them in a row, as a poll does.
#pragma once

#include "foundation/CRegistryKey.h"
#include "win/types.h"

class CStatusTargetKey {
public:
    // create = TRUE makes the key again when it went missing after it was found (KEY_ALL_ACCESS);
    // FALSE only opens it for reading.
    CStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, BOOL create);
    CStatusTargetKey(const CStatusTargetKey&) = delete;
    CStatusTargetKey& operator=(const CStatusTargetKey&) = delete;

    // Whether the printer has a target key at all; the key may still have failed to open.
    BOOL IsFound() const { return m_bFound; }
    CRegistryKey& Key() { return m_key; }
    const CRegistryKey& Key() const { return m_key; }

private:
    BOOL m_bFound{FALSE};
    CRegistryKey m_key;
};
