// The resource functions on the test program's own compiled resources (Cyrillic text included).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ids.h"
#include "ikw/gdiobjects.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/window.h"

namespace {

HMODULE Self() {
    return GetModuleHandleW(nullptr);
}

TEST(Resources, StringsIntoABufferAndAsAReadOnlyPointer) {
    ikw::testing::TestRoot root;
    WCHAR buffer[64];
    EXPECT_EQ(LoadStringW(Self(), 1000, buffer, 64), 11);
    EXPECT_EQ(std::u16string(buffer), u"Привет, мир");
    EXPECT_EQ(LoadStringW(Self(), 1017, buffer, 64), 14); // another block of sixteen
    // Truncated to the buffer, always terminated.
    EXPECT_EQ(LoadStringW(Self(), 1000, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"При");
    // The narrow form is UTF-8, cut before a character that does not fit whole.
    char narrow[64];
    EXPECT_EQ(LoadStringA(Self(), 1000, narrow, 64), 20);
    EXPECT_EQ(std::string(narrow), "Привет, мир");
    EXPECT_EQ(LoadStringA(Self(), 1000, narrow, 4), 2);
    EXPECT_EQ(std::string(narrow), "П");
    EXPECT_EQ(LoadStringA(Self(), 1000, narrow, 2), 0);
    EXPECT_EQ(narrow[0], 0);
    const WCHAR* direct = nullptr;
    EXPECT_EQ(LoadStringW(Self(), 1001, reinterpret_cast<LPWSTR>(&direct), 0), 6);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::u16string(direct, 6), u"second");
    for (UINT missing : {999u, 1002u, 5000u}) {
        buffer[0] = u'x';
        SetLastError(0);
        EXPECT_EQ(LoadStringW(Self(), missing, buffer, 64), 0) << missing;
        EXPECT_EQ(buffer[0], 0) << missing;
    }
}

TEST(Resources, FindLoadLockAndSizeOfData) {
    ikw::testing::TestRoot root;
    HRSRC res = FindResourceW(Self(), MAKEINTRESOURCEW(31190), RT_RCDATA);
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(SizeofResource(Self(), res), 12u);
    const auto* rows = static_cast<const WORD*>(LockResource(LoadResource(Self(), res)));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 31200);
    EXPECT_EQ(rows[3], 0xFFFF);
    EXPECT_NE(FindResourceW(Self(), MAKEINTRESOURCEW(IDD_FORM), RT_DIALOG), nullptr);
    EXPECT_NE(FindResourceW(Self(), u"#100", RT_DIALOG), nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(Self(), MAKEINTRESOURCEW(133), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(Self(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(77)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(LockResource(LoadResource(Self(), nullptr)), nullptr);
    // A module without a resource table.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x7777), MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
}

TEST(Resources, IconsAtTheAskedSizeBitmapsAndCursors) {
    ikw::testing::TestRoot root;
    struct Case {
        int cx;
        int expectWidth;
    };
    for (const Case c : {Case{16, 16}, Case{32, 32}, Case{0, 32}, Case{20, 20}}) {
        auto icon =
            static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, c.cx, c.cx, 0));
        ASSERT_NE(icon, nullptr) << c.cx;
        auto object = ikw::gdi::FindAs<ikw::gdi::Icon>(icon, ikw::gdi::Kind::Icon);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->width, c.expectWidth);
        // The 16-pixel image is the nearer one for 16 and 20, the 32-pixel one otherwise.
        std::int32_t imageWidth = 0;
        std::memcpy(&imageWidth, object->image.data() + 4, 4);
        EXPECT_EQ(imageWidth, c.cx == 16 || c.cx == 20 ? 16 : 32);
        EXPECT_EQ(object->resourceId, static_cast<std::uintptr_t>(IDI_TRAY));
        EXPECT_TRUE(DestroyIcon(icon));
    }
    HBITMAP strip = LoadBitmapW(Self(), MAKEINTRESOURCEW(IDB_STRIP));
    ASSERT_NE(strip, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(strip, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 48);
    EXPECT_EQ(bm.bmHeight, 16);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_TRUE(DeleteObject(strip));
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(701)), nullptr);
    EXPECT_EQ(LoadBitmapW(Self(), MAKEINTRESOURCEW(401)), nullptr);
}

