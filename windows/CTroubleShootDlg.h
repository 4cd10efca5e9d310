// The troubleshooting wizard: the pages of a step table of the language library (a paper jam's
// remedy), each with its text and a picture of the image library that may be animated, moved
// through with Back and Next and ended with Done or, on the last page, OK.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/CAnimatedPicture.h"
#include "foundation/CModalDialogBase.h"
#include "foundation/CWindowBase.h"

// One page of a step table.
struct TroubleShootPage {
    WORD wTextId;
    WORD wFrames; // 0: no picture
    WORD wFirstBitmap;
    WORD wFlags;
};

// Flags of a page.
inline constexpr WORD TS_PAGE_OK = 0x1;
inline constexpr WORD TS_PAGE_NEXT = 0x2;
inline constexpr WORD TS_PAGE_BACK = 0x4;
inline constexpr WORD TS_PAGE_DONE = 0x8;

class CTroubleShootDlg : public CModalDialogBase {
public:
    static constexpr UINT kTemplateId = 103;
    static constexpr int kBackButton = 232;
    static constexpr int kNextButton = 233;
    static constexpr int kDoneButton = 234;
    static constexpr int kPageText = 231;
    static constexpr int kPicture = 230;
    // The table of a status's troubleshooting section is this id plus the section.
    static constexpr WORD kFirstTableId = 11010;
    static constexpr int kPictureWidth = 160;
    static constexpr int kPictureHeight = 120;

    explicit CTroubleShootDlg(HWND parent);

    using CModalDialogBase::DoModal;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;
    // Runs the wizard on a table found in the context's resource module; 1 however it ends.
    virtual int DoModal(HRSRC table);
    virtual void EndDialogOK();

    // The row of a page, read from the table as it lies (rows need not be aligned).
    TroubleShootPage GetPage(int index) const;
    // A step table's page count, first row and title (ANSI text up to its zero or the table's
    // end); FALSE for no pages or fewer bytes than the pages need.
    static BOOL ParseTable(const BYTE* bytes, std::size_t size, int* count, const BYTE** rows,
                           std::u16string* title);

    CAnimatedPicture m_Picture;
    CWindowBase m_Done;
    CWindowBase m_Back;
    CWindowBase m_Next;
    CWindowBase m_OK;
    HRSRC m_hTable{nullptr};
    int m_nPageCount{0};
    std::u16string m_strTitle;
    const BYTE* m_pRows{nullptr};
    int m_nPage{0};

protected:
    virtual BOOL OnInitDialog();
    // FALSE when the table is missing or does not hold the rows it counts.
    BOOL LoadTable();
    void ShowPage();
    void MovePage(int step);
};
