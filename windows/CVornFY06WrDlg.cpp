/*
 * Shows a modal ink warning whose texts, icon, colours and fonts come from string resources chosen
 * by a variant. ShowVariant picks the variant and DoModal stores the ink flags and the progress
 * meter. OnInitDialog then takes over the meter's notices, gathers the strings and has
 * ShowControls apply the skin and fill the labels. The dialog ends by the user's choice or by a
 * message that the job has moved on. Each of these ends goes through EndDialog, which gives the
 * notices back, so the meter must outlive the dialog.
 */
#include "windows/CVornFY06WrDlg.h"

#include <algorithm>

#include "engine/CPrnInkInfoEx.h"
#include "engine/CProgressMeter.h"
#include "engine/ProgressData.h"
#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/string.h"
#include "win/window.h"
#include "windows/JobWaitFunctions.h"

namespace {

constexpr int kTextChars = 1024;

// The colour of a skin value 0x00BBGGRR as the label takes it.
void SplitColor(DWORD value, int* red, int* green, int* blue) {
    *red = static_cast<int>(value & 0xFF);
    *green = static_cast<int>((value >> 8) & 0xFF);
    *blue = static_cast<int>((value >> 16) & 0xFF);
}

} // namespace

CVornFY06WrDlg::CVornFY06WrDlg(HWND parent) : CVornFY06WrDlg(parent, 0) {}

// The variant indexes the table unchecked, before anything else is set up. ShowVariant passes 1 to
// 3 here, and the shorter constructor passes 0.
CVornFY06WrDlg::CVornFY06WrDlg(HWND parent, int variant)
    : CModalDialogBase(kVornWarningVariants[variant].nTemplateId, parent), m_nVariant(variant) {}

CVornFY06WrDlg::~CVornFY06WrDlg() {
    if (m_hBackBrush != nullptr) {
        DeleteObject(m_hBackBrush);
    }
}

// Runs the asked variant if the resource module has its dialog template, and otherwise variant 0.
// The value -1 means both "not tried" and "could not be opened", so a variant that fails to open
// also falls back and the user still gets a warning.
int CVornFY06WrDlg::ShowVariant(int variant, HWND owner, const int inkFlags[kSlots], CProgressMeter* meter,
                                int showHelp) {
    const HINSTANCE module = g_MonitorContext.GetResourceInstance();
    int result = -1;
    if (variant >= 1 && variant <= 3 && module != nullptr &&
        FindResourceW(module, MAKEINTRESOURCEW(kVornWarningVariants[variant].nTemplateId), RT_DIALOG) !=
            nullptr) {
        CVornFY06WrDlg dialog(nullptr, variant);
        // The owner is not the dialog's parent. It is kept as the window to which a new wait
        // message is passed on.
        dialog.m_hOwnerWnd = owner;
        result = dialog.DoModal(inkFlags, meter, showHelp);
    }
    if (result == -1) {
        CVornFY06WrDlg dialog(nullptr);
        dialog.m_hOwnerWnd = owner;
        result = dialog.DoModal(inkFlags, meter, showHelp);
    }
    return result;
}

int CVornFY06WrDlg::DoModal(const int inkFlags[kSlots], CProgressMeter* meter, int showHelp) {
    CTraceLog trace(u"CVornFY06WrDlg::DoModal");
    for (int slot = 0; slot < kSlots; ++slot) {
        // Null flags count as no ink flagged, which leaves all the ink lines empty.
        m_nInkFlags[slot] = inkFlags != nullptr ? inkFlags[slot] : 0;
    }
    m_pMeter = meter;
    m_nShowHelp = showHelp;
    const int result = CModalDialogBase::DoModal();
    trace.Print(u"result = %d\n", result);
    return result;
}

// Hands the meter's notices back to the window that had them before the dialog closes. The flag is
// cleared so that a second call, for instance when a job message follows a button press, does not
// set the old window again.
BOOL CVornFY06WrDlg::EndDialog(INT_PTR code) {
    if (m_pMeter != nullptr && m_bNoticeTaken) {
        m_pMeter->SetParameter(1, reinterpret_cast<DWORD_PTR>(m_hSavedNoticeWnd));
        m_bNoticeTaken = false;
    }
    return CModalDialogBase::EndDialog(code);
}

