// Resources of a module: the compiled table each module exports, strings, icons, bitmaps and
// cursors. Icons and bitmaps are drawing objects holding copies of their bytes, so they outlive
// the module they came from.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "ikw/gdiobjects.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/resources.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/resource.h"
#include "win/window.h"

namespace {

// A resource handle (HRSRC) and the loaded handle (HGLOBAL) are both the entry's address: the
// table is constant data of the module.
const IkwResourceDirectory* TableOf(HMODULE module) {
    // A module that does not export the table symbol gives null here, as does one whose table
    // fails the checks below.
    const auto* table =
        static_cast<const IkwResourceDirectory*>(ikw::ModuleSymbol(module, IKW_RESOURCE_SYMBOL));
    // The magic number is tested before the entries are used, so data that merely has the right
    // symbol name is not walked as a table. Callers that get a non-null table may index entries
    // from 0 to count - 1.
    if (table == nullptr || table->magic != IKW_RESOURCE_MAGIC || table->entries == nullptr) {
        return nullptr;
    }
    return table;
}

// An entry carries either a text name or an integer id, and a null text marks the integer kind.
// The wanted name comes in three forms: an integer packed in the pointer, "#" with decimal digits,
// or plain text compared without regard to case. The first two match only integer entries, the
// last only text entries.
bool NameMatches(const char16_t* text, std::uint16_t id, LPCWSTR wanted) {
    if (IS_INTRESOURCE(wanted)) {
        return text == nullptr && id == static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(wanted));
    }
    if (wanted[0] == u'#') {
        // "#123" names the integer id 123.
        unsigned long v = 0;
        for (const WCHAR* p = wanted + 1; *p != 0; ++p) {
            // Testing the value before it grows keeps it from overflowing: at most 65535 is
            // multiplied, giving no more than 655359. Thus "#700000" is refused at its last digit,
            // when v is already 70000.
            if (*p < u'0' || *p > u'9' || v > 0xFFFF) {
                return false;
            }
            v = v * 10 + static_cast<unsigned long>(*p - u'0');
        }
        // The id is widened rather than v narrowed, so "#65541" does not match id 5.
        return text == nullptr && id == v;
    }
    return text != nullptr && ikw::EqualNoCase(ikw::WideView(text), ikw::WideView(wanted));
}

// Null is refused as well, being the same as integer id 0. The integer test must come before
// name[0], because an integer name is not an address that can be read.
bool BadName(LPCWSTR name) {
    return name == nullptr || (!IS_INTRESOURCE(name) && name[0] == 0);
}

