// Image lists: icons or bitmap strips of one size, drawn by the controls that show them.
#include <algorithm>

#include "WindowImpl.h"
#include "ikw/gdiobjects.h"
#include "win/resource.h"

namespace ikw::win {
namespace {

// One list's data, read and changed under WindowLock. `images` and `offsets` run in parallel, so
// code that adds or removes an image must do the same to its offset. The mask colour belongs to
// the whole list, not to a single image.
struct ImageList {
    int cx{16};
    int cy{16};
    UINT flags{0};
    std::vector<HGDIOBJ> images; // icons or bitmaps (copies owned by the list)
    // Where each image starts in its bitmap: a strip added at once keeps one copy per piece,
    // each drawn from its own cx-wide part.
    std::vector<int> offsets;
    // Pixels of this colour in a masked strip are not drawn.
    COLORREF mask{CLR_NONE};
};

// The map is allocated once and not deleted, so it stays usable while other statics are destroyed
// at exit. Callers hold WindowLock.
std::map<DWORD, std::shared_ptr<ImageList>>& ImageLists() {
    static auto* lists = new std::map<DWORD, std::shared_ptr<ImageList>>;
    return *lists;
}

// Gives null for an unknown handle. The shared pointer keeps the list alive for the caller even
// after the map entry is erased.
std::shared_ptr<ImageList> FindList(HIMAGELIST h) {
    const auto it = ImageLists().find(IkwHandleValue(h));
    return it == ImageLists().end() ? nullptr : it->second;
}

} // namespace

// Draws one image of an image list (an icon or a bitmap) at (x, y).
void DrawListImage(HDC hdc, HIMAGELIST list, int index, int x, int y) {
    HGDIOBJ image = nullptr;
    int cx = 16;
    int cy = 16;
    int offset = 0;
    COLORREF mask = CLR_NONE;
    {
        // What the drawing needs is copied under the lock, and the GDI calls run after it is
        // released. A bad handle or index draws nothing.
        Guard lock(WindowLock());
        auto l = FindList(list);
        if (!l || index < 0 || index >= static_cast<int>(l->images.size())) {
            return;
        }
        image = l->images[static_cast<std::size_t>(index)];
        offset = static_cast<std::size_t>(index) < l->offsets.size()
                     ? l->offsets[static_cast<std::size_t>(index)]
                     : 0;
        cx = l->cx;
        cy = l->cy;
        mask = l->mask;
    }
    // Icons are drawn at the list's cell size. Other objects are selected into a memory DC, and
    // the cx by cy part starting at `offset` is copied from it unscaled. An image that no longer
    // exists is skipped.
    if (auto o = gdi::Find(image); o && o->kind == gdi::Kind::Icon) {
        DrawIconEx(hdc, x, y, static_cast<HICON>(image), cx, cy, 0, nullptr, DI_NORMAL);
    } else if (o) {
        HDC mem = CreateCompatibleDC(hdc);
        HGDIOBJ old = SelectObject(mem, image);
        if (mask != CLR_NONE) {
            TransparentBlt(hdc, x, y, cx, cy, mem, offset, 0, cx, cy, mask);
        } else {
            BitBlt(hdc, x, y, cx, cy, mem, offset, 0, SRCCOPY);
        }
        // The previous object goes back first, so the image is no longer selected in the DC when
        // that is deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

// The two counts at the end are ignored because the vectors grow as needed. A size of zero or less
// is refused here, and ImageList_Add relies on that when it divides by cx.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) {
        return nullptr;
    }
    Guard lock(WindowLock());
    static DWORD next = 0x00600000;
    auto list = std::make_shared<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    // Handles are numbers, not pointers: the first is 0x00600004, the next 0x00600008. A destroyed
    // list's number is not handed out again by the next call, and the lock protects the counter.
    next += 4;
    ImageLists()[next] = list;
    return reinterpret_cast<HIMAGELIST>(static_cast<ULONG_PTR>(next));
}

BOOL ImageList_Destroy(HIMAGELIST h) {
    Guard lock(WindowLock());
    auto list = FindList(h);
    if (!list) {
        return FALSE;
    }
    // The list owns its copies, so they are removed before the map entry that leads to them.
    for (HGDIOBJ image : list->images) {
        gdi::Remove(image);
    }
    ImageLists().erase(IkwHandleValue(h));
    return TRUE;
}

namespace {

// Copies an icon or bitmap object under a new handle; an unknown handle or another kind gives
// null. The copy is marked as not stock even when its source is.
HGDIOBJ CopyImage(HGDIOBJ source) {
    auto o = gdi::Find(source);
    if (!o) {
        return nullptr;
    }
    if (o->kind == gdi::Kind::Icon) {
        auto copy = std::make_shared<gdi::Icon>(static_cast<gdi::Icon&>(*o));
        copy->stock = false;
        return gdi::Insert(copy);
    }
    if (o->kind == gdi::Kind::Bitmap) {
        auto copy = std::make_shared<gdi::Bitmap>(static_cast<gdi::Bitmap&>(*o));
        copy->stock = false;
        return gdi::Insert(copy);
    }
    return nullptr;
}

} // namespace

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP) {
    HGDIOBJ copy = CopyImage(image);
    Guard lock(WindowLock());
    auto list = FindList(h);
    if (!list || copy == nullptr) {
        return -1;
    }
    // A strip of images adds one image per cx-wide piece.
    auto b = gdi::FindAs<gdi::Bitmap>(copy, gdi::Kind::Bitmap);
    // A strip 64 wide in a list with cx 16 gives 4 pieces at offsets 0, 16, 32 and 48. A remainder
    // narrower than cx is dropped, and a bitmap narrower than cx still counts as one image.
    const int pieces = b ? std::max(1, b->width / list->cx) : 1;
    const int first = static_cast<int>(list->images.size());
    list->offsets.resize(list->images.size(), 0);
    list->images.push_back(copy);
    list->offsets.push_back(0);
    for (int i = 1; i < pieces; ++i) {
        // Each piece gets its own copy of the whole strip, so removing one image leaves its
        // neighbours' bitmaps alone.
        list->images.push_back(CopyImage(copy));
        list->offsets.push_back(i * list->cx);
    }
    // The index of the first piece; the others follow it directly.
    return first;
}

