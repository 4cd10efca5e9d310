// The cartridge check of a print job that waits for it: a hidden dialog that reads the
// printer's cartridge state with the checkers, decides by the user's country and a reminder
// rule whether a non-genuine cartridge is worth a warning now, shows the warning and tells the
// status window the user's choice. The date of the last warning the user went on from is kept
// in the printer's key ("VornLastCheck").
#pragma once

#include <string>

#include "foundation/CModelessDialogBase.h"
#include "win/time.h"

class CProgressMeter;

// The day of the year of a month (1 to 12) and day, February always of 28 days; a month outside
// 2 to 12 adds nothing to the day.
int DayOfYear(int month, int day);

class CVornWaitDialog : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 107;
    // Results of DoModal.
    static constexpr int kContinue = 1;
    static constexpr int kCancel = 2;
    static constexpr int kNothingToDo = 16;
    // Reminder types of the country rules.
    static constexpr int kWeekly = 1;
    static constexpr int kDaily = 2;
    static constexpr int kAlways = 3;

    // The status window passes no parent and sets the owner window afterwards.
    explicit CVornWaitDialog(HWND parent);

    using CModelessDialogBase::DoModal;
    // 1 the user went on or nothing was wrong, 2 the user cancelled, 16 nothing to do.
    int DoModal(LPCWSTR printerName, LPCWSTR profileName, CProgressMeter* meter);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The variant of a nation code and its reminder type and show-help flag: the first row of
    // the code, else the end row's; -1 (no nation) is not looked up: variant and reminder -1.
    static int LookupGeoRule(int nation, int* reminder, int* showHelp);
    BOOL IsReminderDue(int type, int inkMask);
    BOOL Initialize();
    // "DebugSysTimeStr" when set, else the system's date (UTC).
    void GetToday(SYSTEMTIME* today);
    // FALSE without a stored date, and for one that is no real day or lies after today.
    BOOL ReadLastCheck(SYSTEMTIME* date);
    void WriteLastCheck();
    // "year,month,day", each from its leading digits (0 without any).
    static void ParseDate(LPCWSTR text, SYSTEMTIME* date);
    void DispErrorAndSendEXCmd(const int flags[4]);
    void Finish(int code);

    HWND m_hOwnerWnd{nullptr};
    CProgressMeter* m_pMeter{nullptr};
    int m_bFinished{0};
    std::u16string m_strPrinterName;
    std::u16string m_strInfoFileName;
    int m_nCountryRules{0};
    SYSTEMTIME m_Today{};
    int m_nVariant{-1};
    int m_nReminder{-1};
    int m_nShowHelp{0};

protected:
    BOOL OnInitDialog();

private:
    // The verdict over all four slots, after the country's rules.
    void CheckAllSlots(int logoFlags, const int statusFlags[4]);
    // The verdict for the ink mask's slots, without country rules.
    void CheckMaskedSlots(int inkMask, int logoFlags);
};
