/*
 * Runs a horizontal track bar: its state, keyboard and mouse input, layout and painting.
 * TrackBarWndProc allocates a TrackBarState on WM_CREATE, keeps it in the window's extra bytes and
 * frees it on WM_DESTROY; messages outside that span go to DefWindowProcA. Keys, paging and
 * dragging end in MoveTo, which moves the thumb, repaints and tells the parent, while the range
 * and position commands change the state without telling it. iPos counts from the minimum, and
 * iThumbX must be computed again after a change of position or layout. A message-filter hook hands
 * arrow keys to the control ahead of the dialog's own handling.
 */
#include "meterctl/TrackBarWndProc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "meterctl/InkMeterState.h"
#include "meterctl/MeterClasses.h"
#include "meterctl/MeterOffscreen.h"
#include "win/gdi.h"
#include "win/sysinfo.h"

namespace {

constexpr COLORREF kTrackBarBack = 0x808000;

// The hooks the track bars of this thread installed, newest first, and how deep the current
// hook call has gone into them: a hook procedure is not told its own handle, and the next one
// in the chain is found from it.
thread_local std::vector<HHOOK> t_hooks;
thread_local std::size_t t_hookDepth = 0;

bool IsArrow(WPARAM vk) {
    return vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN;
}

bool IsBackKey(WPARAM vk) {
    return vk == VK_LEFT || vk == VK_UP;
}

// Pixels added to the evenly scaled position, one for each full period passed: periods of 2 and 4
// give position 10 a further 5 + 2 = 7. TrackBarLayout fills the periods in order, so a first
// period of 0 means there are none.
long long Extra(const TrackBarState& s, long long pos) {
    if (s.iExtraPeriod1 == 0 || pos <= 0) {
        return 0;
    }
    long long extra = 0;
    for (const std::int32_t period : {s.iExtraPeriod1, s.iExtraPeriod2, s.iExtraPeriod3}) {
        if (period > 0) {
            extra += pos / period;
        }
    }
    return extra;
}

// The parent draws again under the control, and the control over it.
void Repaint(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&r), 2);
    InvalidateRect(parent, &r, TRUE);
}

// Only the stretch of the control between two thumb positions.
void RepaintBetween(HWND hwnd, const TrackBarState& s, long long x0, long long x1) {
    HWND parent = GetParent(hwnd);
    // A whole thumb width at both ends covers the old and the new thumb, and the 1 is there
    // because a rectangle's right edge is excluded. A 14-pixel thumb going from 50 to 60 repaints
    // from 36 up to 75.
    RECT span{static_cast<LONG>(std::min(x0, x1) - s.iThumbWidth), 0,
              static_cast<LONG>(std::max(x0, x1) + s.iThumbWidth + 1), s.rcClient[3]};
    if (parent == nullptr) {
        InvalidateRect(hwnd, &span, TRUE);
        return;
    }
    MapWindowPoints(hwnd, parent, reinterpret_cast<LPPOINT>(&span), 2);
    InvalidateRect(parent, &span, TRUE);
}

void Notify(HWND hwnd, const TrackBarState& s) {
    // The absolute position is cut to one word: 70000 arrives as 4464, so a parent with a larger
    // range has to ask with TBC_GETPOS.
    const WORD p = static_cast<WORD>((static_cast<long long>(s.iMin) + s.iPos) & 0xFFFF);
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) {
        return;
    }
    if (s.bNotifyStyle1 != 0) {
        SendMessageA(parent, WM_HSCROLL, static_cast<WPARAM>(p) + 0x80000, reinterpret_cast<LPARAM>(hwnd));
    } else {
        // The default form carries the control's window in the high word: handles are unique
        // in their low 16 bits.
        const WORD low = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(hwnd) & 0xFFFF);
        SendMessageA(parent, WM_HSCROLL, 0, static_cast<LPARAM>(MAKELONG(p, low)));
    }
}

