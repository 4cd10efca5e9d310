// The notification area of the machine root (a shared region, so a test or a desktop back-end
// in any process reads and clicks it), registered window messages (the same value in every
// process of the root), the foreground window, and the test interface's small hooks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "WindowImpl.h"
#include "ikw/gdiobjects.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/shared.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/sysinfo.h"

namespace ikw::win {
namespace {

// These sizes fix the layout of regions that several processes map at once, so processes of one
// root have to agree on them.
constexpr std::size_t kTrayIcons = 64;
constexpr std::size_t kMessages = 512;
// Includes the terminating zero, so a message name has at most 95 characters.
constexpr std::size_t kMessageChars = 96;

struct TraySlot {
    // Nonzero while the slot is taken. Deleting an icon clears this field alone; the rest stays
    // until NIM_ADD reuses the slot.
    std::uint32_t used;
    // Taken from nextOrder at each add. It sorts the icons by age and ties a slot to the picture
    // kept for it.
    std::uint32_t order;
    // Lets any process tell whether the owner is still running, so that a slot left behind by an
    // ended program can be skipped or reused.
    ProcessIdentity process;
    std::uint32_t winPid;
    // The window and the id together name an icon; NIM_MODIFY and NIM_DELETE find their slot by
    // this pair.
    std::uint32_t hwnd;
    std::uint32_t id;
    std::uint32_t flags;
    std::uint32_t callback;
    // A handle value of the process that added the icon. AreaIcons uses it as a handle just when
    // winPid is its own process.
    std::uint32_t icon;
    std::uint64_t iconResource;
    char16_t tip[128];
    char16_t info[256];
    char16_t infoTitle[64];
};

struct TrayData {
    std::uint32_t nextOrder;
    TraySlot slots[kTrayIcons];
};

// The picture of each slot's icon, for another process of the root to draw it (the notification
// area's captures show every program's icons): the image its resource holds, or the stock icon's
// id. Kept beside the slots so that their layout stays as it was.
constexpr std::size_t kPictureBytes = 4352; // a 32 x 32 icon of 32 bits with its mask
enum : std::uint32_t { kNoPicture = 0, kResourceImage = 1, kStockIcon = 2 };

struct TrayPicture {
    std::uint32_t order; // the slot's order when it was kept
    std::uint32_t kind;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t stockId;
    // The bytes of image in use, 0 when no image was kept.
    std::uint32_t size;
    std::uint8_t image[kPictureBytes];
};

// Entry i belongs to slot i of TrayData, so both arrays must have the same length.
struct TrayPictures {
    TrayPicture slots[kTrayIcons];
};

// A name's index makes up its message number, so entries are added at the end and must not be
// moved or removed while processes use the numbers.
struct MessageData {
    std::uint32_t count;
    char16_t names[kMessages][kMessageChars];
};

// Maps the named region as a T, or gives null if it cannot be opened. T has to be plain data with
// no pointers, as other processes read the same bytes. The result stays valid as long as the
// caller holds `keep`.
template <class T>
T* Region(const char* name, std::shared_ptr<SharedRegion>& keep) {
    static std::mutex mutex;
    // Allocated once and not deleted, so it can still be used while other static objects are
    // destroyed at exit.
    static auto* cache = new std::map<std::string, std::pair<std::string, std::shared_ptr<SharedRegion>>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& entry = (*cache)[name];
    const std::string root = RootDir();
    // Opens the region at first use, again after the root directory has changed, and again after a
    // failed attempt, which leaves an empty entry.
    if (!entry.second || entry.first != root) {
        DWORD error = 0;
        entry.second = SharedRegion::Open(name, sizeof(T), error);
        entry.first = root;
    }
    // The caller shares ownership, so its mapping survives even if another call replaces the cache
    // entry meanwhile.
    keep = entry.second;
    return keep ? static_cast<T*>(keep->Data()) : nullptr;
}

// Copies at most max - 1 characters, so "abcdef" into a field of 4 becomes "abc" and a zero. inMax
// bounds the reading when the input has no terminator.
void CopyField(char16_t* out, std::size_t max, const WCHAR* in, std::size_t inMax) {
    std::size_t n = 0;
    while (n + 1 < max && n < inMax && in[n] != 0) {
        out[n] = in[n];
        ++n;
    }
    // Clears the whole tail, not just one character, so no remains of a longer earlier text stay
    // in the shared region.
    std::fill(out + n, out + max, u'\0');
}

// Stops at the first zero or at max, so a field filled to its end is not read beyond it.
std::u16string Field(const char16_t* f, std::size_t max) {
    std::size_t n = 0;
    while (n < max && f[n] != 0) {
        ++n;
    }
    return std::u16string(f, n);
}

// The caller holds the lock of the pictures region. The entry is first marked as empty under the
// new order, so every early end leaves "no picture" rather than the image of an earlier icon.
void KeepPicture(TrayPicture& picture, std::uint32_t order, const gdi::Icon* icon) {
    picture.order = order;
    picture.kind = kNoPicture;
    picture.size = 0;
    if (icon == nullptr) {
        return;
    }
    picture.width = icon->width;
    picture.height = icon->height;
    picture.stockId = icon->resourceId;
    // An image that does not fit is left out altogether, since a cut one could not be drawn.
    if (!icon->image.empty() && icon->image.size() <= kPictureBytes) {
        std::copy(icon->image.begin(), icon->image.end(), picture.image);
        picture.size = static_cast<std::uint32_t>(icon->image.size());
        picture.kind = kResourceImage;
    } else if (icon->image.empty() && icon->stock) {
        picture.kind = kStockIcon;
    }
}

// An icon of this process drawn as the picture another process kept of its own; null when it
// kept none.
HICON IconOfPicture(const TrayPicture& picture) {
    if (picture.kind != kResourceImage && picture.kind != kStockIcon) {
        return nullptr;
    }
    auto icon = std::make_shared<gdi::Icon>();
    // The numbers come from memory other processes write, so the sizes are held to 1 to 256 here
    // and the byte count to the array's length below.
    icon->width = std::clamp<int>(picture.width, 1, 256);
    icon->height = std::clamp<int>(picture.height, 1, 256);
    icon->resourceId = static_cast<std::uintptr_t>(picture.stockId);
    if (picture.kind == kResourceImage) {
        icon->image.assign(picture.image, picture.image + std::min<std::size_t>(picture.size, kPictureBytes));
    }
    // The new handle belongs to this process and has to be removed again, which ReleaseAreaIcons
    // does for entries marked `made`.
    return static_cast<HICON>(gdi::Insert(icon));
}

std::atomic<bool> g_foregroundFails{false};
// The handle value of the window last put in the foreground through this process, 0 for none. It
// is not in a shared region.
std::atomic<DWORD> g_foreground{0};

} // namespace
} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

