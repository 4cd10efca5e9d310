/*
 * Keeps one heap-allocated InkMeterState per window from WM_CREATE to WM_DESTROY and turns
 * messages into changes to it. A WM_INKMETER_CMD goes through InkMeterCommand, which stores the
 * command number as the display mode and updates the level words; InkMeterRepaint then
 * invalidates, and the painter works from the state at the next WM_PAINT. The init commands store
 * the kind, module or slot that the later set commands of their family use to find their level
 * words, so they have to come first.
 */
#include "meterctl/InkMeterWndProc.h"

#include <new>

#include "meterctl/InkMeterPaint.h"
#include "meterctl/MeterClasses.h"
#include "win/gdi.h"

namespace {

// The commands that take levels or settings from the caller's block; with a null block they
// do nothing at all.
bool CommandReads(const InkMeterState& s, WPARAM command) {
    // This list must match the switch in InkMeterCommand: a case there that reads the block but is
    // not named here would read through a null pointer.
    switch (command) {
    case IMC_INIT_SINGLE:
    case IMC_SET_LEVEL:
    case IMC_INIT_SEGMENTS:
    case IMC_SET_SEGMENTS:
    case IMC_INIT_INDEXED:
    case IMC_SET_INDEXED:
    case IMC_SET_INDEXED_LOW:
    case IMC_INIT_SLOT:
    case IMC_SET_SLOT:
    case IMC_SET_SLOT_LOW:
    case IMC_SET_SLOT_STATE:
    case IMC_SET_LEVEL_STATE:
    case IMC_SET_SEGMENTS_STATE:
    case IMC_INIT_TANK:
    case IMC_SET_TANK:
    case IMC_SET_TANK_LOW:
    case IMC_SET_TANK_STATE:
    case IMC_SET_BKCOLOR:
        return true;
    // Two-colour codes take their levels from the block; other kinds get a fixed 5 and so run
    // without one.
    case IMC_SET_SEGMENTS_LOW:
        return IsTwoColourCode(s.iKind);
    default:
        return false;
    }
}

void SetLevel(InkMeterState& s, long long slot, std::int32_t value) {
    // The slot often comes from the caller as iKind or iSlot, so a number outside 1..63, such as 0
    // or 64, is dropped instead of written past the array.
    if (std::int32_t* word = MeterLevelWord(s, slot)) {
        *word = value;
    }
}

void TakeLevel(InkMeterState& s, const InkMeterParams& p, long long slot) {
    if (const std::int32_t* from = MeterLevelWord(p, slot)) {
        SetLevel(s, slot, *from);
    }
}

void TakeSegments(InkMeterState& s, const InkMeterParams& p) {
    // The n segment words start at slot 2, so n = 6 covers slots 2 to 7.
    for (int slot = 2; slot <= 1 + MeterSegmentWords(s.iKind); ++slot) {
        TakeLevel(s, p, slot);
    }
}

void SetSegments(InkMeterState& s, std::int32_t value) {
    for (int slot = 2; slot <= 1 + MeterSegmentWords(s.iKind); ++slot) {
        SetLevel(s, slot, value);
    }
}

void TakeInit(InkMeterState& s, LPARAM lParam) {
    // The short record holds the module in word 1, where InkMeterParams has its first level, so
    // the two layouts must not be exchanged.
    const auto* init = reinterpret_cast<const InkMeterInitParams*>(lParam);
    s.iKind = init->iKind;
    s.hResModule = init->hResModule;
}

void TakeSlotInit(InkMeterState& s, const InkMeterParams& p) {
    s.iKind = p.iKind;
    s.hResModule = p.hResModule;
    s.iSlot = p.iSlot;
    s.iHeightPercent = p.iHeightPercent;
    // The two extra words change meaning with the command: alignment and click id here, the status
    // flags in TakeState, and the percent flag in the slot and tank low commands.
    s.bBottomAlign = p.iExtra1;
    s.iCommandId = p.iExtra2;
    // Uses the slot stored just above, so the order matters.
    SetLevel(s, s.iSlot, 0);
}

void TakeState(InkMeterState& s, const InkMeterParams& p) {
    s.bShowStatus = p.iExtra1;
    s.bStatusIsEnd = p.iExtra2;
}

} // namespace

InkMeterState* InkMeterStateOf(HWND hwnd) {
    return reinterpret_cast<InkMeterState*>(GetWindowLongPtrA(hwnd, 0));
}

