/*
 * Steps through the pages of a binary table held in a resource. DoModal stores the resource
 * handle, and OnInitDialog has LoadTable turn it into a page count, a title and a pointer to the
 * first row. From then on m_nPage is the only state that changes: MovePage checks and sets it, and
 * ShowPage derives text, picture, buttons and default button from that page's row. m_pRows points
 * straight into the loaded resource, so the resource module must stay loaded while the dialog
 * runs.
 */
#include "windows/CTroubleShootDlg.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "win/codepage.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/resource.h"
#include "win/window.h"

namespace {

// A table is a word with the page count, then four words for each page, then the title. With two
// pages the title starts at byte 2 + 2 * 8 = 18.
constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kRowBytes = 8;
constexpr int kTextSize = 1024;

// Put together byte by byte, low byte first, so the address may be odd: 0x34 0x12 reads as 0x1234.
WORD ReadWord(const BYTE* at) {
    return static_cast<WORD>(at[0] | (at[1] << 8));
}

} // namespace

CTroubleShootDlg::CTroubleShootDlg(HWND parent) : CModalDialogBase(kTemplateId, parent) {}

int CTroubleShootDlg::DoModal(HRSRC table) {
    // Kept in a member because the base's DoModal takes no argument; LoadTable picks it up during
    // WM_INITDIALOG.
    m_hTable = table;
    return CModalDialogBase::DoModal();
}

void CTroubleShootDlg::AttachControls(HWND hwnd) {
    // Opaque: the pictures cover their frame, and come from the image module.
    m_Picture.Attach(GetDlgItem(hwnd, kPicture), FALSE);
    m_OK.m_hWnd = GetDlgItem(hwnd, IDOK);
    m_Back.m_hWnd = GetDlgItem(hwnd, kBackButton);
    m_Next.m_hWnd = GetDlgItem(hwnd, kNextButton);
    m_Done.m_hWnd = GetDlgItem(hwnd, kDoneButton);
}

INT_PTR CTroubleShootDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // Ends with IDOK, which is 1, the same result as Done and the close box.
            EndDialogOK();
            return 1;
        case kBackButton:
            MovePage(-1);
            return 1;
        case kNextButton:
            MovePage(1);
            return 1;
        case kDoneButton:
            EndDialog(1);
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
        EndDialog(1);
        return 1;
    default:
        return 0;
    }
}

void CTroubleShootDlg::EndDialogOK() {
    ::EndDialog(m_hWnd, IDOK);
}

// On FALSE none of the outputs has been written. The title is optional: a table that ends right
// after its rows is accepted and gives an empty one.
BOOL CTroubleShootDlg::ParseTable(const BYTE* bytes, std::size_t size, int* count, const BYTE** rows,
                                  std::u16string* title) {
    if (bytes == nullptr || size < kCountBytes) {
        return FALSE;
    }
    const std::size_t pages = ReadWord(bytes);
    // The count is a 16-bit word, so the product cannot overflow. Three pages need at least 2 + 3
    // * 8 = 26 bytes.
    if (pages == 0 || kCountBytes + pages * kRowBytes > size) {
        return FALSE;
    }
    *count = static_cast<int>(pages);
    *rows = bytes + kCountBytes;
    // The title runs to its zero, or to the table's end when it has none.
    const auto* text = reinterpret_cast<const char*>(*rows + pages * kRowBytes);
    const std::size_t room = size - kCountBytes - pages * kRowBytes;
    const std::size_t length = room == 0 ? 0 : strnlen(text, room);
    title->clear();
    if (length > 0) {
        // The first call measures and the second converts. As the length is passed explicitly, no
        // closing zero is counted, and the string gets exactly the size of its text.
        const int wide = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
        if (wide > 0) {
            title->resize(static_cast<std::size_t>(wide));
            MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), title->data(), wide);
        }
    }
    return TRUE;
}

// A missing handle or a failed load ends up as null bytes and size 0, so ParseTable's refusal
// covers every failure.
BOOL CTroubleShootDlg::LoadTable() {
    CTraceLog trace(u"CTroubleShootDlg::LoadTable");
    HMODULE module = g_MonitorContext.GetResourceInstance();
    HGLOBAL loaded = m_hTable != nullptr ? LoadResource(module, m_hTable) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const std::size_t size = bytes != nullptr ? SizeofResource(module, m_hTable) : 0;
    if (!ParseTable(bytes, size, &m_nPageCount, &m_pRows, &m_strTitle)) {
        trace.Print(u"no table that holds its pages (%u bytes)\n", static_cast<unsigned>(size));
        return FALSE;
    }
    return TRUE;
}