namespace {

// Applies one request to the shared slot table. The region's lock is held from the search to the
// last write, so two processes cannot take the same free slot or see a half-written one.
BOOL UpdateTray(DWORD message, PNOTIFYICONDATAW data) {
    // The 32-bit layout's size (936) and this build's both describe the whole structure.
    if (data == nullptr || data->cbSize < offsetof(NOTIFYICONDATAW, szTip)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Tells whether the caller's structure reaches as far as the balloon texts; a shorter one must
    // not be read there.
    const bool full = data->cbSize >= NOTIFYICONDATAW_V2_SIZE_32 || data->cbSize == sizeof(NOTIFYICONDATAW);
    // Deleting is allowed for a window that is already gone, so a program can still take its icon
    // away after destroying the window.
    if (message != NIM_DELETE && message != NIM_SETVERSION && message != NIM_SETFOCUS &&
        !IsWindow(data->hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::shared_ptr<SharedRegion> region;
    auto* tray = Region<TrayData>("tray", region);
    if (tray == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const DWORD hwnd = IkwHandleValue(data->hWnd);
    ULONG_PTR iconResource = 0;
    std::shared_ptr<gdi::Icon> icon;
    // An unknown handle leaves `icon` null. The request still goes on, with resource 0 and an
    // empty picture.
    if ((data->uFlags & NIF_ICON) != 0) {
        if ((icon = gdi::FindAs<gdi::Icon>(data->hIcon, gdi::Kind::Icon))) {
            iconResource = icon->resourceId;
        }
    }
    std::shared_ptr<SharedRegion> picturesRegion;
    // May be null without failing the request; then just the picture is not kept.
    auto* pictures = Region<TrayPictures>("tray-pictures", picturesRegion);
    SharedRegionLock lock(*region);
    TraySlot* slot = nullptr;
    for (TraySlot& s : tray->slots) {
        if (s.used != 0 && s.hwnd == hwnd && s.id == data->uID) {
            slot = &s;
        }
    }
    switch (message) {
    case NIM_ADD:
        if (slot != nullptr) {
            return FALSE;
        }
        for (TraySlot& s : tray->slots) {
            // The slot of a program that ended without deleting its icon counts as free.
            if (s.used == 0 || !IsProcessAlive(s.process)) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        *slot = TraySlot{};
        slot->used = 1;
        // Each add gets a new number, even in a reused slot, so a picture from the slot's earlier
        // icon no longer matches.
        slot->order = ++tray->nextOrder;
        slot->process = CurrentProcessIdentity();
        slot->winPid = GetCurrentProcessId();
        slot->hwnd = hwnd;
        slot->id = data->uID;
        break;
    case NIM_MODIFY:
        if (slot == nullptr) {
            return FALSE;
        }
        break;
    case NIM_DELETE:
        if (slot == nullptr) {
            return FALSE;
        }
        slot->used = 0;
        return TRUE;
    case NIM_SETVERSION:
    case NIM_SETFOCUS:
        // Reports whether the icon exists; nothing about the version or the focus is stored.
        return slot != nullptr ? TRUE : FALSE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Flags add up over the icon's life: an add with NIF_MESSAGE and NIF_ICON (1 | 2) and a later
    // change with NIF_TIP (4) give 7. NIM_ADD starts from 0.
    slot->flags |= data->uFlags;
    if ((data->uFlags & NIF_MESSAGE) != 0) {
        slot->callback = data->uCallbackMessage;
    }
    if ((data->uFlags & NIF_ICON) != 0) {
        slot->icon = IkwHandleValue(data->hIcon);
        slot->iconResource = iconResource;
        if (pictures != nullptr) {
            // The pictures lock is taken inside the tray lock. AreaIcons uses the same order; the
            // reverse in one place could deadlock two processes.
            SharedRegionLock picturesLock(*picturesRegion);
            KeepPicture(pictures->slots[slot - tray->slots], slot->order, icon.get());
        }
    }
    if ((data->uFlags & NIF_TIP) != 0) {
        CopyField(slot->tip, 128, data->szTip, 128);
    }
    if ((data->uFlags & NIF_INFO) != 0 && full) {
        CopyField(slot->info, 256, data->szInfo, 256);
        CopyField(slot->infoTitle, 64, data->szInfoTitle, 64);
    }
    return TRUE;
}

// The icons of the notification area in the order they were added, of every live program of the
// root, as the screen shows them: this process's own, and a copy of another's made from the
// picture it kept (`made`, null when it kept none).
struct AreaIcon {
    DWORD hwnd{0};
    UINT id{0};
    HICON icon{nullptr};
    bool made{false};
    std::u16string tip;
};

// Copies the slots out under both locks and sorts after letting them go. The caller must pass the
// result to ReleaseAreaIcons, or the icons made here stay in the handle table.
std::vector<AreaIcon> AreaIcons() {
    std::shared_ptr<SharedRegion> region;
    std::shared_ptr<SharedRegion> picturesRegion;
    auto* tray = Region<TrayData>("tray", region);
    auto* pictures = Region<TrayPictures>("tray-pictures", picturesRegion);
    if (tray == nullptr || pictures == nullptr) {
        return {};
    }
    std::vector<std::pair<std::uint32_t, AreaIcon>> icons;
    {
        SharedRegionLock lock(*region);
        SharedRegionLock picturesLock(*picturesRegion);
        for (std::size_t i = 0; i < kTrayIcons; ++i) {
            const TraySlot& s = tray->slots[i];
            if (s.used == 0 || !IsProcessAlive(s.process)) {
                continue;
            }
            AreaIcon icon{s.hwnd, s.id, nullptr, false, Field(s.tip, 128)};
            if (s.winPid == GetCurrentProcessId()) {
                icon.icon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(s.icon));
            } else if (pictures->slots[i].order == s.order) {
                // Equal orders prove the picture was kept for this icon. If slot 3 now has order 9
                // and its picture still has order 5, the icon stays null rather than showing the
                // wrong image.
                icon.icon = IconOfPicture(pictures->slots[i]);
                icon.made = icon.icon != nullptr;
            }
            icons.emplace_back(s.order, std::move(icon));
        }
    }
    // Slots are reused, so their position says nothing about age: slot 0 may hold order 5 while
    // slot 1 holds order 2.
    std::sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AreaIcon> out;
    for (auto& [order, icon] : icons) {
        out.push_back(std::move(icon));
    }
    return out;
}

void ReleaseAreaIcons(const std::vector<AreaIcon>& area) {
    for (const AreaIcon& t : area) {
        // This process's own icons belong to the program that created them and must stay; just the
        // copies are removed.
        if (t.made) {
            gdi::Remove(t.icon);
        }
    }
}

// With IKW_CAPTURE_DIR, the notification area each time an icon is added or changed, with that
// icon's tooltip as the pointer resting on it shows it.
void WriteTrayCapture(PNOTIFYICONDATAW data) {
    const std::string dir = Setting("IKW_CAPTURE_DIR");
    if (dir.empty()) {
        return;
    }
    const std::vector<AreaIcon> area = AreaIcons();
    std::vector<HICON> icons;
    // Stays at this value, meaning no icon is pointed at, if the icon is not found in the area.
    std::size_t hovered = SIZE_MAX;
    std::u16string tip;
    for (const AreaIcon& t : area) {
        if (t.hwnd == IkwHandleValue(data->hWnd) && t.id == data->uID) {
            // Taken before the push below, so it is the index this icon is about to get.
            hovered = icons.size();
            tip = t.tip;
        }
        icons.push_back(t.icon);
    }
    char name[40];
    // One name for each window and id, such as "/tray-00001234-7.png" for window 0x1234 and id 7,
    // so a later change of an icon writes to the same path.
    std::snprintf(name, sizeof name, "/tray-%08x-%u.png", static_cast<unsigned>(IkwHandleValue(data->hWnd)),
                  static_cast<unsigned>(data->uID));
    gditest::WriteNotificationAreaPng(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), icons,
                                      hovered, tip, dir + name);
    ReleaseAreaIcons(area);
}

} // namespace

namespace ikw::win {

// The handles are good during the call of `draw`. Copies of other programs' icons are removed
// right after it, so the callback must not keep them.
void WithNotificationAreaIcons(const std::function<void(const std::vector<HICON>&)>& draw) {
    const std::vector<AreaIcon> area = AreaIcons();
    std::vector<HICON> icons;
    for (const AreaIcon& t : area) {
        icons.push_back(t.icon);
    }
    draw(icons);
    ReleaseAreaIcons(area);
}

} // namespace ikw::win

// The follow-up steps run after UpdateTray has returned and released its locks, as the capture
// takes them again through AreaIcons.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!UpdateTray(message, data)) {
        return FALSE;
    }
    TrayIconsChanged(data->hWnd);
    if (message == NIM_ADD || message == NIM_MODIFY) {
        WriteTrayCapture(data);
    }
    return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0 || WideLength(name) >= kMessageChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<SharedRegion> region;
    auto* d = Region<MessageData>("window-messages", region);
    if (d == nullptr) {
        return 0;
    }
    SharedRegionLock lock(*region);
    // The count comes from shared memory, so it is held to the table's length before it is used as
    // a bound.
    const std::uint32_t n = std::min<std::uint32_t>(d->count, kMessages);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Names are compared without regard to case, so "MyMessage" and "mymessage" get the same
        // number.
        if (EqualNoCase(Field(d->names[i], kMessageChars), WideView(name))) {
            return 0xC000 + i;
        }
    }
    // A full table refuses new names, while those already registered were found above and still
    // work.
    if (n >= kMessages) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return 0;
    }
    // Search and append happen under one lock, so two processes registering the same name at once
    // get one entry. Index 0 becomes 0xC000, and the last of the 512 becomes 0xC1FF.
    CopyField(d->names[n], kMessageChars, name, kMessageChars);
    d->count = n + 1;
    return 0xC000 + n;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (name == nullptr) {
        return 0;
    }
    const std::u16string wide = FromUtf8(name);
    return RegisterWindowMessageW(wide.c_str());
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (g_foregroundFails.load()) {
        return FALSE;
    }
    if (WindowPtr w = Lookup(hwnd)) {
        const HWND top = GetAncestor(hwnd, GA_ROOT);
        // For a child window its top-level window is recorded, not the child itself.
        g_foreground.store(IkwHandleValue(top));
        // Activation is done when the caller runs on the window's own thread; otherwise just the
        // record changes.
        if (w->tid == CurrentTid()) {
            SetActiveWindow(top);
        }
        return TRUE;
    }
    if (IsWindow(hwnd) != FALSE) {
        g_foreground.store(IkwHandleValue(hwnd));
        return TRUE;
    }
    return FALSE;
}

