// The test dialog with a level bar and two animated pictures, bound to its object as DoModal
// binds it, without running its loop.
#pragma once

#include "DialogTestSupport.h"
#include "dialogids.h"
#include "foundation/CAnimatedPicture.h"
#include "foundation/CIconLevelBar.h"
#include "foundation/CModelessDialogBase.h"
#include "foundation/DialogFunctions.h"

namespace dialogtest {

class PicturesDialog : public CModelessDialogBase {
public:
    PicturesDialog() : CModelessDialogBase(IDD_PICTURES, nullptr) {}
    ~PicturesDialog() override {
        if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
            DestroyWindow(m_hWnd);
        }
    }

    void AttachControls(HWND hwnd) override {
        bar.Attach(GetDlgItem(hwnd, IDC_BAR));
        picture.Attach(GetDlgItem(hwnd, IDC_PICTURE), TRUE);
        plain.Attach(GetDlgItem(hwnd, IDC_PICTURE_CLEAR), FALSE);
    }
    HWND Open() {
        return CreateDialogFromTemplate(Self(), IDD_PICTURES, nullptr, StaticDialogProc,
                                        reinterpret_cast<LPARAM>(static_cast<CDialogBase*>(this)));
    }

    CIconLevelBar bar;
    CAnimatedPicture picture; // transparent
    CAnimatedPicture plain;
};

} // namespace dialogtest
