/*
 * Extends the base preferences dialog with three optional check boxes whose values pass between
 * the registry, the member fields and the controls. OnInitDialog probes the driver's machine key
 * and sets the availability flags, which GetFromReg and SetToReg then follow, so the probe has to
 * come before any load. UpdateControls moves the values between fields and boxes, and SetToReg
 * writes them after the base class has saved its own. A box the template lacks is passed over, and
 * its field keeps its value.
 */
#include "api/CIkwEnvDlg2.h"

#include "api/StatusValues.h"
#include "foundation/CRedirectRegKey.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "win/format.h"

namespace {

// Pairs of control id and help topic, ended by 0, 0. The topic for 31037, 0x3025, is also written
// out in OnContextMenu, so change both together.
constexpr DWORD kHelpTable2[] = {101,    0x3000, 220,    0x3005, 200,    0x3005, 201,    0x3005, 202,
                                 0x3005, 203,    0x3005, 221,    0x3010, 204,    0x3010, 206,    0x3010,
                                 205,    0x3010, 207,    0x3010, 222,    0x3010, 223,    0x3010, 208,
                                 0x3015, 31036,  0x3020, 31037,  0x3025, 31038,  0x3020, 0,      0};

} // namespace

CIkwEnvDlg2::CIkwEnvDlg2(HWND owner) : CIkwEnvDlg(owner) {}

void CIkwEnvDlg2::Initialize() {
    CIkwEnvDlg::Initialize();
}

INT_PTR CIkwEnvDlg2::DoModal() {
    return RunModal(kTemplateId2);
}

const DWORD* CIkwEnvDlg2::HelpTable() const {
    return kHelpTable2;
}

// FALSE before the window exists, so loading and saving also work without a dialog on screen.
BOOL CIkwEnvDlg2::HasControl(int id) const {
    return m_hWnd != nullptr && GetDlgItem(m_hWnd, id) != nullptr ? TRUE : FALSE;
}

std::u16string CIkwEnvDlg2::IoUrlKeyPath() const {
    return ikw::Format(u"Software\\NORVA\\%s IO_URL", m_strDriverName.c_str());
}

// `opened` separates a missing key from a missing value: a key without EnablePopup gives 0 with
// `opened` TRUE, no key gives -1 with `opened` FALSE. The redirected key is tried only when the
// direct open fails.
int CIkwEnvDlg2::ReadIoUrlEnablePopup(BOOL* opened) const {
    const std::u16string path = IoUrlKeyPath();
    CRegistryKey direct;
    if (direct.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ)) {
        *opened = TRUE;
        return static_cast<int>(direct.QueryDword(u"EnablePopup", 0));
    }
    CRedirectRegKey redirected(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
    if (redirected.IsOpen()) {
        *opened = TRUE;
        return static_cast<int>(redirected.QueryDword(u"EnablePopup", 0));
    }
    *opened = FALSE;
    return -1;
}

BOOL CIkwEnvDlg2::OnInitDialog() {
    CTraceLog trace(u"CIkwEnvDlg2::OnInitDialog");
    BOOL opened = FALSE;
    ReadIoUrlEnablePopup(&opened);
    const std::u16string banner = LoadText(kBannerStringId);
    if (opened) {
        trace.Print(u"IO_URL open success\n");
        if (HasControl(kBannerCheckId)) {
            SetDlgItemTextW(m_hWnd, kBannerCheckId, banner.c_str());
            EnableWindow(GetDlgItem(m_hWnd, kBannerCheckId), m_bIoPromoChkEnable);
        }
    } else {
        trace.Print(u"IO_URL open error\n");
        m_bIoUnavailable = TRUE;
        m_bIoPromoHide = TRUE;
        ShowWindow(GetDlgItem(m_hWnd, kInkOrderCheckId), SW_HIDE);
        if (HasControl(kBannerCheckId)) {
            SetDlgItemTextW(m_hWnd, kBannerCheckId, banner.c_str());
            ShowWindow(GetDlgItem(m_hWnd, kBannerCheckId), SW_HIDE);
        }
    }
    if (HasControl(kEnvCheckId)) {
        trace.Print(u"Fy07 package popup\n");
        m_bNoEnvCheck = FALSE;
        SetDlgItemTextW(m_hWnd, kEnvCheckId, LoadText(kEnvCheckStringId).c_str());
        EnableWindow(GetDlgItem(m_hWnd, kEnvCheckId), TRUE);
    }
    // Runs after the flags are set, because GetFromReg decides by them which values to read.
    CIkwEnvDlg::OnInitDialog();
    return FALSE;
}

