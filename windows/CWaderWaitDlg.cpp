/*
 * Checks the four cartridge slots of one printer in a single pass and, when one is flagged, asks
 * the user whether to go on. DoModal resets the last outcome and starts OnInitDialog, either
 * through the hidden window or by a direct call. OnInitDialog turns the printer's or the chips'
 * answers into four flags and passes them to DispError, which stores them and ends through
 * EndCheck. A step that fails sets the error word and returns FALSE, so a caller has to read
 * GetError as well as the continue code.
 */
#include "windows/CWaderWaitDlg.h"

#include "engine/CPrinterStatus.h"
#include "engine/StatusBuff.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "win/profile.h"
#include "windows/CVornFY06WrDlg.h"
#include "windows/CVornWaitDialog.h"
#include "windows/VornIIStatusCheck.h"
#include "windows/VornStatusCheck.h"
#include "windows/VornWrDlg.h"

namespace {

constexpr int kAllSlots = 0xF;

} // namespace

CWaderWaitDlg::CWaderWaitDlg() : CModelessDialogBase(kTemplateId, nullptr) {}

int CWaderWaitDlg::DoModal(LPCWSTR printerName) {
    CTraceLog trace(u"CWaderWaitDlg::DoModal");
    trace.Print(u"csPrinterName = %s\n", printerName != nullptr ? printerName : u"");
    m_nError = 0;
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    if (!Initialize()) {
        return 1;
    }
    // The result of OnInitDialog is not needed here: a failure is already in m_nError, and 1 is
    // returned either way.
    if (m_nWindowMode == 0) {
        trace.Print(u"Not create window\n");
        OnInitDialog();
        return 1;
    }
    // WM_INITDIALOG sets this, so after the loop it tells a check that has run from a window that
    // never came up. Without it a finished check could run twice, or a failed creation could pass
    // for a check.
    m_bWindowMade = FALSE;
    const int code = CModelessDialogBase::DoModal();
    if (m_bWindowMade) {
        return code;
    }
    // Without the template or the language library the check still runs, without windows.
    trace.Print(u"Failed to create dialog window\n");
    // Mode 0 also keeps both checkers windowless and makes DispError leave out the warning.
    m_nWindowMode = 0;
    OnInitDialog();
    return 1;
}

BOOL CWaderWaitDlg::Initialize() {
    if (m_strPrinterName.empty()) {
        m_nError = kNoPrinterName;
        return FALSE;
    }
    m_bAnyError = 0;
    m_nContinueCode = kContinue;
    for (GenuineInkResult& entry : m_Entries) {
        entry = GenuineInkResult{};
    }
    return TRUE;
}

INT_PTR CWaderWaitDlg::DialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) {
        return FALSE;
    }
    m_bWindowMade = TRUE;
    // A failed check never reaches DispError, so the dialog must be ended here or its modal loop
    // would go on running.
    if (!OnInitDialog()) {
        EndCheck(1);
    }
    return FALSE;
}

