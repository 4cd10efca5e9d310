/*
 * Answers the HtmlHelp and WinHelp calls without showing any help: each call is turned into a JSON
 * record and appended to the help log. HtmlHelpW also keeps what later calls ask for, namely the
 * registered window types, the current window handle and the next cookie, all behind one mutex.
 * Display commands bring the window handle into being, HH_CLOSE_ALL clears it, and the query
 * commands read it. WinHelpW keeps no state and only records.
 */
#include "win/help.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/text.h"
#include "win/error.h"

namespace {

using nlohmann::json;

// A table of DWORD pairs (control id, help context) ends at a zero id; the cap keeps a table
// without its end from being read without bound.
constexpr std::size_t kMaxTablePairs = 1024;

// A window type with its own copy of the caller's strings. The pointers in `record` lead into the
// strings beside it, so an object must not be copied or moved once filled: a short string holds
// its characters inside itself, and the pointers would be left behind.
struct StoredWinType {
    HH_WINTYPEW record{};
    std::u16string type;
    std::u16string caption;
    std::u16string toc;
    std::u16string index;
    std::u16string file;
    std::u16string home;
};

struct HelpState {
    std::mutex lock;
    // Held by pointer so that a record handed out by HH_GET_WIN_TYPE keeps its address while other
    // types are added. It lives until the same name is set again.
    std::map<std::u16string, std::unique_ptr<StoredWinType>> winTypes;
    HWND window = nullptr;
    DWORD nextCookie = 0x1000;
};

HelpState& State() {
    static auto* state = new HelpState;
    return *state;
}

// The viewer's window; one is shared by every display command until the help is closed.
// TODO(window system): a real top-level window, so that IsWindow follows it.
HWND HelpWindowLocked(HelpState& s) {
    if (s.window == nullptr) {
        s.window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFE0010));
    }
    return s.window;
}

std::string Utf8(const WCHAR* text) {
    // Null becomes an empty string, so the log shows both alike.
    return text != nullptr ? ikw::ToUtf8(ikw::WideView(text)) : std::string();
}

json PairTable(ULONG_PTR data) {
    json table = json::array();
    const auto* pairs = reinterpret_cast<const DWORD*>(data);
    // The values 10, 100, 11, 101, 0 give [[10,100],[11,101]]. After the closing zero id nothing
    // more is read, and a null table gives an empty array.
    for (std::size_t i = 0; pairs != nullptr && i < kMaxTablePairs && pairs[2 * i] != 0; ++i) {
        table.push_back(json::array({pairs[2 * i], pairs[2 * i + 1]}));
    }
    return table;
}

json WinTypeRecord(const HH_WINTYPEW& w) {
    json tabs = json::array();
    for (BYTE b : w.tabOrder) {
        tabs.push_back(b);
    }
    return json{{"type", Utf8(w.pszType)},
                {"validMembers", w.fsValidMembers},
                {"properties", w.fsWinProperties},
                {"caption", Utf8(w.pszCaption)},
                {"styles", w.dwStyles},
                {"exStyles", w.dwExStyles},
                {"rect", {w.rcWindowPos.left, w.rcWindowPos.top, w.rcWindowPos.right, w.rcWindowPos.bottom}},
                {"showState", w.nShowState},
                {"navWidth", w.iNavWidth},
                {"toolBarFlags", w.fsToolBarFlags},
                {"notExpanded", w.fNotExpanded},
                {"tabPosition", w.tabpos},
                {"tabOrder", tabs},
                {"home", Utf8(w.pszHome)}};
}

void Record(json record) {
    // The compact form escapes line breaks inside strings, which keeps a record on one line of the
    // log. The replace handler puts a substitute character for invalid UTF-8, where the default
    // would throw.
    ikw::AppendCallRecord(ikw::kHelpLog, record.dump(-1, ' ', false, json::error_handler_t::replace));
}

// "file.chm>window" names a window type; the part before '>' is the file.
std::u16string WinTypeName(const WCHAR* file) {
    const std::u16string_view text = ikw::WideView(file);
    const auto gt = text.find(u'>');
    // "a.chm>main" gives "main"; without a '>' the name is empty.
    return gt == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(gt + 1));
}

