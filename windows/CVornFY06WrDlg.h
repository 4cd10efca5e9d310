// The warning about cartridges whose chips do not identify the maker's ink, in the four
// variants a user's country calls for: a plain notice, a larger notice, a loud warning with a
// big heading, and a notice with a how-to-buy button. One class serves them all: a variant is a
// row of resource ids (template, texts, help file, skin strings), and CVornFY06WrDlg2 to 4 only
// pick their row. Every visual detail comes from the language library's skin strings, so a
// language build restyles its warnings without code. While a print job waits for the check the
// warning is the progress meter's notify window and ends when the job moves on.
#pragma once

#include <string>

#include "foundation/CColorLabel.h"
#include "foundation/CModalDialogBase.h"
#include "foundation/CWindowBase.h"

class CProgressMeter;

// The resource ids of one variant.
struct VornWarningVariant {
    UINT nTemplateId;
    // The texts of 32110, 32112, 32113, 32114 and 32115; 0 where the variant has no sixth text.
    UINT nTextIds[5];
    UINT nHelpFileId;
    UINT nIconSizeId;
    UINT nBackColorId;
    UINT nIconPositionId;
    // Text group n (1 to 6) keeps its skin at base + 10 * (n - 1) + k: k = 0 point size, 1 weight,
    // 2 face name, 3 colour.
    UINT nSkinBase;
    BOOL bHowToBuy;
};

inline constexpr VornWarningVariant kVornWarningVariants[] = {
    {132, {33000, 33002, 33003, 33004, 0}, 33013, 33010, 33011, 33014, 33100, FALSE},
    {133, {33200, 33202, 33203, 33204, 0}, 33212, 33210, 33211, 33213, 33300, FALSE},
    {134, {33400, 33402, 33403, 33404, 33405}, 33412, 33410, 33411, 33413, 33500, FALSE},
    {135, {33600, 33602, 33603, 33604, 33605}, 33612, 33610, 33611, 33613, 33700, TRUE},
};

class CVornFY06WrDlg : public CModalDialogBase {
public:
    static constexpr int kSlots = 4;
    static constexpr int kContinueButton = 32102;
    static constexpr int kCancelButton = 2;
    static constexpr int kDetailsButton = 32103;
    static constexpr int kHowToBuyButton = 32104;
    // 32110, then 32112 to 32115: the texts in the order of the id table.
    static constexpr int kTextControls[5] = {32110, 32112, 32113, 32114, 32115};
    static constexpr int kMessageArea = 32111;
    static constexpr int kFirstInkLine = 32900;
    static constexpr UINT kCaptionText = 32122;
    static constexpr UINT kHowToBuyAddress = 33012;
    // The language library's own picture, else the image library's.
    static constexpr UINT kLanguageIcon = 32125;
    static constexpr UINT kImageIcon = 32124;

    // Results of DoModal beside -1 (no template or no resource module).
    static constexpr int kContinue = 1;
    static constexpr int kCancel = 2;
    static constexpr int kJobMovedOn = 16;

    // Variant 0 on template 132; callers pass no parent, so the warning is a top-level window.
    explicit CVornFY06WrDlg(HWND parent);
    ~CVornFY06WrDlg() override;

    // The warning of a variant (0 to 3) as the cartridge checks show it, with its owner: a variant
    // whose template the context's language library lacks, any other number, and a warning that
    // could not be made fall back to the plain notice (132). DoModal's result.
    static int ShowVariant(int variant, HWND owner, const int inkFlags[kSlots], CProgressMeter* meter,
                           int showHelp);

    using CModalDialogBase::DoModal;
    // Shows the warning for the cartridges whose flag is 1 (slot order; a null array flags
    // none). With a meter the warning follows the job; showHelp 1 offers the help file.
    int DoModal(const int inkFlags[kSlots], CProgressMeter* meter, int showHelp);
    // Gives the meter its notify window back before the warning ends.
    BOOL EndDialog(INT_PTR code);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;

    const VornWarningVariant& Variant() const { return kVornWarningVariants[m_nVariant]; }
    // 5, or 6 for the variants with a sixth text.
    int TextGroups() const { return Variant().nTextIds[4] != 0 ? 6 : 5; }

    // Receives a wait notification that the warning passes on when it ends.
    HWND m_hOwnerWnd{nullptr};
    int m_nShowHelp{0};
    int m_nInkFlags[kSlots]{};
    HWND m_hSavedNoticeWnd{nullptr};
    CProgressMeter* m_pMeter{nullptr};
    // Text 1 (32110), then texts 3 to 6 (32112 to 32115).
    CColorLabel m_Texts[5];
    CColorLabel m_Message;
    CColorLabel m_InkLines[kSlots];
    CWindowBase m_ContinueBtn;
    CWindowBase m_CancelBtn;
    CWindowBase m_DetailsBtn;
    CWindowBase m_HowToBuyBtn;
    std::u16string m_strTexts[5];
    std::u16string m_strInkLines[kSlots];
    int m_nSkinOn{1};
    std::u16string m_strHelpPath;
    HBRUSH m_hBackBrush{nullptr};
    UINT m_nIconId{kImageIcon};
    int m_nIconX{10};
    int m_nIconY{10};
    int m_nIconWidth{32};
    int m_nIconHeight{32};
    HINSTANCE m_hIconModule{nullptr};
    std::u16string m_strHowToBuyURL;

protected:
    CVornFY06WrDlg(HWND parent, int variant);

    BOOL OnInitDialog();
    void MakeMsgString(const int flags[kSlots]);
    void SetControlAttributes();
    void ShowControls(int show);
    void SelectIcon();
    void PaintIcon();
    void OnHelpBtn();
    void OnHowToBuyBtn();
    void OnProgressIFStatus();
    void OnProgressIFWait(WPARAM wParam, LPARAM lParam);

private:
    // The label of text group n (2: the ink lines, which share one skin).
    void ApplyGroupSkin(int group, CColorLabel* labels, int count);
    CColorLabel* LabelOf(HWND control);
    std::u16string Text(UINT id) const;

    int m_nVariant{0};
    bool m_bNoticeTaken{false};
};

// The larger notice on template 133.
class CVornFY06WrDlg2 : public CVornFY06WrDlg {
public:
    explicit CVornFY06WrDlg2(HWND parent) : CVornFY06WrDlg(parent, 1) {}
};

// The loud warning with its big heading on template 134.
class CVornFY06WrDlg3 : public CVornFY06WrDlg {
public:
    explicit CVornFY06WrDlg3(HWND parent) : CVornFY06WrDlg(parent, 2) {}
};

// The notice with the how-to-buy button on template 135.
class CVornFY06WrDlg4 : public CVornFY06WrDlg {
public:
    explicit CVornFY06WrDlg4(HWND parent) : CVornFY06WrDlg(parent, 3) {}
};