// An icon loaded from a module by its id or name is the module's one icon: every load gives the
// same handle, and DestroyIcon leaves it for the next caller. LoadImage without LR_SHARED makes a
// copy of the caller's own.
TEST(Resources, IconsLoadedFromAModuleAreSharedAndOutliveDestroyIcon) {
    ikw::testing::TestRoot root;
    const HICON icon = LoadIconW(Self(), MAKEINTRESOURCEW(IDI_TRAY));
    ASSERT_NE(icon, nullptr);
    const std::u16string byName = u"#" + ikw::FromUtf8(std::to_string(IDI_TRAY));
    EXPECT_EQ(LoadIconW(Self(), byName.c_str()), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(DeleteObject(icon));
    EXPECT_TRUE(ikw::gdi::FindAs<ikw::gdi::Icon>(icon, ikw::gdi::Kind::Icon)) << "still there";
    EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(IDI_TRAY)), icon);
    EXPECT_EQ(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 0, 0, LR_SHARED), icon);

    const auto shared16 = LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 16, 16, LR_SHARED);
    EXPECT_NE(shared16, icon) << "another size";
    EXPECT_EQ(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 16, 16, LR_SHARED), shared16);

    const auto own = static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 0, 0, 0));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, icon);
    EXPECT_TRUE(DestroyIcon(own));
    EXPECT_FALSE(DestroyIcon(own)) << "a copy of its own is destroyed";
    EXPECT_EQ(LoadIconW(Self(), u""), nullptr);
}

TEST(Resources, MenuFromTheTemplate) {
    ikw::testing::TestRoot root;
    HMENU menu = LoadMenuW(Self(), MAKEINTRESOURCEW(IDM_TRAY));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    WCHAR text[32];
    EXPECT_EQ(GetMenuStringW(popup, 920, text, 32, MF_BYCOMMAND), 8);
    EXPECT_EQ(std::u16string(text), u"&Открыть");
    EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(popup, 921, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuItemID(popup, 3), 922u);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_EQ(LoadMenuW(Self(), MAKEINTRESOURCEW(802)), nullptr);
}

// Menu template words: a header, then items (flags, an id unless a pop-up, text).
void MenuWord(std::vector<BYTE>& t, WORD w) {
    t.push_back(static_cast<BYTE>(w & 0xFF));
    t.push_back(static_cast<BYTE>(w >> 8));
}

void MenuPopup(std::vector<BYTE>& t, WORD flags) {
    MenuWord(t, static_cast<WORD>(MF_POPUP | flags));
    MenuWord(t, u'P');
    MenuWord(t, 0);
}

TEST(Resources, AFailedMenuLoadLeavesNoMenuBehind) {
    ikw::testing::TestRoot root;
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    {
        // Ends inside a pop-up whose last item has no end mark.
        std::vector<BYTE> t{0, 0, 0, 0};
        MenuPopup(t, 0);
        MenuPopup(t, 0);
        MenuWord(t, 0);
        MenuWord(t, 7);
        MenuWord(t, u'x');
        cases.push_back({"ends inside a pop-up", t});
    }
    {
        // Deeper than the reader takes, each level already made.
        std::vector<BYTE> t{0, 0, 0, 0};
        for (int i = 0; i < 40; ++i) {
            MenuPopup(t, MF_END);
        }
        cases.push_back({"nested past the depth limit", t});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int items = -1;
        const std::size_t before = ikw::windowtest::MenuCount();
        EXPECT_FALSE(ikw::windowtest::ReadMenuTemplate(c.bytes.data(), c.bytes.size(), items));
        EXPECT_EQ(ikw::windowtest::MenuCount(), before);

        // The indirect load has no size and reads up to 64 KiB: what lies past the template
        // is zero words, separators without an end mark.
        std::vector<BYTE> padded(c.bytes);
        padded.resize(0x10000, 0);
        HMENU probe = CreateMenu();
        ASSERT_TRUE(DestroyMenu(probe));
        SetLastError(0);
        EXPECT_EQ(LoadMenuIndirectW(padded.data()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_EQ(ikw::windowtest::MenuCount(), before);
        // Menu handles are handed out in steps of four after the probe's.
        for (ULONG_PTR k = 1; k <= 48; ++k) {
            const auto made = reinterpret_cast<HMENU>(reinterpret_cast<ULONG_PTR>(probe) + 4 * k);
            EXPECT_FALSE(IsMenu(made)) << k;
        }
    }
}

} // namespace
