// The printer driver's utility library: the names and signatures its callers rely on, and a
// load of it for one use. A missing library or entry point is a normal answer.
#pragma once

#include <array>

#include "win/types.h"

// Kinds that UtIsSupportTypeW is asked about.
inline constexpr int UT_SUPPORT_INK_REPLACEMENT = 0;
inline constexpr int UT_SUPPORT_PAPER_JAM = 4;

// (printer, driver, kind) → 16 bits, non-zero = the kind is supported.
using PFN_UtIsSupportTypeW = WORD(WINAPI*)(LPCWSTR printerName, LPCWSTR driverName, int kind);
// UtInkReplacementW, UtSetupfromIkwW, WndMethodPaperJamW: (printer, driver, port, model ID).
using PFN_UtTroubleshootW = BOOL(WINAPI*)(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                          LPCWSTR modelId);
// WndInkReplacementW: the same names and the status row's troubleshooting parameter.
using PFN_WndInkReplacementW = BOOL(WINAPI*)(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                             LPCWSTR modelId, DWORD param);
// The tray's maintenance calls: the printer name and three strings; the result is not used.
using PFN_UtMaintenanceW = BOOL(WINAPI*)(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);

inline constexpr const char* UT_ISSUPPORTTYPE = "UtIsSupportTypeW";
inline constexpr const char* UT_INKREPLACEMENT = "UtInkReplacementW";
inline constexpr const char* WND_INKREPLACEMENT = "WndInkReplacementW";
inline constexpr const char* UT_SETUPFROMIKW = "UtSetupfromIkwW";
inline constexpr const char* WND_METHODPAPERJAM = "WndMethodPaperJamW";

// The tray's function table: the number after "/U" of a menu value, the export, and whether
// the tray calls it (with PFN_UtMaintenanceW's arguments).
struct UtilityFunction {
    int nNumber;
    const char* pszExport;
    bool bCalled;
};
inline constexpr std::array<UtilityFunction, 13> g_UtilityFunctions = {{
    {1, "UtPrintNozzleTestPatternW", true},
    {2, "UtCleanHeadW", true},
    {3, "UtAlignGapW", true},
    {4, "WndInkReplacementW", false},
    {5, "UtInkReplacementW", false},
    {6, "UtSetupW", false},
    {7, "UtAbsInkRepW", false},
    {8, "UtSetupfromIkwW", false},
    {9, "UtAlignCutterW", false},
    {10, "UtCleanCutterW", false},
    {11, "UtAutoCleanHeadW", true},
    {12, "UtSetupAutoCleanHeadW", false},
    {13, "WndMaintenanceTankReplacementW", false},
}};
// The row of a function number, or null.
const UtilityFunction* FindUtilityFunction(int number);

class CDriverUtility {
public:
    // Loads the library for this use. Only a full path (drive or share, folder and file name) is
    // loaded: a bare name, a path without its folder (no install folder known) or a folder
    // alone loads nothing.
    explicit CDriverUtility(LPCWSTR libraryPath);
    virtual ~CDriverUtility();
    CDriverUtility(const CDriverUtility&) = delete;
    CDriverUtility& operator=(const CDriverUtility&) = delete;

    BOOL IsLoaded() const { return m_hModule != nullptr; }
    // The entry by its ANSI name; null when it is missing or nothing is loaded.
    FARPROC GetEntry(const char* name) const;
    BOOL HasEntry(const char* name) const { return GetEntry(name) != nullptr; }
    template <class Fn>
    Fn GetEntryAs(const char* name) const {
        return reinterpret_cast<Fn>(GetEntry(name));
    }

    // UtIsSupportTypeW(printer, driver, kind): TRUE with its 16-bit answer in `answer`; FALSE
    // when the entry is missing or the call raised an exception.
    BOOL IsSupportType(LPCWSTR printerName, LPCWSTR driverName, int kind, WORD& answer) const;

    // Whether a path names a library file in a known folder.
    static BOOL IsLoadablePath(LPCWSTR libraryPath);

private:
    HMODULE m_hModule{nullptr};
};
