// The double-sided printing dialog of a manual duplex job: the first sides are printed, and the
// user turns the paper and presses Print, or Stop to cancel the job. The status window hides
// behind it meanwhile and follows it where it is moved.
#pragma once

#include "foundation/CAnimatedPicture.h"
#include "windows/CJobWaitDlg.h"

class CDoubleSidesDlg : public CJobWaitDlg {
public:
    static constexpr UINT kTemplateId = 105;
    static constexpr int kStopButton = 308;
    static constexpr int kPrintButton = 309;
    static constexpr int kRichText = 390;
    static constexpr int kPicture = 391;
    // The right-to-left replacement of the rich text control.
    static constexpr int kRtlRichText = 0xF9F;
    static constexpr UINT kText = 4000;
    static constexpr int kBitmap = 30500;
    static constexpr int kBitmapWidth = 418;
    static constexpr int kBitmapHeight = 102;
    // The only wait reason the dialog stays open for: the sheets are to be turned.
    static constexpr DWORD kReason = 0x4;

    CDoubleSidesDlg(UINT templateId, HWND parent, BOOL useStatChannel);
    ~CDoubleSidesDlg() override;

    using CJobWaitDlg::DoModal;
    // 1 at once unless a meter and a job id are given.
    int DoModal(DWORD reason, CProgressMeter* meter, int nameKind, LPCWSTR name, DWORD jobId) override;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void End(int code) override;

    BOOL m_bOwnerFollows{FALSE};
    HMODULE m_hRichEdLib{nullptr};
    CAnimatedPicture m_Picture;
    BOOL m_bRtl{FALSE};
    HWND m_hRichText{nullptr};

protected:
    BOOL OnInitDialog() override;
    void OnProgressIFStatus(WPARAM wParam, LPARAM lParam) override;
    void OnProgressIFWait(WPARAM wParam, LPARAM lParam) override;
    void OnStatusChannelError(WPARAM wParam, LPARAM lParam) override;
    void OnStatusResult(WPARAM wParam, LPARAM lParam) override;

    // The status replies are not this dialog's concern.
    int OnStatusIgnored() { return 0; }
    void OnMove(int x, int y);
    void OnPrintBtn();
    void OnStopBtn();
    // Shows the text in a right-to-left replacement of the rich text control where the dialog or
    // the text reads from right to left.
    void JudgeRtlRightReading();
    // A frame around the text only when it needs its scroll bar.
    void SetTextBorder();

private:
    std::u16string LoadText() const;
};