void ClampMeterLevels(InkMeterState& s) {
    // Only slots 1 to 12 are held in range: 130 becomes 100 and -5 becomes 0, while slots 13 to 63
    // keep the caller's raw value.
    for (int slot = 1; slot <= kMeterShownSlots; ++slot) {
        std::int32_t& level = s.aLevel[slot - 1];
        level = level > 100 ? 100 : (level < 0 ? 0 : level);
    }
}

LRESULT InkMeterCreate(HWND hwnd) {
    auto* s = new (std::nothrow) InkMeterState{};
    if (s == nullptr) {
        // Returning -1 from WM_CREATE makes the window creation fail.
        return -1;
    }
    RECT rc{};
    GetClientRect(hwnd, &rc);
    s->rcClient[0] = rc.left;
    s->rcClient[1] = rc.top;
    s->rcClient[2] = rc.right;
    s->rcClient[3] = rc.bottom;
    ClampMeterLevels(*s);
    s->hPalette = MeterHandleWord(MeterGreyPalette());
    // The window owns the block from here on; until this line InkMeterStateOf gives null, and the
    // handlers must allow for that.
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(s));
    return 0;
}

void InkMeterDestroy(HWND hwnd) {
    InkMeterState* s = InkMeterStateOf(hwnd);
    if (s == nullptr) {
        return;
    }
    // The pointer is cleared before the block is freed, so a message that arrives later finds null
    // and not freed memory.
    SetWindowLongPtrA(hwnd, 0, 0);
    if (s->hPalette != 0) {
        DeleteObject(MeterWordHandle<HPALETTE>(s->hPalette));
    }
    delete s;
}

void InkMeterEnable(HWND hwnd, BOOL bEnable) {
    InkMeterState* s = InkMeterStateOf(hwnd);
    if (s == nullptr) {
        return;
    }
    s->bEnabled = bEnable;
    if (bEnable == 0) {
        // The old levels are not kept: enabling again shows 0 until a command sets new ones. Any
        // accepted command also sets bEnabled back to 1.
        for (int slot = 1; slot <= kMeterShownSlots; ++slot) {
            s->aLevel[slot - 1] = 0;
        }
    }
    InkMeterRepaint(hwnd);
}

void InkMeterClick(HWND hwnd) {
    const InkMeterState* s = InkMeterStateOf(hwnd);
    // An id of -1, the initial value, means that clicks are not reported.
    if (s == nullptr || s->iCommandId == -1) {
        return;
    }
    // Only the low 16 bits of the id fit in WM_COMMAND, so 0x10005 arrives as 5; the high word 0
    // is the notification code a button click sends.
    SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(LOWORD(s->iCommandId), 0),
                 reinterpret_cast<LPARAM>(hwnd));
}

