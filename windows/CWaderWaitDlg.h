// The genuine-cartridge check of a printer: a hidden dialog (template 107, no parent) runs it in
// its WM_INITDIALOG, or the same steps run directly when no window may be made or none came into
// being. It reads one status reply with the status checker and decides by the reply's logo flags
// and ink mask; when the printer does not know its logo flags, the chip checker compares each
// cartridge's vendor text. A flagged cartridge shows the non-genuine warning of the user's
// country when windows are allowed, and the user's answer is kept as the continue code.
#pragma once

#include <string>

#include "foundation/CModelessDialogBase.h"
#include "windows/GenuineCheckDetail.h"

class CWaderWaitDlg : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 107;
    static constexpr int kSlots = 4;
    // Continue codes.
    static constexpr int kContinue = 1;
    static constexpr int kCancel = 2;
    // Error words of the check.
    static constexpr int kNoPrinterName = -50;
    static constexpr int kStatusFailed = -63;
    static constexpr int kNoCartridge = -64;
    static constexpr int kChipsFailed = -65;

    CWaderWaitDlg();

    using CModelessDialogBase::DoModal;
    // Runs the check; the loop's code, or 1 when no window ran. The outcome is in the error
    // word, the flags and the entries.
    int DoModal(LPCWSTR printerName);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    BOOL Initialize();
    BOOL OnInitDialog();
    // Takes the four slots' verdicts and, for a flagged one, asks the user with the warning.
    void DispError(const int flags[kSlots]);
    void EndCheck(int code);

    // 1: windows may be made and the warning shown; 0: nothing is shown.
    void SetWindowMode(int mode) { m_nWindowMode = mode; }
    int GetWindowMode() const { return m_nWindowMode; }
    int GetError() const { return m_nError; }
    int GetAnyError() const { return m_bAnyError; }
    int GetContinueCode() const { return m_nContinueCode; }
    const GenuineInkResult* GetEntries() const { return m_Entries; }

private:
    int m_bAnyError{0};
    int m_nContinueCode{kContinue};
    GenuineInkResult m_Entries[kSlots]{};
    int m_nError{0};
    int m_bFinished{0};
    std::u16string m_strPrinterName;
    int m_nWindowMode{1};
    // The hidden window got its WM_INITDIALOG.
    BOOL m_bWindowMade{FALSE};
};