// A move to `pos` (clamped to the range); nothing when the thumb is already there.
void MoveTo(HWND hwnd, TrackBarState& s, long long pos) {
    // Lets Step and Page overshoot freely. The clamp needs bounds in order, which SetRange ensures
    // by keeping iRange at 1 or more.
    pos = std::clamp<long long>(pos, 0, s.iRange);
    if (pos == s.iPos) {
        return;
    }
    const long long oldX = s.iThumbX;
    s.iPrevPos = s.iPos;
    s.iPos = static_cast<std::int32_t>(pos);
    s.iThumbX = static_cast<std::int32_t>(TrackBarPosToX(s, s.iPos));
    RepaintBetween(hwnd, s, oldX, s.iThumbX);
    // Comes last because SendMessage runs the parent's handler before it returns, and a handler
    // that destroys the control frees `s`.
    Notify(hwnd, s);
}

void Step(HWND hwnd, TrackBarState& s, bool forward) {
    MoveTo(hwnd, s, static_cast<long long>(s.iPos) + (forward ? 1 : -1));
}

void Page(HWND hwnd, TrackBarState& s, bool forward) {
    // Summed in 64 bits, so a large page size cannot overflow before the clamp. Position 95 of 100
    // with a page of 10 asks for 105 and ends at 100.
    MoveTo(hwnd, s, static_cast<long long>(s.iPos) + (forward ? 1LL : -1LL) * s.iPageSize);
}

void CancelRepeatAndDrag(HWND hwnd, TrackBarState& s) {
    // The repeat timer runs in states 2 and 3 alone.
    if (s.iKeyState >= 2) {
        KillTimer(hwnd, IDT_TRACKBAR_REPEAT);
    }
    s.iKeyState = 0;
    s.iKey = 0;
    s.iKey2 = 0;
    if (s.bDragging != 0) {
        s.bDragging = 0;
        if (GetCapture() == hwnd) {
            ReleaseCapture();
        }
    }
}

// A new range from the minimum and the maximum; never empty nor reversed.
void SetRange(TrackBarState& s, long long minimum, long long maximum) {
    // This also applies when TBC_SETMAX names the current minimum, which then becomes 0. Reversed
    // ends keep the minimum and get a range of 1: 10 to 5 turns into 10 to 11.
    if (minimum == maximum) {
        minimum = 0;
        maximum = 1;
    }
    s.iMin = static_cast<std::int32_t>(minimum);
    s.iRange = static_cast<std::int32_t>(std::clamp<long long>(maximum - minimum, 1, 0x7FFFFFFF));
    // The offset is kept, not the absolute position: a control at 15 in 10 to 100 stands at 25
    // once the range is 20 to 100. The layout depends on iRange and the thumb's x on the layout,
    // hence the order below.
    s.iPos = std::min(s.iPos, s.iRange);
    if (s.iMark > s.iRange) {
        s.iMark = -1;
    }
    TrackBarLayout(s);
    s.iThumbX = static_cast<std::int32_t>(TrackBarPosToX(s, s.iPos));
}

bool InRange(const TrackBarState& s, LPARAM value) {
    const long long v = static_cast<long long>(value);
    return v >= s.iMin && v <= static_cast<long long>(s.iMin) + s.iRange;
}