// Walks the whole table and keeps the best language match. A language of 0 or more must match
// exactly; -1 ranks the entries against the user's language. With user 0x0407 and entries 0x0409,
// 0 and 0x0807 the scores are 0, 1 and 2, so 0x0807 wins through its equal primary language. On
// failure the last error is set here, and callers can simply return null.
const IkwResourceEntry* Find(HMODULE module, LPCWSTR type, LPCWSTR name, int language) {
    const IkwResourceDirectory* table = TableOf(module);
    if (table == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const IkwResourceEntry* best = nullptr;
    // Starts below the lowest score, so an entry in an unrelated language (score 0) is still
    // returned when there is nothing better.
    int bestScore = -1;
    bool typeSeen = false;
    const LANGID user = ikw::UserLanguage();
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const IkwResourceEntry& e = table->entries[i];
        if (!NameMatches(e.typeName, e.typeId, type)) {
            continue;
        }
        // Set before the name is compared, so a miss can be reported as a missing name rather than
        // a missing type.
        typeSeen = true;
        if (!NameMatches(e.name, e.nameId, name)) {
            continue;
        }
        int score = 0;
        if (language >= 0) {
            if (e.language != language) {
                continue;
            }
            score = 3;
        } else if (e.language == user) {
            score = 3;
        } else if (PRIMARYLANGID(e.language) == PRIMARYLANGID(user)) {
            score = 2;
        } else if (e.language == 0) {
            score = 1;
        }
        // Strictly greater, so among equal scores the entry that comes first in the table wins.
        if (score > bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    if (best == nullptr) {
        SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    return best;
}

const IkwResourceEntry* Entry(HRSRC res) {
    return reinterpret_cast<const IkwResourceEntry*>(res);
}

// Reads a little-endian value byte by byte, so p needs no alignment: bytes 20 01 (hex) give
// 0x0120, which is 288. The caller must have checked that two bytes are there.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The system's stock icons and cursors have no resource; they are plain objects of the right size.
HICON StockIcon(std::uintptr_t id, bool cursor) {
    // The lock covers both the lookup and the creation, so each id and kind gets a single handle
    // even when threads race. The map is allocated once and not deleted, which keeps it usable
    // while other static objects are destroyed at exit.
    static std::mutex mutex;
    static auto* cache = new std::map<std::pair<std::uintptr_t, bool>, HICON>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = (*cache)[{id, cursor}];
    if (slot == nullptr) {
        auto icon = std::make_shared<ikw::gdi::Icon>();
        icon->width = icon->height = 32;
        icon->cursor = cursor;
        icon->resourceId = id;
        // DestroyIcon leaves objects with this flag in place, and the cached handle relies on
        // that.
        icon->stock = true;
        slot = static_cast<HICON>(ikw::gdi::Insert(icon));
    }
    return slot;
}

// Picks the image of an icon group closest to the asked size (0: the system's 32 x 32).
HICON LoadIconGroup(HMODULE module, LPCWSTR name, int cx, int cy, bool cursor) {
    const IkwResourceEntry* group = Find(module, MAKEINTRESOURCEW(14), name, -1);
    // The group starts with a 6-byte header whose count sits at offset 4, followed by 14 bytes for
    // each image. The header must be complete before the count can be read.
    if (group == nullptr || group->size < 6) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::uint8_t* g = group->data;
    const std::uint16_t count = U16(g + 4);
    // Makes sure that the loop below stays inside the data: 3 images need 6 + 14 * 3 = 48 bytes.
    if (count == 0 || group->size < 6u + 14u * count) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const int wantX = cx > 0 ? cx : 32;
    const int wantY = cy > 0 ? cy : 32;
    int best = -1;
    long bestDistance = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* e = g + 6 + 14 * i;
        // The size is stored in one byte, which cannot hold 256, so 0 stands for it.
        const int w = e[0] == 0 ? 256 : e[0];
        const int h = e[1] == 0 ? 256 : e[1];
        // The sum of the width and height differences. When 32 x 32 is wanted, 16 x 16 and 48 x 48
        // both score 32, and the one listed first is kept.
        const long distance = std::labs(w - wantX) + std::labs(h - wantY);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    const std::uint8_t* chosen = g + 6 + 14 * best;
    // The directory entry holds only the id of its image, at offset 12. The image is a resource of
    // its own, so it goes through the language ranking again.
    const IkwResourceEntry* image = Find(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(U16(chosen + 12)), -1);
    if (image == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto icon = std::make_shared<ikw::gdi::Icon>();
    // The object reports the asked size, or the image's own size where none was asked. The bytes
    // are copied as they are, not scaled, so the reported size can differ from that of the image.
    icon->width = cx > 0 ? cx : (chosen[0] == 0 ? 256 : chosen[0]);
    icon->height = cy > 0 ? cy : (chosen[1] == 0 ? 256 : chosen[1]);
    icon->cursor = cursor;
    icon->module = module;
    icon->resourceId = reinterpret_cast<std::uintptr_t>(name);
    icon->image.assign(image->data, image->data + image->size);
    return static_cast<HICON>(ikw::gdi::Insert(icon));
}

// Icons loaded from a module by LoadIcon (or LoadImage with LR_SHARED) are shared: one handle
// per module, name and size, which DestroyIcon leaves in place. Module handles are never given
// out twice, so an entry never names another module's icon.
HICON SharedIcon(HMODULE module, LPCWSTR name, int cx, int cy) {
    using Key = std::tuple<HMODULE, std::u16string, int, int>;
    // Held from lookup to insertion below, so two threads asking for the same icon end up with one
    // handle instead of loading it twice.
    static std::mutex mutex;
    static auto* cache = new std::map<Key, HICON>;
    // An integer id and a name are told apart by the key's text: "#" and the number can be
    // spelled as a name too, and both name the same resource.
    std::u16string text;
    if (IS_INTRESOURCE(name)) {
        // Id 5 becomes "#5", the same key text that the name "#5" starts from.
        text = u"#" + ikw::FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    } else {
        text = ikw::FoldString(name);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The sizes are keyed as asked: 0 x 0 and 32 x 32 are separate entries, although both aim for
    // a 32 x 32 image.
    const Key key{module, text, cx, cy};
    const auto found = cache->find(key);
    // The cached handle is used only while it still refers to a live icon; otherwise the icon is
    // loaded again and the entry replaced.
    if (found != cache->end() && ikw::gdi::FindAs<ikw::gdi::Icon>(found->second, ikw::gdi::Kind::Icon)) {
        return found->second;
    }
    // A failed load is not cached, so the next call tries again.
    HICON icon = LoadIconGroup(module, name, cx, cy, false);
    if (icon != nullptr) {
        // Marked here and not in LoadIconGroup, because that function also makes the unshared
        // icons of LoadImageW, which DestroyIcon must be able to remove.
        ikw::gdi::FindAs<ikw::gdi::Icon>(icon, ikw::gdi::Kind::Icon)->stock = true;
        (*cache)[key] = icon;
    }
    return icon;
}

HBITMAP LoadDib(HMODULE module, LPCWSTR name) {
    const IkwResourceEntry* e = Find(module, MAKEINTRESOURCEW(2), name, -1);
    // Find has already set the last error.
    if (e == nullptr) {
        return nullptr;
    }
    int w = 0;
    int h = 0;
    int bpp = 0;
    // Reads width, height and depth from the bitmap data. The object is created only if this
    // succeeds, so a rejected resource leaves no handle behind.
    if (!ikw::gdi::DibMeasures(e->data, e->size, w, h, bpp)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto b = std::make_shared<ikw::gdi::Bitmap>();
    b->width = w;
    b->height = h;
    b->bitsPerPixel = bpp;
    b->dib.assign(e->data, e->data + e->size);
    return static_cast<HBITMAP>(ikw::gdi::Insert(b));
}

} // namespace

// Takes the name before the type, while Find and FindResourceExW take the type first; keep the
// order in mind when passing arguments on.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (BadName(name) || BadName(type)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The cast only fits the entry's address into the handle type; the entry itself stays
    // constant.
    return reinterpret_cast<HRSRC>(const_cast<IkwResourceEntry*>(Find(module, type, name, -1)));
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    if (BadName(name) || BadName(type)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A WORD cannot be negative, so this is an exact search, for language 0 too. Only if language
    // 0 finds nothing does the ranked search with -1 follow.
    const IkwResourceEntry* e = Find(module, type, name, language);
    if (e == nullptr && language == 0) {
        e = Find(module, type, name, -1);
    }
    return reinterpret_cast<HRSRC>(const_cast<IkwResourceEntry*>(e));
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    // These strings own the converted text and must live until FindResourceW returns. Integer
    // names are passed on unchanged; null counts as one of them and is refused there by BadName.
    const std::u16string n = name != nullptr && !IS_INTRESOURCE(name) ? ikw::FromUtf8(name) : u"";
    const std::u16string t = type != nullptr && !IS_INTRESOURCE(type) ? ikw::FromUtf8(type) : u"";
    return FindResourceW(module, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : n.c_str(),
                         IS_INTRESOURCE(type) ? reinterpret_cast<LPCWSTR>(type) : t.c_str());
}

// Nothing is loaded or allocated: the same address is returned under the other handle type, and
// the module argument is not needed.
HGLOBAL LoadResource(HMODULE, HRSRC res) {
    if (res == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(res);
}

LPVOID LockResource(HGLOBAL data) {
    if (data == nullptr) {
        return nullptr;
    }
    // Points straight into the module's constant data, so callers must not write through it and
    // must not use it after the module is gone.
    return const_cast<unsigned char*>(static_cast<const IkwResourceEntry*>(data)->data);
}

DWORD SizeofResource(HMODULE, HRSRC res) {
    if (res == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return Entry(res)->size;
}

// There is nothing to release, since LoadResource allocates nothing. In the Windows API, FALSE
// means success for this function.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

// Calls proc in table order, once for each entry of the type, so a name present in two languages
// is reported twice. The result tells whether the type had an entry; it stays TRUE when proc ends
// the walk early.
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
    const IkwResourceDirectory* table = TableOf(module);
    if (table == nullptr || proc == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    bool any = false;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const IkwResourceEntry& e = table->entries[i];
        if (!NameMatches(e.typeName, e.typeId, type)) {
            continue;
        }
        any = true;
        // Integer ids reach the callback packed in the pointer, so it has to test IS_INTRESOURCE
        // before reading the name as text.
        LPWSTR name = e.name != nullptr ? const_cast<LPWSTR>(e.name) : MAKEINTRESOURCEW(e.nameId);
        if (proc(module, type, name, param) == FALSE) {
            break;
        }
    }
    if (!any) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    return any ? TRUE : FALSE;
}

// Strings are stored in blocks of 16, and block numbers start at 1. Id 100 is in block (100 >> 4)
// + 1 = 7 at position 100 & 15 = 4. The return value counts characters without the NUL.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int max) {
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const IkwResourceEntry* block = Find(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW((id >> 4) + 1), -1);
    const std::uint8_t* p = nullptr;
    std::uint16_t length = 0;
    if (block != nullptr) {
        const std::uint8_t* end = block->data + block->size;
        p = block->data;
        // The strings in a block have no index; each is a 16-bit length followed by its
        // characters, so the ones before the wanted string must be stepped over.
        for (UINT i = 0; i <= (id & 15) && p != nullptr; ++i) {
            if (end - p < 2) {
                p = nullptr;
                break;
            }
            length = U16(p);
            p += 2;
            // Checked for each string, the wanted one included, so that neither the walk nor the
            // later copy runs past the block. A null p marks a damaged block.
            if (static_cast<std::size_t>(end - p) < 2u * length) {
                p = nullptr;
                break;
            }
            // In the last round p stays at the start of the text and length holds its size, as the
            // code below expects.
            if (i < (id & 15)) {
                p += 2u * length;
            }
        }
    }
    // An empty slot in a block counts as a missing string. With max 0 the buffer is left untouched
    // here.
    if (p == nullptr || length == 0) {
        if (max > 0) {
            buffer[0] = 0;
        }
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    if (max == 0) {
        // A read-only pointer into the resource; the text is not NUL-terminated.
        *reinterpret_cast<const WCHAR**>(buffer) = reinterpret_cast<const WCHAR*>(p);
        return length;
    }
    if (max < 0) {
        return 0;
    }
    // One place is kept for the NUL, so a text of 10 characters and a max of 5 gives 4 characters
    // and returns 4.
    const int n = std::min<int>(length, max - 1);
    std::memcpy(buffer, p, 2u * static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max) {
    if (buffer == nullptr || max <= 0) {
        return 0;
    }
    const WCHAR* text = nullptr;
    // With max 0, LoadStringW stores a pointer to the text in the variable passed as the buffer,
    // so the whole string can be converted before it is cut to max bytes.
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    const std::string narrow = ikw::ToUtf8(std::u16string_view(text, static_cast<std::size_t>(n)));
    // Counts bytes, not characters. If the text is the three bytes 61 C3 A9 (hex) and max is 3,
    // copied starts at 2; byte 2 is a continuation byte, so it drops to 1 and only the first
    // letter remains.
    int copied = std::min<int>(static_cast<int>(narrow.size()), max - 1);
    // A cut text ends on a whole character: the bytes of one it would split are left out.
    while (copied > 0 && copied < static_cast<int>(narrow.size()) &&
           (static_cast<unsigned char>(narrow[static_cast<std::size_t>(copied)]) & 0xC0) == 0x80) {
        --copied;
    }
    std::memcpy(buffer, narrow.data(), static_cast<std::size_t>(copied));
    buffer[copied] = 0;
    return copied;
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only ids from 32512 up are stock icons. A smaller id with a null module is looked up as an
    // ordinary resource.
    if (module == nullptr && IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) >= 32512) {
        return StockIcon(reinterpret_cast<ULONG_PTR>(name), false);
    }
    if (BadName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return SharedIcon(module, name, 0, 0);
}

HICON LoadIconA(HINSTANCE module, LPCSTR name) {
    // Null also takes this path and is refused by LoadIconW, so FromUtf8 is not given a null
    // pointer.
    if (IS_INTRESOURCE(name)) {
        return LoadIconW(module, reinterpret_cast<LPCWSTR>(name));
    }
    const std::u16string wide = ikw::FromUtf8(name);
    return LoadIconW(module, wide.c_str());
}

HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Cursors share StockIcon's cache but carry the cursor flag in the key, so an icon and a
    // cursor with the same id have different handles.
    if (module == nullptr && IS_INTRESOURCE(name)) {
        return StockIcon(reinterpret_cast<ULONG_PTR>(name), true);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name) {
    return LoadCursorW(module, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : nullptr);
}

// Each successful call makes a new bitmap object with its own copy of the data; nothing is cached
// here.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    if (BadName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadDib(module, name);
}

HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        return LoadBitmapW(module, reinterpret_cast<LPCWSTR>(name));
    }
    const std::u16string wide = ikw::FromUtf8(name);
    return LoadBitmapW(module, wide.c_str());
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    // Names are looked up only in a module's table, so a request to load from a file is refused.
    if (BadName(name) || (flags & LR_LOADFROMFILE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (type) {
    case IMAGE_BITMAP:
        // The bitmap keeps its stored size; cx and cy are not used.
        return LoadDib(module, name);
    case IMAGE_ICON:
        // Unlike LoadIconW, any integer id with a null module is taken as a stock icon here.
        if (module == nullptr && IS_INTRESOURCE(name)) {
            return StockIcon(reinterpret_cast<ULONG_PTR>(name), false);
        }
        // The flag decides who owns the result: a shared icon survives DestroyIcon, an unshared
        // one is a new object that the caller destroys.
        return (flags & LR_SHARED) != 0 ? SharedIcon(module, name, cx, cy)
                                        : LoadIconGroup(module, name, cx, cy, false);
    case IMAGE_CURSOR:
        return LoadCursorW(module, name);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (IS_INTRESOURCE(name)) {
        return LoadImageW(module, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
    }
    const std::u16string wide = ikw::FromUtf8(name);
    return LoadImageW(module, wide.c_str(), type, cx, cy, flags);
}

// Shared and stock icons report success but stay alive, because their caches hand the same handle
// to other callers.
BOOL DestroyIcon(HICON icon) {
    auto i = ikw::gdi::FindAs<ikw::gdi::Icon>(icon, ikw::gdi::Kind::Icon);
    if (!i) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!i->stock) {
        ikw::gdi::Remove(icon);
    }
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    // Cursors are Icon objects too, so the same lookup and the same stock rule apply.
    return DestroyIcon(cursor);
}

HICON CopyIcon(HICON icon) {
    auto i = ikw::gdi::FindAs<ikw::gdi::Icon>(icon, ikw::gdi::Kind::Icon);
    if (!i) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Copies the whole object, image bytes included. The stock flag is cleared so that DestroyIcon
    // removes the copy, even when the source is shared.
    auto copy = std::make_shared<ikw::gdi::Icon>(*i);
    copy->stock = false;
    return static_cast<HICON>(ikw::gdi::Insert(copy));
}