void CVornFY06WrDlg::AttachControls(HWND hwnd) {
    for (int i = 0; i < 5; ++i) {
        m_Texts[i].m_hWnd = GetDlgItem(hwnd, kTextControls[i]);
    }
    m_Message.m_hWnd = GetDlgItem(hwnd, kMessageArea);
    for (int slot = 0; slot < kSlots; ++slot) {
        // The ink lines must have consecutive control ids in the template, starting at
        // kFirstInkLine.
        m_InkLines[slot].m_hWnd = GetDlgItem(hwnd, kFirstInkLine + slot);
    }
    m_ContinueBtn.m_hWnd = GetDlgItem(hwnd, kContinueButton);
    m_CancelBtn.m_hWnd = GetDlgItem(hwnd, kCancelButton);
    m_DetailsBtn.m_hWnd = GetDlgItem(hwnd, kDetailsButton);
    // Stays null in a variant without the button, even if its template has a control with that id.
    m_HowToBuyBtn.m_hWnd = Variant().bHowToBuy ? GetDlgItem(hwnd, kHowToBuyButton) : nullptr;
}

// For the WM_CTLCOLOR messages the dialog manager takes the returned value itself as the brush,
// which is why brushes are returned directly here. For the other messages nonzero means handled.
INT_PTR CVornFY06WrDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_PAINT:
        PaintIcon();
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCancelButton:
            EndDialog(kCancel);
            return 1;
        case kContinueButton:
            EndDialog(kContinue);
            return 1;
        case kDetailsButton:
            OnHelpBtn();
            return 1;
        case kHowToBuyButton:
            if (!Variant().bHowToBuy) {
                return 0;
            }
            OnHowToBuyBtn();
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
        EndDialog(kCancel);
        return 1;
    case WM_CTLCOLORDLG:
        if (reinterpret_cast<HWND>(lParam) != m_hWnd) {
            return 0;
        }
        return reinterpret_cast<INT_PTR>(
            m_nSkinOn == 1 && m_hBackBrush != nullptr ? m_hBackBrush : GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLORSTATIC: {
        // A static control that is none of the labels returns 0 and keeps the system's colours.
        const CColorLabel* label = LabelOf(reinterpret_cast<HWND>(lParam));
        if (label == nullptr) {
            return 0;
        }
        const auto hdc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(hdc, label->GetTextColor());
        ::SetBkColor(hdc, label->GetBackColor());
        return reinterpret_cast<INT_PTR>(label->GetBackBrush());
    }
    case WM_PROGRESSIF_STATUS:
        OnProgressIFStatus();
        return 1;
    case WM_PROGRESSIF_WAIT:
        OnProgressIFWait(wParam, lParam);
        return 1;
    default:
        return 0;
    }
}

BOOL CVornFY06WrDlg::OnInitDialog() {
    CTraceLog trace(u"CVornFY06WrDlg::OnInitDialog");
    if (m_pMeter != nullptr) {
        // The notices are taken before the wait reason is read. In the other order, a job that
        // went on in between could leave the dialog standing.
        m_hSavedNoticeWnd = TakeMeterNotice(m_pMeter, m_hWnd);
        m_bNoticeTaken = true;
        DWORD reason = 0;
        if (!m_pMeter->GetWaitReason(&reason)) {
            // The job went on before the warning could be seen.
            trace.Print(u"no wait reason\n");
            // Goes through EndDialog, so the notices just taken are returned at once.
            EndDialog(kJobMovedOn);
            return TRUE;
        }
    }
    SetWindowText(Text(kCaptionText).c_str());
    // Fills the string members that ShowControls copies into the labels, so it has to come first.
    MakeMsgString(m_nInkFlags);
    // For any other value the help path stays empty, and ShowControls then leaves the Details
    // button hidden.
    if (m_nShowHelp == 1) {
        const std::u16string name = Text(Variant().nHelpFileId);
        if (!name.empty()) {
            const std::u16string install =
                CDatReader().GetPrivateRegString(g_MonitorContext.m_BaseInfo.m_strPrinterName.c_str(),
                                                 g_strIkwDriverKey.c_str(), u"InstallPath");
            // Help is opened from the driver's own folder only: a compiled help file can run
            // script, and one lying in the current folder could be anybody's.
            if (install.empty()) {
                trace.Print(u"no install folder, no help\n");
            } else {
                m_strHelpPath = install;
                // Adds the separator only where it is missing, so an install path of either form
                // joins correctly with the file name.
                if (m_strHelpPath.back() != u'\\') {
                    m_strHelpPath += u'\\';
                }
                m_strHelpPath += name;
            }
        }
        trace.Print(u"HelpFileName = %s\n", m_strHelpPath.c_str());
    }
    if (Variant().bHowToBuy) {
        m_strHowToBuyURL = Text(kHowToBuyAddress);
    }
    ShowControls(1);
    BringWaitDialogForward(m_hWnd);
    // FALSE keeps the dialog manager from setting the focus, which ShowControls has put on the
    // Continue button.
    return FALSE;
}

