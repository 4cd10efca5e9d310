// Ink ordering for the status window: whether the driver offers it for the printer, the four
// thresholds at which the user is reminded and the one last reminded (kept per printer in its
// per-user key), the driver's ordering program started with a parameter file, and the
// where-to-buy buttons' address. What lasts is in the registry; an object may be kept while what
// it read when it was made still holds (Refresh).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/StatusBuff.h"
#include "foundation/CRegistryKey.h"
#include "ikw/filewatch.h"
#include "ikw/registry.h"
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

    // Brings the object to what a new one would read, reading again only what may have changed:
    // FALSE (the object is to be made anew) unless the context names the same printer and
    // driver, no process wrote the machine's hive (the spooler's printers and drivers, the
    // IO_URL key) and the driver's data and setup data files are as they were. Thresholds read
    // through the driver's registry library, which tells of no change, are read again.
    BOOL Refresh();

    std::u16string m_strDepExe;
    BOOL m_bEnable{FALSE};
    DWORD BorderLine[4]{20, 10, 5, 0};

private:
    void ReadBorderLine();
    // What the constructor read from, taken before it read.
    struct Inputs {
        std::u16string printer;
        std::u16string driver;
        std::u16string driverKey;
        std::uint64_t settings{0};
        bool redirected{false};
        ikw::registry::ReadStamp machine{};
        bool operator==(const Inputs&) const = default;
    };
    static bool TakeInputs(Inputs& inputs);
    // The thresholds' key opens in the machine's hive, whose stamp tells of its changes.
    static bool MachineOrderKey(const std::u16string& driver);
    // Watches the printer driver's data file and setup data file, which the setup values come from.
    static bool WatchDriverFiles(LPCWSTR printerName, ikw::FileWatch::Mark& mark);

    Inputs m_Inputs;
    ikw::FileWatch::Mark m_DriverFiles;
    bool m_bKeepable{false};
    bool m_bBorderKept{false}; // the thresholds came from the machine's hive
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