LRESULT Command(HWND hwnd, TrackBarState& s, WPARAM command, LPARAM lParam) {
    switch (command) {
    case TBC_SETRANGE:
        // Both ends come as unsigned 16-bit words, so this command reaches 65535 at most;
        // TBC_SETMAX takes its maximum from the whole lParam.
        SetRange(s, LOWORD(lParam), HIWORD(lParam));
        Repaint(hwnd);
        return 0;
    case TBC_SETPAGESIZE:
        s.iPageSize = static_cast<std::int32_t>(lParam);
        return 0;
    case TBC_SETPOS:
        // A value outside the range goes to the minimum, not to the nearer end: in 10 to 50, a 60
        // leaves the control at 10. MoveTo is bypassed, so the parent is not notified.
        s.iPos = InRange(s, lParam) ? static_cast<std::int32_t>(static_cast<long long>(lParam) - s.iMin) : 0;
        s.iThumbX = static_cast<std::int32_t>(TrackBarPosToX(s, s.iPos));
        Repaint(hwnd);
        return 0;
    case TBC_GETPOS:
        return static_cast<LRESULT>(s.iMin) + s.iPos;
    case TBC_SHOWTICKS:
        s.bShowTicks = lParam != 0 ? 1 : 0;
        Repaint(hwnd);
        return 0;
    case TBC_SETMARK:
        if (InRange(s, lParam)) {
            s.iMark = static_cast<std::int32_t>(static_cast<long long>(lParam) - s.iMin);
            Repaint(hwnd);
            return 1;
        }
        s.iMark = -1;
        Repaint(hwnd);
        return 0;
    case TBC_SETTICFREQ:
        // A frequency of 0 or less would make every tick a division by zero: one per position.
        s.iTicFreq = lParam > 0 && lParam <= 0x7FFFFFFF ? static_cast<std::int32_t>(lParam) : 1;
        Repaint(hwnd);
        return 0;
    case TBC_STEP:
        if (lParam == 0 || lParam == 1) {
            // Goes through MoveTo and so, unlike TBC_SETPOS, notifies the parent when the thumb
            // moves.
            Step(hwnd, s, lParam == 1);
        }
        return 0;
    case TBC_SETMAX:
        SetRange(s, s.iMin, static_cast<long long>(lParam));
        Repaint(hwnd);
        return 0;
    case TBC_GETMAX:
        return static_cast<LRESULT>(s.iMin) + s.iRange;
    case TBC_SETNOTIFYSTYLE:
        s.bNotifyStyle1 = 1;
        return 0;
    default:
        return 0;
    }
}

void KeyDown(HWND hwnd, TrackBarState& s, WPARAM vk, LPARAM lParam) {
    switch (vk) {
    case VK_PRIOR:
        Page(hwnd, s, false);
        return;
    case VK_NEXT:
        Page(hwnd, s, true);
        return;
    case VK_HOME:
        MoveTo(hwnd, s, 0);
        return;
    case VK_END:
        MoveTo(hwnd, s, s.iRange);
        return;
    default:
        break;
    }
    if (!IsArrow(vk)) {
        return;
    }
    s.bKeyActive = 1;
    // Bit 30 says that the key was already down, which marks an auto-repeat.
    const bool repeat = (static_cast<ULONG_PTR>(lParam) & (1u << 30)) != 0;
    const auto key = static_cast<std::int32_t>(vk);
    // State 0 is idle; in 1 an arrow is down and has made its one step; in 2 the timer repeats it;
    // in 3 a second arrow has taken over. Holding Right steps once, and its first auto-repeat
    // starts the timer. Later repeats change nothing, so the pace is the timer's 100 ms, not the
    // keyboard's. Pressing Left meanwhile makes iKey Left and iKey2 Right, and the thumb turns
    // back.
    switch (s.iKeyState) {
    case 0:
        if (!repeat) {
            // The step tells the parent, which may destroy this control: the key is taken first.
            s.iKey = key;
            s.iKey2 = key;
            s.iKeyState = 1;
            Step(hwnd, s, !IsBackKey(vk));
        }
        break;
    case 1:
        if (repeat && key == s.iKey) {
            s.iKeyState = 2;
            SetTimer(hwnd, IDT_TRACKBAR_REPEAT, kTrackBarRepeatMs, nullptr);
        }
        break;
    case 2:
        if (key != s.iKey) {
            s.iKey2 = s.iKey;
            s.iKey = key;
            s.iKeyState = 3;
        }
        break;
    default:
        break;
    }
}

void KeyUp(HWND hwnd, TrackBarState& s, WPARAM vk) {
    if (!IsArrow(vk)) {
        return;
    }
    const auto key = static_cast<std::int32_t>(vk);
    switch (s.iKeyState) {
    case 1:
        s.iKeyState = 0;
        s.iKey = 0;
        s.iKey2 = 0;
        s.bKeyActive = 0;
        break;
    case 2:
    case 3:
        // Releasing the arrow in charge ends the repeat even if the other is still held. Releasing
        // the older one, iKey2, lets the newer go on with the timer running.
        if (key == s.iKey) {
            KillTimer(hwnd, IDT_TRACKBAR_REPEAT);
            s.iKeyState = 0;
            s.iKey = 0;
            s.iKey2 = 0;
            s.bKeyActive = 0;
        } else if (s.iKeyState == 3 && key == s.iKey2) {
            s.iKey2 = s.iKey;
            s.iKeyState = 2;
        }
        break;
    default:
        break;
    }
}