// An id of 0 stands for a string the variant does not have and gives an empty text.
std::u16string CVornFY06WrDlg::Text(UINT id) const {
    return id != 0 ? LoadResourceText(m_hResModule, id, kTextChars) : std::u16string();
}

void CVornFY06WrDlg::MakeMsgString(const int flags[kSlots]) {
    CPrnInkInfoEx inks(g_MonitorContext.m_BaseInfo.m_strPrinterName.c_str(), m_hResModule);
    int line = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        std::u16string name;
        if (flags[slot] == 1 && inks.GetSlotInkName(slot, &name) == 1 && !name.empty()) {
            m_strInkLines[line++] = name;
        }
    }
    for (int i = 0; i < 5; ++i) {
        m_strTexts[i] = Text(Variant().nTextIds[i]);
    }
}

void CVornFY06WrDlg::ShowControls(int show) {
    const int command = show != 0 ? SW_SHOW : SW_HIDE;
    // From here on WM_CTLCOLORDLG answers with the skin's brush, if SetControlAttributes makes
    // one, instead of the system's button face.
    m_nSkinOn = 1;
    SetControlAttributes();
    m_CancelBtn.ShowWindow(command);
    m_ContinueBtn.ShowWindow(command);
    SetFocus(m_ContinueBtn.m_hWnd);
    // Hidden first and shown again only when the help path names an existing file; a folder of
    // that name does not count.
    m_DetailsBtn.ShowWindow(SW_HIDE);
    if (!m_strHelpPath.empty()) {
        const DWORD attributes = GetFileAttributesW(m_strHelpPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            m_DetailsBtn.ShowWindow(command);
        }
    }
    m_Texts[0].SetWindowText(m_strTexts[0].c_str());
    m_Texts[0].ShowWindow(command);
    m_Message.ShowWindow(SW_HIDE);
    for (int slot = 0; slot < kSlots; ++slot) {
        // Lines beyond the flagged inks get an empty text, so they show nothing.
        m_InkLines[slot].SetWindowText(m_strInkLines[slot].c_str());
        m_InkLines[slot].ShowWindow(command);
    }
    // Group 1 is m_Texts[0] and group 2 the ink lines, so there is one text label fewer than there
    // are groups. With five groups this loop fills m_Texts[1] to m_Texts[3].
    for (int i = 1; i < TextGroups() - 1; ++i) {
        m_Texts[i].SetWindowText(m_strTexts[i].c_str());
        m_Texts[i].ShowWindow(command);
    }
    if (Variant().bHowToBuy) {
        // Only a web address is handed to the shell, so a button for anything else would do
        // nothing.
        m_HowToBuyBtn.ShowWindow(IsWebAddress(m_strHowToBuyURL) ? command : SW_HIDE);
    }
}

