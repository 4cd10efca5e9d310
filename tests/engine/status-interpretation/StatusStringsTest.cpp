// The language resource library holds a text for every id the status rows name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/StatusTables.h"
#include "testing/TestRoot.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";

std::u16string Load(HMODULE module, int id) {
    LPCWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in text
    // and returns its length. That text need not end in a zero, so the string is built from
    // pointer and length; a missing id gives length 0 and so an empty string.
    const int length = LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::u16string(text, static_cast<std::size_t>(length)) : std::u16string();
}

TEST(StatusStrings, EveryTitleExplanationButtonAndItemHasItsText) {
    ikw::testing::TestRoot root;
    root.CopyFromStage(kResDll);
    const HMODULE res = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL");
    ASSERT_NE(res, nullptr);
    std::set<int> ids;
    for (const StatusInfoRow& row : g_StatusInfoTable) {
        // The set keeps an id shared by several rows once. The second button is handled apart
        // because 0 there means there is nothing to load.
        ids.insert({row.MainMsgId, row.SubMsgId, row.Button1Id});
        if (row.Button2Id != 0) {
            ids.insert(row.Button2Id);
        }
    }
    for (const NotifyItemRow& item : g_NotifyItemTable) {
        if (item.nStringId > 0) {
            ids.insert(item.nStringId);
        }
    }
    for (const int id : ids) {
        EXPECT_FALSE(Load(res, id).empty()) << id;
    }
    EXPECT_EQ(Load(res, 1000), u"4");
    // Quotes and the line break survive the script.
    const std::u16string paperOut = Load(res, 3012);
    EXPECT_NE(paperOut.find(u"кнопку \"Пуск\" на"), std::u16string::npos);
    EXPECT_NE(paperOut.find(u"экране. \r\nЧтобы"), std::u16string::npos);
    for (const int id : {3024, 3026, 3029, 3032, 3051, 3103}) {
        // rfind with start 0 can match only at the front, so these texts must begin with %s.
        EXPECT_EQ(Load(res, id).rfind(u"%s", 0), 0u) << id;
    }
    FreeLibrary(res);
}

} // namespace
