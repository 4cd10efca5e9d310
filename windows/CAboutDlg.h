// The About dialog of the status window's system menu: the versions of the product, the common
// module program, this library, the two-way library and the installer, each from a source of
// its own, and two notice lines shown only for the first generation of the two-way library.
#pragma once

#include <string>

#include "foundation/CModelessDialogBase.h"
#include "foundation/CWindowBase.h"

// The "ProductVersion" string of the file's first translation; FALSE with an empty text when
// the file has no version resource or no such string.
BOOL GetFileVersionString(LPCWSTR file, std::u16string& out);
// The driver key's "ADDNETWORK_NAME" is set (FALSE when the key is missing).
BOOL HasAddNetworkName();
// The library has "TWGetEnvInfo"; also TRUE when the library does not load.
BOOL HasTwGetEnvInfo(LPCWSTR libraryName);

class CAboutDlg : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 104;
    // Version values and the controls around them.
    static constexpr int kProductId = 289;
    static constexpr int kCommonModuleId = 290;
    static constexpr int kUserInterfaceId = 291;
    static constexpr int kTwApiId = 292;
    static constexpr int kReceiverId = 293;
    static constexpr int kNotice1Id = 294;
    static constexpr int kNotice2Id = 295;
    static constexpr int kTwApiLabelId = 296;
    static constexpr int kReceiverLabelId = 297;

    // No parent: the status window sets m_hParent to itself before DoModal, so it is disabled
    // while the dialog runs.
    CAboutDlg();

    using CModelessDialogBase::DoModal;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;

    // The driver key's "TWAPI32", "TWAPI.DLL" when empty.
    std::u16string GetTwApiDllName() const;
    // Whether the printer interface line shows; sets m_bTwVersionAlways when the line shows even
    // without a version of its own generation.
    BOOL IsTwVersionShown(const std::u16string& library, DWORD generation);
    static BOOL ShowNoticeLines(const std::u16string& library);

    BOOL m_bTwVersionAlways{FALSE};

protected:
    virtual BOOL OnInitDialog();
    void ShowProductVersion();
    void ShowFileVersion(CWindowBase& control, const std::u16string& file);
    void ShowTwApiVersion(const std::u16string& library);
    void ShowReceiverVersion(const std::u16string& library);

    CWindowBase m_Product;
    CWindowBase m_CommonModule;
    CWindowBase m_UserInterface;
    CWindowBase m_TwApi;
    CWindowBase m_Receiver;
    CWindowBase m_Notice1;
    CWindowBase m_Notice2;
    CWindowBase m_TwApiLabel;
    CWindowBase m_ReceiverLabel;
};
