// The one table of what a message's parameters are, for a message that another process sent or
// posted. An address of the sender's memory means nothing in the receiver (or worse: something
// else), and only WM_COPYDATA's block is carried across. Messages below WM_USER are the system's:
// those listed as values go, the rest are not delivered, since most carry texts, structures or
// callbacks. From WM_USER on a message is its class's own: the classes the layer registers have
// their rows here, a class registered outside the layer gets its rows from its owner
// (DeclarePointerMessages), and every other message carries values.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "WindowImpl.h"
#include "ikw/pointermessages.h"
#include "ikw/text.h"
#include "win/controls.h"

namespace ikw::win {
namespace {

enum class Crossing : std::uint8_t {
    Values,
    WParamPoints,
    LParamPoints,
    BothPoint,
    SystemOnly, // the system's own message, or one not known to carry values only
};

struct Row {
    std::u16string cls; // empty: every class
    UINT first;
    UINT last;
    Crossing crossing;
};

struct Table {
    std::mutex mutex;
    std::vector<Row> rows;
};

Row One(const char16_t* cls, UINT msg, Crossing crossing) {
    return Row{cls, msg, msg, crossing};
}

Table& TheTable() {
    static auto* table = [] {
        constexpr Crossing kValues = Crossing::Values;
        constexpr Crossing kW = Crossing::WParamPoints;
        constexpr Crossing kL = Crossing::LParamPoints;
        constexpr Crossing kBoth = Crossing::BothPoint;
        auto* t = new Table;
        t->rows = {
            // Every window: the system messages that carry values, WM_COPYDATA (its block is
            // carried across), and the rest of the system's range.
            One(u"", WM_NULL, kValues), One(u"", WM_ACTIVATE, kValues), One(u"", WM_ENABLE, kValues),
            One(u"", WM_SETREDRAW, kValues), One(u"", WM_CLOSE, kValues),
            One(u"", WM_QUERYENDSESSION, kValues), One(u"", WM_QUIT, kValues),
            One(u"", WM_ENDSESSION, kValues), One(u"", WM_SHOWWINDOW, kValues),
            One(u"", WM_ACTIVATEAPP, kValues), One(u"", WM_CANCELMODE, kValues),
            One(u"", WM_COPYDATA, kValues), One(u"", WM_COMMAND, kValues), One(u"", WM_SYSCOMMAND, kValues),
            One(u"", WM_POWERBROADCAST, kValues), Row{u"", WM_KEYFIRST, WM_KEYLAST, kValues},
            Row{u"", WM_MOUSEFIRST, WM_MOUSELAST, kValues}, Row{u"", 0, WM_USER - 1, Crossing::SystemOnly},
            // The list view.
            One(u"SysListView32", LVM_GETITEMRECT, kL), One(u"SysListView32", LVM_GETITEMPOSITION, kL),
            One(u"SysListView32", LVM_HITTEST, kL), One(u"SysListView32", LVM_SETITEMSTATE, kL),
            One(u"SysListView32", LVM_SORTITEMS, kL), One(u"SysListView32", LVM_GETITEMW, kL),
            One(u"SysListView32", LVM_SETITEMW, kL), One(u"SysListView32", LVM_INSERTITEMW, kL),
            One(u"SysListView32", LVM_FINDITEMW, kL), One(u"SysListView32", LVM_GETSTRINGWIDTHW, kL),
            One(u"SysListView32", LVM_GETCOLUMNW, kL), One(u"SysListView32", LVM_SETCOLUMNW, kL),
            One(u"SysListView32", LVM_INSERTCOLUMNW, kL), One(u"SysListView32", LVM_GETITEMTEXTW, kL),
            One(u"SysListView32", LVM_SETITEMTEXTW, kL),
            // The rich edit; its edit messages below WM_USER are the system's.
            One(u"RichEdit", EM_GETCHARFORMAT, kL), One(u"RichEdit", EM_SETCHARFORMAT, kL),
            One(u"RichEdit", EM_SETTEXTEX, kBoth), One(u"RichEdit", EM_GETTEXTLENGTHEX, kW),
            // The static, button, edit and dialog classes have no messages of their own from
            // WM_USER on that carry an address.
        };
        return t;
    }();
    return *table;
}

Crossing CrossingOf(std::u16string_view cls, UINT msg) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const Row& row : t.rows) {
        if (msg >= row.first && msg <= row.last && (row.cls.empty() || EqualNoCase(row.cls, cls))) {
            return row.crossing;
        }
    }
    return Crossing::Values;
}

} // namespace

const char* RefusalFromOtherProcess(std::u16string_view cls, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (CrossingOf(cls, msg)) {
    case Crossing::Values:
        return nullptr;
    case Crossing::SystemOnly:
        return "a system message that may carry addresses of the sender's memory";
    case Crossing::WParamPoints:
        return wParam != 0 ? "its wParam is an address of the sender's memory" : nullptr;
    case Crossing::LParamPoints:
        return lParam != 0 ? "its lParam is an address of the sender's memory" : nullptr;
    case Crossing::BothPoint:
        return wParam != 0 || lParam != 0 ? "its parameters are addresses of the sender's memory" : nullptr;
    }
    return nullptr;
}

} // namespace ikw::win

namespace ikw {

bool DeclarePointerMessages(std::u16string_view className,
                            std::initializer_list<PointerMessageRange> ranges) {
    if (className.empty()) {
        return false;
    }
    for (const PointerMessageRange& r : ranges) {
        if (r.first < WM_USER || r.last < r.first) {
            return false;
        }
    }
    win::Table& t = win::TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const PointerMessageRange& r : ranges) {
        const auto crossing = r.pointers == PointerParameters::WParam   ? win::Crossing::WParamPoints
                              : r.pointers == PointerParameters::LParam ? win::Crossing::LParamPoints
                                                                        : win::Crossing::BothPoint;
        t.rows.push_back(win::Row{std::u16string(className), r.first, r.last, crossing});
    }
    return true;
}

} // namespace ikw
