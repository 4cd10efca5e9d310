// The window of the ink package popup, as both versions have it: the printer and ink it shows,
// the package picture drawn into the owner-drawn picture control, the picture printed on the
// printer, and the check box that records that the user has seen the popup for this ink. Runs
// modeless in a loop of its own on the caller's thread; resources come from the popup resource
// library of the popup context, pictures from its bitmap library.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "foundation/CModelessDialogBase.h"
#include "foundation/CWindowBase.h"

class CMainFrameBase : public CModelessDialogBase {
public:
    CMainFrameBase(UINT templateId, HINSTANCE resModule, HWND parent);
    ~CMainFrameBase() override = default;

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual INT_PTR OnInitDialog();
    virtual void OnPaint();
    // Records the ticked check box under the ink's key and ends the window with 1.
    virtual void OnOK();
    virtual void OnCancel();
    // WM_DRAWITEM: the package picture centred in the picture control.
    virtual void DrawItem(WPARAM wParam, LPARAM lParam);

    // Prints the package picture centred in an area of 80 by 100 mm at the page's top-left
    // corner, at the size it has on the screen.
    void OnPrintImageType1_2();

    std::u16string m_strPrinterName;
    std::u16string m_strDriverName;
    std::u16string m_strPortName;
    std::u16string m_strInkNumber;
    std::u16string m_strMode; // "Low", "Low2" or "End"
    std::u16string m_strModelID;
    std::u16string m_strSiteNo;
    std::u16string m_strUrlTemplate;
    std::u16string m_strInkText;
    WORD m_wBmpId{0};
    int m_nOffsetY{0};
    int m_nOffsetX{0};

protected:
    // The ink's key under the popup's printer key.
    std::u16string InkKeyPath() const;
    // The string of the popup resource library; FALSE when it is missing or empty.
    BOOL LoadPopupString(UINT id, std::u16string& text) const;
    // Sets the control's (or with id 0 the window's) text to the string; FALSE when missing.
    BOOL SetPopupString(int controlId, UINT stringId) const;
    // The end of both versions' WM_INITDIALOG, once the version chose its ink: the texts both
    // show and the version's own (control, string), the print button greyed for an ink that is
    // out, the window shown; without the ink or a text the window ends with 2 and 0 is answered.
    INT_PTR ShowPopup(BOOL inkChosen, std::initializer_list<std::pair<int, UINT>> ownTexts,
                      CWindowBase& printButton);
    // Asks first, then prints the picture; the given buttons are greyed meanwhile.
    void ConfirmAndPrint(std::initializer_list<CWindowBase*> buttons);
    // The messages both versions answer alike; TRUE when handled (the answer in *pResult).
    BOOL HandleCommonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR* pResult);
    // Pictures of the bitmap library by id: the packed bitmap and its size; NULL when missing, or
    // when its header, colours or rows run past its resource.
    const BYTE* FindPicture(DWORD* pSize) const;
};