// The x of the positions grows with them: the first position whose x is not left of x, found
// by halves (the range when none is).
long long FirstPositionAt(const TrackBarState& s, long long x) {
    // In a compressed bar several positions share a column, and the lowest of them is returned.
    // With iScale 4 and no extra pixels, positions 8 to 11 lie 2 pixels from the base, and that x
    // yields 8.
    long long lo = 0, hi = s.iRange;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (TrackBarPosToX(s, mid) < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

struct ThumbBox {
    long long left, top, right, bottom;
};

ThumbBox ThumbOf(const TrackBarState& s) {
    // A large control's thumb reaches 5 pixels either side of iThumbX and from y 2 to 22. The size
    // fields of a small one, with iChannelY 7, shrink it to 3 pixels either side and y 2 to 15.
    return ThumbBox{static_cast<long long>(s.iThumbX) + s.iSizeDX - 5,
                    static_cast<long long>(s.iSizeDY1) + s.iChannelY - 8,
                    static_cast<long long>(s.iThumbX) - s.iSizeDX + 5,
                    static_cast<long long>(s.iChannelY) - s.iSizeDY2 + 12};
}

void LButtonDown(HWND hwnd, TrackBarState& s, LPARAM lParam) {
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    const ThumbBox t = ThumbOf(s);
    if (x >= t.left && x <= t.right && y >= t.top && y <= t.bottom) {
        SetCapture(hwnd);
        s.bDragging = 1;
        RepaintBetween(hwnd, s, s.iThumbX, s.iThumbX);
    } else {
        // Pages toward the pointer. The parent may destroy the control during this call, so
        // nothing after it uses `s`.
        Page(hwnd, s, x > s.iThumbX);
    }
    if (GetFocus() != hwnd) {
        SetFocus(hwnd);
    }
}

int Px(long long v) {
    return static_cast<int>(std::clamp<long long>(v, -(1LL << 28), 1LL << 28));
}

void Line(HDC hdc, long long x0, long long y0, long long x1, long long y1, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(hdc, pen);
    MoveToEx(hdc, Px(x0), Px(y0), nullptr);
    LineTo(hdc, Px(x1), Px(y1));
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void PaintThumb(HDC hdc, const TrackBarState& s) {
    const ThumbBox t = ThumbOf(s);
    const long long half = (t.right - t.left) / 2;
    const long long cx = s.iThumbX;
    const long long shoulder = t.bottom - half; // where the sides turn to the point
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const bool plain = s.bEnabled != 0 && s.bDragging == 0;
    // The body row by row, narrowing to the point.
    for (long long y = t.top + 1; y < t.bottom; ++y) {
        // Below the shoulder both sides move in by a pixel a row. The large thumb's shoulder is at
        // 22 - 5 = 17, so row 20 has an inset of 3 and fills 3 pixels, and row 21 just the one at
        // the centre.
        const long long inset = y <= shoulder ? 0 : y - shoulder;
        const long long l = t.left + 1 + inset;
        const long long r = t.right - inset;
        for (long long x = l; x < r; ++x) {
            const bool dot = !plain && (x + y) % 2 == 0;
            SetPixelV(hdc, Px(x), Px(y), dot ? light : face);
        }
    }
    Line(hdc, t.left, t.top, t.right, t.top, light);
    Line(hdc, t.left, t.top, t.left, shoulder + 1, light);
    Line(hdc, t.left, shoulder, cx, t.bottom, light);
    Line(hdc, t.right - 1, t.top + 1, t.right - 1, shoulder, shadow);
    Line(hdc, t.right - 1, shoulder, cx, t.bottom - 1, shadow);
    Line(hdc, t.right, t.top, t.right, shoulder + 1, text);
    Line(hdc, t.right, shoulder, cx - 1, t.bottom + 1, text);
}

} // namespace

TrackBarState* TrackBarStateOf(HWND hwnd) {
    // The slot is null until WM_CREATE has stored the pointer and again after WM_DESTROY. The
    // window's class is not checked here.
    return reinterpret_cast<TrackBarState*>(GetWindowLongPtrA(hwnd, 0));
}

// Spreads the range over the track. A large control 200 wide has 200 - 10 - 14 = 176 pixels; with
// a range of 100 the scale is 1 and 76 pixels remain. Extra periods of 2 and 4 take 50 and 25 of
// them, bLastPixel records the last, and the final position lies 175 from the base. rcClient, the
// margins, the thumb width and iRange must be set beforehand.
void TrackBarLayout(TrackBarState& s) {
    const long long width = static_cast<long long>(s.rcClient[2]) - s.rcClient[0];
    // A control narrower than its margins has no channel to speak of, not a negative one.
    const long long len = std::max(0LL, width - s.iRightMargin - s.iThumbWidth);
    s.iTrackLen = static_cast<std::int32_t>(std::min(len, 0x7FFFFFFFLL));
    s.iExtraPeriod1 = s.iExtraPeriod2 = s.iExtraPeriod3 = 0;
    s.bLastPixel = 0;
    const long long range = std::max(1, s.iRange);
    const long long track = s.iTrackLen;
    long long rest = 0;
    if (track >= range) {
        s.bCompressed = 0;
        s.iScale = static_cast<std::int32_t>(track / range);
        rest = track % range;
    } else {
        s.bCompressed = 1;
        // The smallest k for which range / k is at most the track length.
        const long long k = range / (track + 1) + 1;
        // A range of 1000 on 300 pixels gives k = 1000 / 301 + 1 = 4, which uses 250 pixels and
        // leaves 50 to the periods.
        s.iScale = static_cast<std::int32_t>(k);
        rest = track - range / k;
    }
    std::int32_t* periods[] = {&s.iExtraPeriod1, &s.iExtraPeriod2, &s.iExtraPeriod3};
    for (std::int32_t* period : periods) {
        if (rest <= 0) {
            break;
        }
        if (rest == 1) {
            s.bLastPixel = 1;
            break;
        }
        // The smallest d from range / rest upwards for which range / d is at most rest.
        const long long d = std::max({range / rest, range / (rest + 1) + 1, 1LL});
        *period = static_cast<std::int32_t>(d);
        // The pixels this period hands out over the full range. They cannot exceed `rest`, so the
        // thumb does not run past the track's end.
        const long long spread = range / d;
        if (spread >= rest) {
            break;
        }
        rest -= spread;
    }
}

long long TrackBarPosToX(const TrackBarState& s, long long pos) {
    // No term below falls as pos grows, which the halving in FirstPositionAt depends on.
    const long long base = static_cast<long long>(s.rcClient[0]) + s.iLeftMargin;
    if (s.bCompressed != 0) {
        return base + pos / std::max(1, s.iScale) + Extra(s, pos);
    }
    return base + pos * s.iScale + Extra(s, pos);
}

int TrackBarXToPos(const TrackBarState& s, long long x) {
    if (x > TrackBarPosToX(s, s.iRange)) {
        return s.iRange;
    }
    if (x < TrackBarPosToX(s, 0)) {
        return 0;
    }
    // The pointer lies between lo - 1 and lo; the nearer wins and a tie goes up. With 10 pixels a
    // position and the base at 12, x = 17 is 5 from both neighbours and gives 1, while x = 16
    // gives 0.
    const long long lo = FirstPositionAt(s, x);
    if (lo == 0) {
        return 0;
    }
    const long long after = TrackBarPosToX(s, lo) - x;
    const long long before = x - TrackBarPosToX(s, lo - 1);
    return static_cast<int>(after <= before ? lo : lo - 1);
}

LRESULT CALLBACK TrackBarKeyHook(int code, WPARAM wParam, LPARAM lParam) {
    const std::size_t depth = t_hookDepth;
    // Read before the key is sent on, since a control destroyed in response takes its entry out of
    // t_hooks.
    const HHOOK self = depth < t_hooks.size() ? t_hooks[depth] : nullptr;
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code >= 0 && msg != nullptr && msg->message == WM_KEYDOWN && IsArrow(msg->wParam)) {
        char name[20]{};
        GetClassNameA(msg->hwnd, name, sizeof name);
        if (std::strcmp(name, kTrackBarClass) == 0) {
            // Reaches the control before the dialog uses the arrow to move the focus. With several
            // track bars on the thread, the next hook may send the same key again; KeyDown's
            // states ignore the copy.
            SendMessageA(msg->hwnd, WM_KEYDOWN, msg->wParam, msg->lParam);
            if (IsBackKey(msg->wParam)) {
                code = -1;
            }
        }
    }
    ++t_hookDepth;
    const LRESULT result = CallNextHookEx(self, code, wParam, lParam);
    t_hookDepth = depth;
    return result;
}

LRESULT CALLBACK TrackBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // A window procedure answers its caller: a state that cannot be made fails the creation.
        auto* s = new (std::nothrow) TrackBarState{};
        if (s == nullptr) {
            return -1;
        }
        RECT rc{};
        GetClientRect(hwnd, &rc);
        s->rcClient[0] = rc.left;
        s->rcClient[1] = rc.top;
        s->rcClient[2] = rc.right;
        s->rcClient[3] = rc.bottom;
        // The size is chosen once, at creation; layout, hit test and painting all work from the
        // fields set here, so they must be filled before TrackBarLayout runs.
        const bool large = rc.bottom - rc.top > 22;
        s->iSizeDX = large ? 0 : 2;
        s->iSizeDY1 = large ? 0 : 3;
        s->iSizeDY2 = large ? 0 : 4;
        s->iThumbWidth = large ? 14 : 8;
        s->iRightMargin = large ? 10 : 6;
        s->iLeftMargin = large ? 12 : 7;
        s->iThumbX = rc.left + s->iLeftMargin;
        s->iChannelY = 10 - s->iSizeDY1;
        s->iRange = 1;
        s->iPageSize = 1;
        s->iTicFreq = 1;
        s->bEnabled = 1;
        TrackBarLayout(*s);
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, TrackBarKeyHook, cs != nullptr ? cs->hInstance : nullptr,
                                       GetCurrentThreadId());
        if (hook != nullptr) {
            // Windows calls the newest hook first, so inserting at the front keeps t_hooks in
            // chain order, which TrackBarKeyHook's index relies on. A failed installation does not
            // stop the creation.
            t_hooks.insert(t_hooks.begin(), hook);
        }
        s->hMsgHook = MeterHandleWord(hook);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(s));
        return 0;
    }
    TrackBarState* s = TrackBarStateOf(hwnd);
    if (s == nullptr) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
    case WM_DESTROY: {
        CancelRepeatAndDrag(hwnd, *s);
        HHOOK hook = MeterWordHandle<HHOOK>(s->hMsgHook);
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
            std::erase(t_hooks, hook);
        }
        // Cleared before the delete, so that messages still to come, such as WM_NCDESTROY, find
        // null and not freed memory.
        SetWindowLongPtrA(hwnd, 0, 0);
        delete s;
        return 0;
    }
    case WM_SETFOCUS:
        // The focus returning from the SetFocus in WM_KILLFOCUS: bFocus is already set, so
        // clearing the flag is enough.
        if (s->bKeyActive != 0) {
            s->bKeyActive = 0;
        } else {
            s->bFocus = 1;
            Repaint(hwnd);
        }
        return 0;
    case WM_KILLFOCUS:
        if (s->bKeyActive != 0) {
            // The dialog manager moves the focus on the arrow key this control has just taken.
            s->bFocus = 1;
            SetFocus(hwnd);
        } else {
            CancelRepeatAndDrag(hwnd, *s);
            s->bFocus = 0;
            Repaint(hwnd);
        }
        return 0;
    case WM_ENABLE:
        s->bEnabled = wParam != 0 ? 1 : 0;
        Repaint(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        if (HDC hdc = BeginPaint(hwnd, &ps)) {
            PaintMeterControl(hwnd, hdc);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_KEYDOWN:
        KeyDown(hwnd, *s, wParam, lParam);
        return 0;
    case WM_KEYUP:
        KeyUp(hwnd, *s, wParam);
        return 0;
    case WM_TIMER:
        // KillTimer does not take back a WM_TIMER already queued. By then iKey is 0, which is no
        // arrow, and the late tick does nothing.
        if (wParam == IDT_TRACKBAR_REPEAT && IsArrow(static_cast<WPARAM>(s->iKey))) {
            Step(hwnd, *s, !IsBackKey(static_cast<WPARAM>(s->iKey)));
        }
        return 0;
    case WM_LBUTTONDOWN:
        LButtonDown(hwnd, *s, lParam);
        return 0;
    case WM_MOUSEMOVE:
        if (s->bDragging != 0 && (wParam & MK_LBUTTON) != 0) {
            // The cast to short keeps x negative when the captured mouse is left of the control;
            // unsigned, -3 would read as 65533 and throw the thumb to the far end. The thumb's
            // centre goes to the pointer, wherever it was gripped.
            MoveTo(hwnd, *s, TrackBarXToPos(*s, static_cast<short>(LOWORD(lParam))));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->bDragging != 0) {
            ReleaseCapture();
            s->bDragging = 0;
            Repaint(hwnd);
        }
        return 0;
    case WM_TRACKBAR_CMD:
        return Command(hwnd, *s, wParam, lParam);
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void TrackBarPaint(HWND hwnd, HDC hdc) {
    const TrackBarState* s = TrackBarStateOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (s == nullptr || client.right <= 0 || client.bottom <= 0) {
        return;
    }
    MeterOffscreen picture(hdc, client.right, client.bottom);
    if (!picture.Ok()) {
        return;
    }
    HDC mem = picture.Dc();
    HBRUSH back = CreateSolidBrush(kTrackBarBack);
    HPEN backPen = CreatePen(PS_SOLID, 1, kTrackBarBack);
    HGDIOBJ oldBrush = SelectObject(mem, back);
    HGDIOBJ oldPen = SelectObject(mem, backPen);
    Rectangle(mem, 0, 0, client.right, client.bottom);
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    DeleteObject(back);
    DeleteObject(backPen);

    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const long long y = s->iChannelY;
    const long long x1 = static_cast<long long>(client.left) + s->iThumbWidth / 2;
    const long long x2 = static_cast<long long>(client.right) - s->iThumbWidth / 2 - s->bLastPixel;
    Line(mem, x1, y - 1, x2 + 1, y - 1, shadow);
    Line(mem, x1, y - 1, x1, y + 3, shadow);
    Line(mem, x1, y + 2, x2 + 1, y + 2, light);
    Line(mem, x2, y + 2, x2, y - 2, light);
    Line(mem, x1 + 1, y, x2, y, text);

    if (s->bShowTicks != 0) {
        // Two pixels below the thumb's tip, which ThumbOf puts at iChannelY - iSizeDY2 + 12.
        const long long top = y - s->iSizeDY2 + 14;
        const long long freq = std::max(1, s->iTicFreq);
        // Column by column, so that a range of far more positions than pixels costs no more
        // than the channel is long: a column shows a tick when a multiple of the frequency
        // below the range lands on it.
        const long long from = TrackBarPosToX(*s, 0);
        const long long to = std::min<long long>(TrackBarPosToX(*s, s->iRange), client.right);
        for (long long x = std::max<long long>(from, 0); x < to; ++x) {
            // With a frequency of 5, a column whose first position is 12 tries 15, and gets a tick
            // if 15 falls in that same column. The range itself is left to its long tick.
            const long long first = FirstPositionAt(*s, x);
            const long long multiple = (first + freq - 1) / freq * freq;
            if (multiple < s->iRange && TrackBarPosToX(*s, multiple) == x) {
                Line(mem, x, top, x, top + 4, text);
            }
        }
        auto longTick = [&](long long p) {
            Line(mem, TrackBarPosToX(*s, p), top, TrackBarPosToX(*s, p), top + 5, text);
        };
        longTick(0);
        longTick(s->iRange);
        // 0 is the minimum, which has a long tick already, and -1 means no mark.
        if (s->iMark > 0) {
            longTick(s->iMark);
        }
    }
    PaintThumb(mem, *s);
    if (s->bFocus != 0) {
        // DrawFocusRect works by XOR, so a second call on the same pixels would erase the frame;
        // here it meets a freshly drawn picture.
        DrawFocusRect(mem, &client);
    }
    BitBlt(hdc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
}