void InkMeterCommand(InkMeterState& s, WPARAM command, LPARAM lParam) {
    // Tested before anything is changed, so a refused command leaves the mode and the enabled flag
    // as they were.
    if (lParam == 0 && CommandReads(s, command)) {
        return;
    }
    // Numbers the switch does not know are stored as the mode too; one beyond 31 bits becomes -1,
    // which equals no command.
    s.iMode = command <= 0x7FFFFFFF ? static_cast<std::int32_t>(command) : -1;
    s.bEnabled = 1;
    // Only the commands that read the block touch it, and only the words they name.
    const auto* p = reinterpret_cast<const InkMeterParams*>(lParam);
    switch (command) {
    case IMC_INIT_SINGLE:
        TakeInit(s, lParam);
        SetLevel(s, 1, 0);
        ClampMeterLevels(s);
        break;
    case IMC_SET_LEVEL:
        TakeLevel(s, *p, 1);
        ClampMeterLevels(s);
        break;
    case IMC_SET_LOW:
        // This command carries no level of its own, so a fixed 5 per cent is shown.
        SetLevel(s, 1, 5);
        break;
    case IMC_SET_END:
        SetLevel(s, 1, 0);
        break;
    case IMC_INIT_SEGMENTS:
        TakeInit(s, lParam);
        // Clears all six segment slots whatever the new kind uses, so nothing is left over from an
        // earlier kind.
        for (int slot = 2; slot <= 7; ++slot) {
            SetLevel(s, slot, 0);
        }
        ClampMeterLevels(s);
        break;
    case IMC_SET_SEGMENTS:
        TakeSegments(s, *p);
        ClampMeterLevels(s);
        break;
    case IMC_SET_SEGMENTS_LOW:
        if (IsTwoColourCode(s.iKind)) {
            TakeSegments(s, *p);
        } else {
            SetSegments(s, 5);
        }
        ClampMeterLevels(s);
        break;
    case IMC_SET_SEGMENTS_END:
        SetSegments(s, 0);
        break;
    case IMC_INIT_INDEXED:
        TakeInit(s, lParam);
        // For the indexed family the kind is itself the slot number.
        SetLevel(s, s.iKind, 0);
        ClampMeterLevels(s);
        break;
    case IMC_SET_INDEXED:
    case IMC_SET_INDEXED_LOW:
        TakeLevel(s, *p, s.iKind);
        ClampMeterLevels(s);
        break;
    case IMC_SET_INDEXED_END:
        SetLevel(s, s.iKind, 0);
        break;
    case IMC_INIT_SLOT:
    case IMC_INIT_TANK:
        TakeSlotInit(s, *p);
        ClampMeterLevels(s);
        break;
    case IMC_SET_SLOT:
    case IMC_SET_TANK:
        TakeLevel(s, *p, s.iSlot);
        ClampMeterLevels(s);
        break;
    case IMC_SET_SLOT_LOW:
    case IMC_SET_TANK_LOW:
        TakeLevel(s, *p, s.iSlot);
        s.bShowPercent = p->iExtra1;
        ClampMeterLevels(s);
        break;
    case IMC_SET_SLOT_END:
        SetLevel(s, s.iSlot, 0);
        break;
    case IMC_SET_TANK_END:
        SetLevel(s, s.iSlot, 1);
        break;
    case IMC_HIDE:
        s.bShowPercent = 0;
        break;
    case IMC_SET_SLOT_STATE:
    case IMC_SET_TANK_STATE:
        TakeLevel(s, *p, s.iSlot);
        TakeState(s, *p);
        ClampMeterLevels(s);
        break;
    case IMC_SET_LEVEL_STATE:
        TakeLevel(s, *p, 1);
        TakeState(s, *p);
        ClampMeterLevels(s);
        break;
    case IMC_SET_SEGMENTS_STATE:
        TakeSegments(s, *p);
        TakeState(s, *p);
        ClampMeterLevels(s);
        break;
    case IMC_SET_BKCOLOR:
        // Here lParam points to a single colour word, not to an InkMeterParams. Once bBackSet is
        // 1, InkMeterRepaint invalidates the meter alone.
        s.crBack = *reinterpret_cast<const std::int32_t*>(lParam);
        s.bBackSet = 1;
        break;
    case IMC_SET_ALTBLACK:
        s.bAltBlack = 1;
        break;
    default:
        break;
    }
}

void InkMeterRepaint(HWND hwnd) {
    const InkMeterState* s = InkMeterStateOf(hwnd);
    HWND parent = GetParent(hwnd);
    if ((s != nullptr && s->bBackSet != 0) || parent == nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // The picture is copied colour-keyed, so what lies under it must be drawn again first.
    RECT r{};
    GetWindowRect(hwnd, &r);
    // GetWindowRect gives screen coordinates; the rectangle is mapped as two points into the
    // parent's client area, which InvalidateRect expects.
    MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&r), 2);
    InvalidateRect(parent, &r, TRUE);
}

LRESULT CALLBACK InkMeterWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return InkMeterCreate(hwnd);
    case WM_DESTROY:
        InkMeterDestroy(hwnd);
        return 0;
    case WM_ENABLE:
        InkMeterEnable(hwnd, static_cast<BOOL>(wParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc != nullptr) {
            PaintMeterControl(hwnd, hdc);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        InkMeterClick(hwnd);
        return 0;
    case WM_INKMETER_CMD: {
        // The block lies in the sender's memory: a command that comes from another thread or
        // process is taken as one without a block, so the commands that read one do nothing.
        const LPARAM block = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0 ? 0 : lParam;
        if (InkMeterState* s = InkMeterStateOf(hwnd)) {
            InkMeterCommand(*s, wParam, block);
            InkMeterRepaint(hwnd);
        }
        // The sender gets the default result, so it cannot tell from it whether the command was
        // carried out.
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
