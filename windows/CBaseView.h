// The common base of the status window's panes: a group of the dialog's controls that the
// layout shows, enables, measures, moves and refreshes as one. The dialog owns the controls; a
// pane keeps their handles and runs on the status window's thread.
#pragma once

#include "foundation/COwnerDrawButton.h"
#include "win/types.h"
#include "win/window.h"

class CPrinterStatus;
class CProgressInfo;

// What the layout hands every pane at initialisation besides the window.
struct ViewNames {
    LPCWSTR pszProfilePath{nullptr};
    LPCWSTR pszModelID{nullptr};
};

class CBaseView {
public:
    CBaseView() = default;
    virtual ~CBaseView() = default;
    CBaseView(const CBaseView&) = delete;
    CBaseView& operator=(const CBaseView&) = delete;

    // Stores the window and the owner value (the resource module).
    virtual BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names);
    virtual void Terminate() {}
    virtual BOOL IsEnabled() const { return m_bEnabled; }
    // Both give the previous flag.
    virtual BOOL Enable(BOOL enable);
    virtual BOOL IsVisible() const { return m_bVisible; }
    virtual BOOL Show(BOOL show);
    virtual BOOL SetFocus() { return FALSE; }
    // The pane rectangle's size: what most panes give.
    virtual void GetSize(int* width, int* height) const = 0;
    virtual void Move(int x, int y) = 0;
    virtual BOOL SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) = 0;
    virtual void OnDrawItem(int controlId, const DRAWITEMSTRUCT* item);
    // Moves a control by (dx, dy) without changing its size or z-order.
    virtual void MoveControl(HWND control, int dx, int dy);

    HWND m_hDlg{nullptr};
    BOOL m_bEnabled{FALSE};
    BOOL m_bVisible{FALSE};
    HINSTANCE m_hOwner{nullptr};
    RECT m_rcView{}; // in the dialog's outer coordinates at initialisation
    POINT m_ptCurrent{};

protected:
    // The pane rectangle from the top of one hidden marker control (0: the dialog's client top)
    // to the top of another (0: the window's bottom less the frame), across the dialog's client
    // width; the current position is its top-left. FALSE when a marker is missing.
    BOOL MeasureExtent(int topMarkerId, int bottomMarkerId);
    // The control states of panes that keep a table of them: bit 0 enabled, bit 1 visible, for
    // the ids of `ids` only (0xFFFF for any other). A set bit takes effect only while the pane
    // is enabled or visible; FALSE for an id not in the table.
    UINT ControlState(const int* ids, int count, int id) const;
    BOOL SetControlStateOf(const int* ids, int count, int id, UINT state);
    // The common Move: each of the pane's controls by the way from the current position to
    // (x, y); then (x, y) is the current position.
    void MoveControls(int x, int y, const int* ids, int count);
    HWND Item(int id) const { return GetDlgItem(m_hDlg, id); }
    // The panes' SetMode: 1 when the mode changed, 0 when it equals a mode already set.
    static int ChangeMode(int& current, int mode);
    // The where-to-buy buttons of the button and progress panes: owner-drawn in the shop's
    // colour with its bold caption.
    static void AttachWhereToBuyButton(COwnerDrawButton& button, HWND window);
};