BOOL CIkwEnvDlg2::GetFromReg() {
    CTraceLog trace(u"CIkwEnvDlg2::GetFromReg");
    CIkwEnvDlg::GetFromReg();
    CRegistryKey key;
    if (m_strUserKey.empty() || !key.Open(HKEY_CURRENT_USER, m_strUserKey.c_str(), KEY_ALL_ACCESS)) {
        return FALSE;
    }
    if (m_bIoUnavailable) {
        m_nIoEnablePopup = 0;
    } else {
        DWORD value = key.QueryDwordNoDefault(u"IoEnablePopup");
        // 0xFFFFFFFF could also be a stored number, so the size tells whether the value is really
        // absent. Only then is the user's value seeded from the machine key: a machine value of 1
        // is stored as 1 and checks the box, while a missing machine key stores 0.
        if (value == 0xFFFFFFFF && key.QueryValueSize(u"IoEnablePopup") == 0) {
            BOOL opened = FALSE;
            const int machine = ReadIoUrlEnablePopup(&opened);
            value = opened ? static_cast<DWORD>(machine) : 0;
            key.SetDword(u"IoEnablePopup", value);
        }
        m_nIoEnablePopup = value == 1 ? 1 : 0;
    }
    if (m_bIoPromoHide) {
        m_nSOGetBanner = 0;
        m_bIoPromoChkEnable = FALSE;
    } else {
        const DWORD banner = key.QueryDwordNoDefault(u"SO_GetBanner");
        // Only a stored 0 or 1 makes the banner choice editable. With a stored 2 the box is
        // disabled and SetToReg leaves the 2 in place.
        if (key.QueryValueSize(u"SO_GetBanner") == 0 || (banner != 0 && banner != 1)) {
            trace.Print(u"SO_GetBanner not found or illegal value\n");
            m_bIoPromoChkEnable = FALSE;
        } else {
            trace.Print(u"SO_GetBanner value is ok\n");
            m_bIoPromoChkEnable = TRUE;
            m_nSOGetBanner = static_cast<int>(banner);
        }
        if (HasControl(kBannerCheckId)) {
            EnableWindow(GetDlgItem(m_hWnd, kBannerCheckId), m_bIoPromoChkEnable);
        }
    }
    key.Close();
    if (HasControl(kEnvCheckId)) {
        int envCheck = 1;
        const int checked = CheckIniFlagIC_JP(m_strDriverName.c_str(), &envCheck);
        // The box ends up checked when the call returns 255, whatever it left in envCheck.
        m_nEnvCheck = checked == 255 || envCheck == 1 ? 1 : 0;
    }
    UpdateControls(0);
    return TRUE;
}

BOOL CIkwEnvDlg2::SetToReg() {
    CTraceLog trace(u"CIkwEnvDlg2::SetToReg");
    CIkwEnvDlg::SetToReg();
    // The base call's outcome is taken from m_lSaveError, not from its return value; after an
    // error none of this class's values are written.
    if (m_lSaveError != ERROR_SUCCESS) {
        return FALSE;
    }
    CRegistryKey key;
    if (m_strUserKey.empty()) {
        return FALSE;
    }
    if (!key.Open(HKEY_CURRENT_USER, m_strUserKey.c_str(), KEY_ALL_ACCESS)) {
        return SaveFailed(key);
    }
    UpdateControls(1);
    // When the machine key did not open, the field was forced to 0, so writing it would overwrite
    // the user's stored choice.
    if (!m_bIoUnavailable && !key.SetDword(u"IoEnablePopup", static_cast<DWORD>(m_nIoEnablePopup))) {
        return SaveFailed(key);
    }
    if (!m_bIoPromoHide && m_bIoPromoChkEnable) {
        if (!key.SetDword(u"SO_GetBanner", static_cast<DWORD>(m_nSOGetBanner))) {
            return SaveFailed(key);
        }
        // An absent value or a stored 1 stays as it is. Anything else follows the banner choice: a
        // stored 0 remains 0 with the banner on and is deleted with it off.
        if (key.QueryValueSize(u"SO_ShowPromotionDlg") != 0) {
            const DWORD show = key.QueryDword(u"SO_ShowPromotionDlg", 1);
            if (show != 1) {
                const BOOL done = m_nSOGetBanner == 1 ? key.SetDword(u"SO_ShowPromotionDlg", 0)
                                                      : key.DeleteValue(u"SO_ShowPromotionDlg");
                if (!done) {
                    return SaveFailed(key);
                }
            }
        }
    }
    key.Close();
    if (HasControl(kEnvCheckId)) {
        CRegistryKey icjp;
        if (!icjp.Open(HKEY_CURRENT_USER, (m_strUserKey + u"\\IC_JP").c_str(), KEY_ALL_ACCESS)) {
            return FALSE;
        }
        if (!icjp.SetDword(u"EnvCheck", static_cast<DWORD>(m_nEnvCheck))) {
            return SaveFailed(icjp);
        }
    }
    return TRUE;
}

void CIkwEnvDlg2::UpdateControls(int save) {
    CIkwEnvDlg::UpdateControls(save);
    if (m_hWnd == nullptr) {
        return;
    }
    struct Box {
        int id;
        int* value;
    };
    const Box boxes[] = {{kInkOrderCheckId, &m_nIoEnablePopup},
                         {kBannerCheckId, &m_nSOGetBanner},
                         {kEnvCheckId, &m_nEnvCheck}};
    for (const Box& box : boxes) {
        if (!HasControl(box.id)) {
            continue;
        }
        // Only 1 reads the boxes; any other argument sets them, and a field other than 1 shows as
        // unchecked.
        if (save == 1) {
            *box.value = IsDlgButtonChecked(m_hWnd, box.id) == BST_CHECKED ? 1 : 0;
        } else {
            CheckDlgButton(m_hWnd, box.id, *box.value == 1 ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

// Windows sends a right click on a disabled control to its parent, so a click on the disabled
// banner box arrives with the dialog as its window and has to be found by position. Coordinates of
// -1, -1 mean the menu was opened from the keyboard, with no point to test. A hit ends here even
// if the menu is dismissed; everything else goes to the base class.
void CIkwEnvDlg2::OnContextMenu(HWND window, int x, int y) {
    // The banner box answers by its place too, after the two group boxes.
    if (IsChm() && !(x == -1 && y == -1) && window == m_hWnd && PointInControl(kBannerCheckId, POINT{x, y})) {
        if (PopUpHelpMenu()) {
            SetPopupHelpWinType();
            ShowTopic(m_hWnd, 0x3025);
        }
        return;
    }
    CIkwEnvDlg::OnContextMenu(window, x, y);
}

BOOL CIkwEnvDlg2::OnHelpInfo(const HELPINFO* info) {
    return CIkwEnvDlg::OnHelpInfo(info);
}