// The colour is kept if the list was created with ILC_MASK. It applies to the whole list, so a
// later call also changes how earlier images are drawn.
int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF mask) {
    {
        Guard lock(WindowLock());
        auto list = FindList(h);
        if (list && (list->flags & ILC_MASK) != 0) {
            list->mask = mask;
        }
    }
    return ImageList_Add(h, image, nullptr);
}

// A negative index appends; otherwise the image at that index is swapped and its old copy removed.
// The result is the index used, or -1.
int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
    HGDIOBJ copy = CopyImage(icon);
    Guard lock(WindowLock());
    auto list = FindList(h);
    if (!list || copy == nullptr) {
        return -1;
    }
    list->offsets.resize(list->images.size(), 0);
    if (index < 0) {
        list->images.push_back(copy);
        list->offsets.push_back(0);
        return static_cast<int>(list->images.size()) - 1;
    }
    if (static_cast<std::size_t>(index) >= list->images.size()) {
        gdi::Remove(copy);
        return -1;
    }
    gdi::Remove(list->images[static_cast<std::size_t>(index)]);
    list->images[static_cast<std::size_t>(index)] = copy;
    // The slot may have held a later piece of a strip, and the new icon must not inherit that
    // piece's offset.
    list->offsets[static_cast<std::size_t>(index)] = 0;
    return index;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    Guard lock(WindowLock());
    auto list = FindList(h);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    Guard lock(WindowLock());
    auto list = FindList(h);
    if (!list || cx == nullptr || cy == nullptr) {
        return FALSE;
    }
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

// A negative index empties the list. Removing a single image moves the later ones down by one, so
// indexes stored elsewhere then point at the following image.
BOOL ImageList_Remove(HIMAGELIST h, int index) {
    Guard lock(WindowLock());
    auto list = FindList(h);
    if (!list) {
        return FALSE;
    }
    if (index < 0) {
        for (HGDIOBJ image : list->images) {
            gdi::Remove(image);
        }
        list->images.clear();
        list->offsets.clear();
        return TRUE;
    }
    if (static_cast<std::size_t>(index) >= list->images.size()) {
        return FALSE;
    }
    gdi::Remove(list->images[static_cast<std::size_t>(index)]);
    list->images.erase(list->images.begin() + index);
    if (static_cast<std::size_t>(index) < list->offsets.size()) {
        list->offsets.erase(list->offsets.begin() + index);
    }
    return TRUE;
}

// The unnamed last parameter is ignored. The index is checked here for the return value and again
// in DrawListImage, since the lock is released in between. A null DC draws nothing but still
// returns TRUE.
BOOL ImageList_Draw(HIMAGELIST h, int index, HDC hdc, int x, int y, UINT) {
    {
        Guard lock(WindowLock());
        auto list = FindList(h);
        if (!list || index < 0 || static_cast<std::size_t>(index) >= list->images.size()) {
            return FALSE;
        }
    }
    if (hdc != nullptr) {
        DrawListImage(hdc, h, index, x, y);
    }
    return TRUE;
}

// Returns a fresh copy that the list keeps no record of, so it outlives the list and is the
// caller's to destroy.
HICON ImageList_GetIcon(HIMAGELIST h, int index, UINT) {
    HGDIOBJ source = nullptr;
    {
        Guard lock(WindowLock());
        auto list = FindList(h);
        if (!list || index < 0 || static_cast<std::size_t>(index) >= list->images.size()) {
            return nullptr;
        }
        source = list->images[static_cast<std::size_t>(index)];
    }
    return static_cast<HICON>(CopyImage(source));
}

HIMAGELIST ImageList_LoadImageW(HINSTANCE module, LPCWSTR name, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags) {
    if (type != IMAGE_BITMAP) {
        return nullptr;
    }
    HBITMAP bitmap = LoadBitmapW(module, name);
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto b = gdi::FindAs<gdi::Bitmap>(bitmap, gdi::Kind::Bitmap);
    // Without a width the pieces are square: a 64 by 16 bitmap with cx 0 gives four 16 by 16
    // images.
    const int width = cx > 0 ? cx : (b ? b->height : 16);
    HIMAGELIST list =
        ImageList_Create(width, b ? b->height : 16, (mask != CLR_NONE ? ILC_MASK : 0u) | flags, 4, grow);
    ImageList_AddMasked(list, bitmap, mask);
    // The list holds its own copies by now, so the loaded bitmap can go.
    DeleteObject(bitmap);
    return list;
}