// Does not check the index: it must lie between 0 and m_nPageCount - 1, which OnInitDialog and
// MovePage ensure for m_nPage.
TroubleShootPage CTroubleShootDlg::GetPage(int index) const {
    const BYTE* row = m_pRows + static_cast<std::size_t>(index) * kRowBytes;
    return {ReadWord(row), ReadWord(row + 2), ReadWord(row + 4), ReadWord(row + 6)};
}

BOOL CTroubleShootDlg::OnInitDialog() {
    CTraceLog trace(u"CTroubleShootDlg::OnInitDialog");
    m_nPage = 0;
    // Must succeed before ShowPage, which reads the first row through m_pRows. On failure the
    // dialog ends before it is shown.
    if (!LoadTable()) {
        EndDialog(1);
        return 1;
    }
    ::SetWindowTextW(m_hWnd, m_strTitle.c_str());
    m_Picture.SetSize(kPictureWidth, kPictureHeight);
    // Filled in before the window is shown, so the first page appears complete.
    ShowPage();
    ::ShowWindow(m_hWnd, SW_SHOW);
    // The focus is set by the page.
    return 0;
}

void CTroubleShootDlg::MovePage(int step) {
    const int page = m_nPage + step;
    // Only the buttons a page enables move it; a table whose flags point past its ends is not
    // followed there.
    if (page < 0 || page >= m_nPageCount) {
        return;
    }
    m_nPage = page;
    ShowPage();
}

void CTroubleShootDlg::ShowPage() {
    const TroubleShootPage page = GetPage(m_nPage);
    const std::u16string text =
        LoadResourceText(g_MonitorContext.GetResourceInstance(), page.wTextId, kTextSize);
    SetDlgItemTextW(m_hWnd, kPageText, text.c_str());

    if (page.wFrames > 0) {
        const std::unique_ptr<int[]> frames(new (std::nothrow) int[page.wFrames]);
        if (!frames) {
            return;
        }
        for (int i = 0; i < page.wFrames; ++i) {
            // The frames of a picture have consecutive bitmap ids: a first bitmap of 500 with 3
            // frames gives 500, 501 and 502.
            frames[i] = page.wFirstBitmap + i;
        }
        m_Picture.SetFrames(page.wFrames, frames.get());
        m_Picture.ShowWindow(SW_SHOW);
    } else {
        // Ends the animation of the page just left, which would otherwise go on behind the hidden
        // control.
        m_Picture.Stop();
        m_Picture.ShowWindow(SW_HIDE);
    }

    // Done does not depend on the other buttons, so a page may offer it next to Next or OK.
    const BOOL done = (page.wFlags & TS_PAGE_DONE) != 0;
    m_Done.ShowWindow(done ? SW_SHOW : SW_HIDE);
    m_Done.EnableWindow(done);
    m_Back.EnableWindow((page.wFlags & TS_PAGE_BACK) != 0);
    // Next goes before OK when a row has both flags. Flags 0x6 give Next and Back, 0x5 give OK and
    // Back.
    if ((page.wFlags & TS_PAGE_NEXT) != 0) {
        m_Next.ShowWindow(SW_SHOW);
        m_Next.EnableWindow(TRUE);
        m_OK.ShowWindow(SW_HIDE);
        // Back from the last page: Enter is Next's again, never the hidden OK's.
        m_OK.SetButtonStyle(BS_PUSHBUTTON, TRUE);
        m_Next.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
        // The button styles change how the default button is drawn; this message sets the id that
        // Enter sends. Both must change together.
        SendMessageW(m_hWnd, DM_SETDEFID, kNextButton, 0);
    } else if ((page.wFlags & TS_PAGE_OK) != 0) {
        m_OK.ShowWindow(SW_SHOW);
        m_OK.EnableWindow(TRUE);
        m_Next.ShowWindow(SW_HIDE);
        m_Next.SetButtonStyle(BS_PUSHBUTTON, TRUE);
        m_OK.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
        SendMessageW(m_hWnd, DM_SETDEFID, IDOK, 0);
        ::SetFocus(m_OK.m_hWnd);
    } else {
        // With neither flag, as in 0xC for Back and Done, Next stays in its place but disabled.
        m_Next.ShowWindow(SW_SHOW);
        m_Next.EnableWindow(FALSE);
        m_OK.ShowWindow(SW_HIDE);
    }

    // The first page sets the default button afresh, since the template or an earlier visit may
    // have left another one. WM_NEXTDLGCTL with TRUE takes a window handle and moves the focus to
    // Next through the dialog manager.
    if (m_nPage == 0) {
        for (CWindowBase* other : {&m_Done, &m_Back, &m_OK}) {
            other->SetButtonStyle(BS_PUSHBUTTON, TRUE);
        }
        m_Next.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
        SendMessageW(m_hWnd, DM_SETDEFID, kNextButton, 0);
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_Next.m_hWnd), TRUE);
    }
}