// Reads the skin from hexadecimal strings. Icon position, icon size and background each keep their
// default when the string is empty.
void CVornFY06WrDlg::SetControlAttributes() {
    CTraceLog trace(u"CVornFY06WrDlg::SetControlAttributes");
    const VornWarningVariant& ids = Variant();
    m_nIconX = 10;
    m_nIconY = 10;
    std::u16string value = Text(ids.nIconPositionId);
    if (!value.empty()) {
        // One number holds both coordinates, x in the high word and y in the low word: "000A0014"
        // places the icon at 10, 20.
        const ULONG position = wcstoul(value.c_str(), nullptr, 16);
        m_nIconX = static_cast<int>(HIWORD(position));
        m_nIconY = static_cast<int>(LOWORD(position));
    }
    trace.Print(u"icon position = X=%d, y=%d\n", m_nIconX, m_nIconY);
    m_nIconWidth = 32;
    m_nIconHeight = 32;
    SelectIcon();
    value = Text(ids.nIconSizeId);
    if (!value.empty()) {
        // Packed like the position, width first: "00300020" gives 48 by 32.
        const ULONG size = wcstoul(value.c_str(), nullptr, 16);
        m_nIconWidth = static_cast<int>(HIWORD(size));
        m_nIconHeight = static_cast<int>(LOWORD(size));
    }
    trace.Print(u"icon size = X=%d, y=%d\n", m_nIconWidth, m_nIconHeight);
    value = Text(ids.nBackColorId);
    if (!value.empty()) {
        const DWORD colour = wcstoul(value.c_str(), nullptr, 16);
        // The dialog owns one background brush, so the former one is deleted before its handle is
        // overwritten.
        if (m_hBackBrush != nullptr) {
            DeleteObject(m_hBackBrush);
        }
        // The mask leaves a plain 0x00BBGGRR colour for GDI.
        m_hBackBrush = CreateSolidBrush(colour & 0x00FFFFFF);
        int red = 0;
        int green = 0;
        int blue = 0;
        // The labels paint their own background, so they get the dialog's colour too and do not
        // stand out as boxes. "00FF8000" splits into red 0, green 128 and blue 255.
        SplitColor(colour, &red, &green, &blue);
        for (int i = 0; i < TextGroups() - 1; ++i) {
            m_Texts[i].SetBackColor(red, green, blue);
        }
        for (CColorLabel& line : m_InkLines) {
            line.SetBackColor(red, green, blue);
        }
        trace.Print(u"dlg bg color = %08x\n", colour);
    }
    ApplyGroupSkin(1, &m_Texts[0], 1);
    ApplyGroupSkin(2, m_InkLines, kSlots);
    for (int group = 3; group <= TextGroups(); ++group) {
        // Group 3 is m_Texts[1], hence the 2: the groups count from 1, and the ink lines take up
        // group 2.
        ApplyGroupSkin(group, &m_Texts[group - 2], 1);
    }
}

void CVornFY06WrDlg::ApplyGroupSkin(int group, CColorLabel* labels, int count) {
    CTraceLog trace(u"CVornFY06WrDlg::ApplyGroupSkin");
    // Each group has a block of ten string ids, of which the first four are size, weight, face and
    // colour. Group 3 therefore reads nSkinBase + 20 to nSkinBase + 23.
    const UINT base = Variant().nSkinBase + 10 * static_cast<UINT>(group - 1);
    const std::u16string size = Text(base);
    const std::u16string weight = Text(base + 1);
    const std::u16string face = Text(base + 2);
    const std::u16string colour = Text(base + 3);
    // An empty string leaves that property of the label as it is, so a skin may set just some of
    // them.
    for (int i = 0; i < count; ++i) {
        CColorLabel& label = labels[i];
        if (!colour.empty()) {
            int red = 0;
            int green = 0;
            int blue = 0;
            SplitColor(wcstoul(colour.c_str(), nullptr, 16), &red, &green, &blue);
            label.SetTextColor(red, green, blue);
        }
        if (!size.empty()) {
            label.SetPointSize(_wtoi(size.c_str()));
        }
        if (!face.empty()) {
            label.SetFaceName(face.c_str());
        }
        if (!weight.empty()) {
            label.SetFontWeight(_wtoi(weight.c_str()));
        }
        // Comes after size, face and weight are set, so that the font is made from all of them.
        label.ApplyFont(nullptr);
    }
    trace.Print(u"text%d color = %08x\n", group, static_cast<DWORD>(labels[0].GetTextColor()));
    trace.Print(u"text%d size = %d, weight = %d, face = %s\n", group, labels[0].m_nPointSize,
                labels[0].m_nWeight, labels[0].m_strFaceName.c_str());
}