namespace ikw::win {

// Gives the recorded window without checking that it still exists, and null if none is recorded.
// GetForegroundWindow does check, and falls back to the active window.
HWND ForegroundSetByProgram() {
    const DWORD h = g_foreground.load();
    return h != 0 ? ToHwnd(h) : nullptr;
}

void ForgetForeground(HWND hwnd) {
    DWORD h = IkwHandleValue(hwnd);
    // Clears the record if it still names this window, in one atomic step, so a window another
    // thread has just put in the foreground is not lost.
    g_foreground.compare_exchange_strong(h, 0);
}

} // namespace ikw::win

HWND GetForegroundWindow() {
    const DWORD h = g_foreground.load();
    return h != 0 && IsWindow(ToHwnd(h)) != FALSE ? ToHwnd(h) : GetActiveWindow();
}

namespace ikw::windowtest {

// Lists every used slot in the order of adding, including those of programs that have ended, which
// AreaIcons leaves out.
std::vector<TrayIcon> TrayIcons() {
    std::shared_ptr<SharedRegion> region;
    auto* tray = Region<TrayData>("tray", region);
    std::vector<std::pair<std::uint32_t, TrayIcon>> icons;
    if (tray == nullptr) {
        return {};
    }
    {
        SharedRegionLock lock(*region);
        for (const TraySlot& s : tray->slots) {
            if (s.used == 0) {
                continue;
            }
            TrayIcon icon;
            icon.hwnd = s.hwnd;
            icon.id = s.id;
            icon.flags = s.flags;
            icon.callbackMessage = s.callback;
            icon.icon = s.icon;
            icon.iconResource = static_cast<ULONG_PTR>(s.iconResource);
            icon.tip = Field(s.tip, 128);
            icon.info = Field(s.info, 256);
            icon.infoTitle = Field(s.infoTitle, 64);
            icon.processId = s.winPid;
            icons.emplace_back(s.order, icon);
        }
    }
    std::sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TrayIcon> out;
    for (auto& [order, icon] : icons) {
        out.push_back(std::move(icon));
    }
    return out;
}

// Frees the slots but leaves nextOrder running, so icons added later do not get an order that an
// old picture still carries.
void ClearTray() {
    std::shared_ptr<SharedRegion> region;
    auto* tray = Region<TrayData>("tray", region);
    if (tray == nullptr) {
        return;
    }
    SharedRegionLock lock(*region);
    for (TraySlot& s : tray->slots) {
        s.used = 0;
    }
}

void SetForegroundFails(bool fails) {
    g_foregroundFails.store(fails);
}

void SetKeyState(int vk, bool down) {
    win::SetKeyDown(vk, down);
}

// Idle means that the thread waits, has no posted or incoming messages, and has no window left to
// paint. A thread without a queue counts as idle.
bool IsThreadIdle(DWORD tid) {
    auto queue = win::QueueOfThread(tid);
    if (!queue) {
        return true;
    }
    {
        // Released before the search for a window to paint, so the queue's mutex is not held
        // during that call.
        std::lock_guard<std::mutex> q(queue->mutex);
        if (!queue->idle || !queue->posted.empty() || !queue->incoming.empty()) {
            return false;
        }
    }
    return win::FindPaintWindow(tid, nullptr) == nullptr;
}

DWORD WindowThread(HWND hwnd) {
    win::WindowPtr w = win::Lookup(hwnd);
    return w ? w->tid : 0;
}

} // namespace ikw::windowtest