BOOL CWaderWaitDlg::OnInitDialog() {
    CTraceLog trace(u"CWaderWaitDlg::OnInitDialog");
    m_bFinished = 0;
    VornStatusCheck status(nullptr);
    if (m_nWindowMode == 0) {
        status.SetWindowMode(0);
    }
    const int statusError = status.CheckPrnStatus(m_strPrinterName.c_str(), 0);
    if (statusError != 0) {
        trace.Print(u"Error VornStatusCheck : %d\n", statusError);
        m_nError = kStatusFailed;
        return FALSE;
    }
    StatusBuff buff;
    if (const CPrinterStatus* reply = status.GetStatusObject(); reply != nullptr) {
        reply->GetStatusBuff(&buff);
    }
    // The ink codes are stored before any verdict, so they are there for the caller even when a
    // later step fails.
    for (int slot = 0; slot < kSlots; ++slot) {
        m_Entries[slot].m1 = static_cast<BYTE>(buff.wInkCode[slot] & 0xFF);
        m_Entries[slot].m2 = static_cast<BYTE>(buff.wInkColor[slot] & 0xFF);
        trace.Print(u"Ink field m1 = %#x, m2 = %#x\n", m_Entries[slot].m1, m_Entries[slot].m2);
    }
    int inkMask = status.GetRCCode();
    // An unknown or empty mask counts as all four slots. Other values are cut to the low four bits
    // afterwards: 0x13 leaves 0x3, the first two slots, while 0x10 leaves 0 and ends as
    // kNoCartridge.
    if (inkMask == -1 || inkMask == 0) {
        inkMask = kAllSlots;
    }
    trace.Print(u"RCcode = %#x\n", inkMask);
    inkMask &= kAllSlots;
    if (inkMask == 0) {
        m_nError = kNoCartridge;
        return FALSE;
    }
    const int logoFlags = status.GetLogoResult();
    trace.Print(u"LOGO result : %#x\n", logoFlags);
    int flags[kSlots] = {};
    // Any value but -1 settles the verdict, and the chips are then not read.
    if (logoFlags != -1) {
        VornWrDlg::CheckLOGOflagErr(logoFlags, static_cast<unsigned>(inkMask), flags, sizeof flags);
        DispError(flags);
        return TRUE;
    }
    VornIIStatusCheck chips(nullptr);
    if (m_nWindowMode == 0) {
        chips.SetWindowMode(0);
    }
    const int chipError = chips.CheckComInkStatus(m_strPrinterName.c_str(), 1, 1);
    if (chipError != 0) {
        trace.Print(u"Error VornIIStatusCheck : %d\n", chipError);
        m_nError = kChipsFailed;
        return FALSE;
    }
    chips.GetResultFlags(flags, sizeof flags);
    DispError(flags);
    trace.Print(u"Exit CWaderWaitDlg::OnResultTWStatus\n");
    return TRUE;
}

void CWaderWaitDlg::DispError(const int flags[kSlots]) {
    CTraceLog trace(u"CWaderWaitDlg::DispError");
    // A verdict that comes after the end must not show a second warning.
    if (m_bFinished != 0) {
        EndCheck(1);
        return;
    }
    m_bAnyError = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        m_Entries[slot].LogoError = flags[slot];
        // Only the value 1 counts as flagged, though the entry keeps whatever value the slot was
        // given.
        if (flags[slot] == 1) {
            m_bAnyError = 1;
        }
    }
    m_nContinueCode = kContinue;
    if (m_bAnyError == 0) {
        trace.Print(u"Check result : all OK\n");
        EndCheck(1);
        return;
    }
    trace.Print(u"Check result : logo error occured\n");
    if (m_nWindowMode == 0) {
        EndCheck(1);
        return;
    }
    int variant = -1;
    int showHelp = 0;
    const LPCWSTR profile = g_MonitorContext.m_BaseInfo.m_strProfileName.c_str();
    // The country's variant is used only when the profile switch is 1 on an NT system with a known
    // nation; otherwise the variant stays -1 without help. No reminder type is asked for, because
    // this check has no daily or weekly rule.
    if (GetPrivateProfileIntW(u"VORN", u"MKIWT", 0, profile) == 1 && g_MonitorContext.m_bWinNT) {
        const int nation = GetNationCode();
        if (nation != -1) {
            variant = CVornWaitDialog::LookupGeoRule(nation, nullptr, &showHelp);
        }
    }
    const int result = CVornFY06WrDlg::ShowVariant(variant, m_hWnd, flags, nullptr, showHelp);
    trace.Print(u"Warning result : iRet = %s\n", result == 1   ? u"IDOK"
                                                 : result == 2 ? u"IDCANCEL"
                                                               : u"OtherID");
    // Only an explicit cancel stops the caller; any other result of the warning counts as going
    // on.
    m_nContinueCode = result == CVornFY06WrDlg::kCancel ? kCancel : kContinue;
    EndCheck(m_nContinueCode);
}

void CWaderWaitDlg::EndCheck(int code) {
    // Without a window this mark is all that ending the check does.
    m_bFinished = 1;
    // One end only: a second quit would end the loop the check runs inside.
    if (m_hWnd != nullptr && !m_bEnded) {
        EndDialog(code);
    }
}