void StoreWinType(HelpState& s, const HH_WINTYPEW& w) {
    auto stored = std::make_unique<StoredWinType>();
    stored->record = w;
    // Copies the text and then points the field at the copy; a null field stays null.
    auto keep = [](std::u16string& into, LPCWSTR& field) {
        into = field != nullptr ? std::u16string(ikw::WideView(field)) : std::u16string();
        field = field != nullptr ? into.c_str() : nullptr;
    };
    keep(stored->type, stored->record.pszType);
    keep(stored->caption, stored->record.pszCaption);
    keep(stored->toc, stored->record.pszToc);
    keep(stored->index, stored->record.pszIndex);
    keep(stored->file, stored->record.pszFile);
    keep(stored->home, stored->record.pszHome);
    // Members that point elsewhere in the caller's memory are not kept.
    stored->record.paInfoTypes = nullptr;
    stored->record.pszJump1 = stored->record.pszJump2 = nullptr;
    stored->record.pszUrlJump1 = stored->record.pszUrlJump2 = nullptr;
    stored->record.pszCustomTabs = nullptr;
    // The old entry of this name is destroyed only here, after all copying, so `w` may be the very
    // record that HH_GET_WIN_TYPE gave out. std::move is just a cast, so the name can still be
    // read for the key.
    s.winTypes[stored->type] = std::move(stored);
}

} // namespace

HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
    HelpState& s = State();
    // Held until the record is written, so the log has the calls of several threads in the order
    // in which they changed the state.
    std::lock_guard guard(s.lock);
    json record{{"api", "HtmlHelpW"},
                {"owner", static_cast<ULONG_PTR>(IkwHandleValue(hwndCaller))},
                {"file", Utf8(pszFile)},
                {"command", uCommand}};
    HWND result = nullptr;
    switch (uCommand) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
        record["topic"] = Utf8(reinterpret_cast<LPCWSTR>(dwData));
        result = HelpWindowLocked(s);
        break;
    case HH_HELP_CONTEXT:
        record["context"] = static_cast<DWORD>(dwData);
        result = HelpWindowLocked(s);
        break;
    case HH_TP_HELP_CONTEXTMENU:
    case HH_TP_HELP_WM_HELP:
        record["table"] = PairTable(dwData);
        result = HelpWindowLocked(s);
        break;
    case HH_SET_WIN_TYPE: {
        const auto* w = reinterpret_cast<const HH_WINTYPEW*>(dwData);
        if (w == nullptr || w->pszType == nullptr) {
            // The refused call still reaches Record below, only without a "winType" entry.
            SetLastError(ERROR_INVALID_PARAMETER);
            break;
        }
        record["winType"] = WinTypeRecord(*w);
        StoreWinType(s, *w);
        // Setting a type opens nothing: the result is null unless a display command has opened the
        // window.
        result = s.window;
        break;
    }
    case HH_GET_WIN_TYPE: {
        auto** out = reinterpret_cast<HH_WINTYPEW**>(dwData);
        const auto it = s.winTypes.find(WinTypeName(pszFile));
        if (out == nullptr || it == s.winTypes.end()) {
            // -1 marks an unknown type, because null is a possible result for a known one when no
            // window is open.
            result = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
            break;
        }
        *out = &it->second->record;
        result = it->second->record.hwndHelp != nullptr ? it->second->record.hwndHelp : s.window;
        break;
    }
    case HH_GET_WIN_HANDLE:
        result = s.window;
        break;
    case HH_CLOSE_ALL:
        s.window = nullptr;
        break;
    case HH_INITIALIZE:
        // Cookies count up from 0x1000, so two initializations get 0x1000 and 0x1001. The cookie
        // goes out through the pointer, and the function itself returns null.
        if (dwData != 0) {
            *reinterpret_cast<DWORD*>(dwData) = s.nextCookie++;
        }
        break;
    case HH_UNINITIALIZE:
        record["cookie"] = static_cast<DWORD>(dwData);
        break;
    default:
        record["data"] = static_cast<ULONG_PTR>(dwData);
        break;
    }
    Record(std::move(record));
    return result;
}

BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
    json record{{"api", "WinHelpW"},
                {"owner", static_cast<ULONG_PTR>(IkwHandleValue(hWndMain))},
                {"file", Utf8(lpszHelp)},
                {"command", uCommand}};
    // The command decides how `dwData` is read: as a number, a table of pairs or a string. For
    // other commands it is neither followed nor logged.
    switch (uCommand) {
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
    case HELP_SETINDEX:
        record["context"] = static_cast<DWORD>(dwData);
        break;
    case HELP_CONTEXTMENU:
    case HELP_WM_HELP:
        record["table"] = PairTable(dwData);
        break;
    case HELP_KEY:
    case HELP_PARTIALKEY:
    case HELP_COMMAND:
        record["topic"] = Utf8(reinterpret_cast<LPCWSTR>(dwData));
        break;
    default:
        break;
    }
    Record(std::move(record));
    return TRUE;
}
