// Ink ordering for the status window: whether the driver offers it for the printer, the four
// thresholds at which the user is reminded and the one last reminded (kept per printer in its
// per-user key), the driver's ordering program started with a parameter file, and the
// where-to-buy buttons' address. An object lives for one call; what lasts is in the registry.
#pragma once

#include <string>
#include <string_view>

#include "engine/StatusBuff.h"
#include "foundation/CRegistryKey.h"
#include "win/types.h"

class CInkOrder {
public:
    // Reads the ordering program and whether the printer's driver offers ordering at all, then
    // the thresholds of the context's driver.
    CInkOrder();
    virtual ~CInkOrder() = default;

    // GetBorder's answer for a level above every threshold: no reminder is due.
    static constexpr DWORD kNoBorder = 0xFFFFFFFF;

    // While the driver offers no ordering, every operation but these five does nothing and
    // answers 0, -1 or FALSE.
    BOOL IsPopupEnabled() const;
    DWORD GetBorder(DWORD level) const;
    BOOL CheckPopupState(LPCWSTR key) const;
    static BOOL IsIoUrlKeyPresent(LPCWSTR driverName);
    static std::u16string GetCustomBtnWhereToBuy(LPCWSTR driverName);

    // The smallest threshold last reminded over the four inks; -1 when none is stored.
    DWORD GetMinOrderLevel(LPCWSTR key) const;
    // The DWORD, 100 when missing; 0 when the key does not open.
    DWORD ReadLevelValue(LPCWSTR key, LPCWSTR name) const;
    void WriteLevelValue(LPCWSTR key, LPCWSTR name, DWORD value) const;
    DWORD GetDisableState(LPCWSTR key) const;
    void SetDisableState(LPCWSTR key, DWORD value) const;
    // The threshold for the level written for all four inks; FALSE when the key does not open.
    BOOL SetOrderLevels(LPCWSTR key, DWORD level);
    // The first threshold written for each ink that has none yet.
    BOOL CreateOrderLevels(LPCWSTR key);
    // Starts the ordering program with a parameter file of the status and threshold; TRUE
    // without starting anything when the driver names no program. FALSE, with nothing started,
    // for names holding a double quote, which the program's file cannot carry.
    BOOL CallInkOrder(StatusBuff status, DWORD threshold) const;
    // Opens the ordering address with the ink levels of the status (none for NULL).
    BOOL OpenBuyURL(const StatusBuff* status) const;

    // The parameter file's text for a status and threshold.
    std::u16string MakeOrderParameters(const StatusBuff& status, DWORD threshold) const;
    // The name of the mutex the ordering program holds while its pop-up is open.
    std::u16string GetPopupMutexName(LPCWSTR key) const;

    std::u16string m_strDepExe;
    BOOL m_bEnable{FALSE};
    DWORD BorderLine[4]{20, 10, 5, 0};

private:
    void ReadBorderLine();
    // FALSE without ordering or when the key does not open for writing.
    BOOL OpenLevels(LPCWSTR key, CRegistryKey& target);
};

// The mutex the ordering program holds while its pop-up is open, made from the printer's
// per-user key name and the program's file name; the pop-up's creator and the status window's
// reminder both build it here.
std::u16string InkOrderPopupMutexName(std::u16string_view keyName, std::u16string_view programName);

// The four thresholds of a "BorderLine" text: each field up to the next ',' read as a decimal
// number, a text with fewer fields repeating its last one.
void ParseBorderLine(const std::u16string& text, DWORD out[4]);