// An icon in the language module goes before the one in the image module. Only the id and the
// module are noted here; PaintIcon loads the icon itself.
void CVornFY06WrDlg::SelectIcon() {
    if (m_hResModule != nullptr &&
        FindResourceW(m_hResModule, MAKEINTRESOURCEW(kLanguageIcon), RT_GROUP_ICON)) {
        m_nIconId = kLanguageIcon;
        m_hIconModule = m_hResModule;
    } else {
        m_nIconId = kImageIcon;
        m_hIconModule = g_MonitorContext.GetImageResourceInstance();
    }
}

// Answers WM_PAINT, so BeginPaint and EndPaint must both run even when no icon could be loaded;
// otherwise the window would stay invalid and be asked to paint again and again.
void CVornFY06WrDlg::PaintIcon() {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (hdc == nullptr) {
        return;
    }
    // Loaded at the size at which it is drawn. The icon is not shared, so each paint destroys the
    // one it loaded.
    HANDLE icon = m_hIconModule != nullptr ? LoadImageW(m_hIconModule, MAKEINTRESOURCEW(m_nIconId),
                                                        IMAGE_ICON, m_nIconWidth, m_nIconHeight, 0)
                                           : nullptr;
    if (icon != nullptr) {
        DrawIconEx(hdc, m_nIconX, m_nIconY, static_cast<HICON>(icon), m_nIconWidth, m_nIconHeight, 0, nullptr,
                   DI_NORMAL);
        DestroyIcon(static_cast<HICON>(icon));
    }
    EndPaint(m_hWnd, &ps);
}

CColorLabel* CVornFY06WrDlg::LabelOf(HWND control) {
    // Labels whose control is not in the template have a null handle, and a null argument would
    // match the first of them.
    if (control == nullptr) {
        return nullptr;
    }
    for (CColorLabel& label : m_Texts) {
        if (label.m_hWnd == control) {
            return &label;
        }
    }
    for (CColorLabel& label : m_InkLines) {
        if (label.m_hWnd == control) {
            return &label;
        }
    }
    return m_Message.m_hWnd == control ? &m_Message : nullptr;
}

void CVornFY06WrDlg::OnHelpBtn() {
    CTraceLog trace(u"CVornFY06WrDlg::OnHelpBtn");
    if (m_strHelpPath.empty()) {
        return;
    }
    // Compiled HTML help and the older help format need different viewers, so the kind of file
    // decides the call.
    if (IsChmFile(m_strHelpPath.c_str())) {
        HtmlHelpW(GetDesktopWindow(), m_strHelpPath.c_str(), HH_DISPLAY_TOPIC, 0);
    } else {
        WinHelpW(GetDesktopWindow(), m_strHelpPath.c_str(), HELP_FORCEFILE, 0);
    }
}

void CVornFY06WrDlg::OnHowToBuyBtn() {
    CTraceLog trace(u"CVornFY06WrDlg4::OnHowToBuyBtn");
    // The button is hidden for such an address, but the command is checked here as well before the
    // shell gets the string.
    if (!IsWebAddress(m_strHowToBuyURL)) {
        trace.Print(u"not a web address\n");
        return;
    }
    ShellExecuteW(m_hWnd, u"open", m_strHowToBuyURL.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Any status message while the dialog is open means the job is no longer waiting for the user's
// answer.
void CVornFY06WrDlg::OnProgressIFStatus() {
    EndDialog(kJobMovedOn);
}

void CVornFY06WrDlg::OnProgressIFWait(WPARAM wParam, LPARAM lParam) {
    if (m_hOwnerWnd != nullptr) {
        // While the dialog is open the meter's notices come here, so a new wait is passed on to
        // the owner with its parameters unchanged. It is posted rather than sent, so this dialog
        // can end without waiting for the owner to deal with it.
        PostMessageW(m_hOwnerWnd, WM_PROGRESSIF_WAIT, wParam, lParam);
    }
    EndDialog(kJobMovedOn);
}
