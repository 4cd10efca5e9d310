// The registry calls over the hive store.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Hive.h"
#include "Hooks.h"
#include "ikw/clock.h"
#include "ikw/handles.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "win/registry.h"

namespace ikw::registry {
namespace {

constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;
// Generic bits a caller may pass instead of key rights; EffectiveAccess translates them.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// An open key: the hive, the row, the access it was opened with and its canonical path.
class KeyObject : public KernelObject {
public:
    KeyObject(HiveKind hive, KeyId id, REGSAM access, std::u16string path)
        : m_hive(hive), m_id(id), m_access(access), m_path(std::move(path)) {}

    HiveKind m_hive;
    // The row may be deleted while the handle is still open; calls find that out with KeyExists.
    KeyId m_id;
    // As EffectiveAccess returned it, so the key rights can be tested directly.
    REGSAM m_access;
    // Keeps the caller's spelling below the root; InjectedFailure folds it before comparing.
    std::u16string m_path;
};

// What a call works on, resolved from a handle.
struct KeyRef {
    Hive* hive = nullptr;
    KeyId id = 0; // 0: HKEY_CLASSES_ROOT before its key exists
    REGSAM access = 0;
    std::u16string_view path; // the handle's own, held by `object`, or a root's name
    // Null for a predefined handle. Otherwise it keeps the object, and the text `path` views,
    // alive even if another thread closes the handle during the call.
    std::shared_ptr<KeyObject> object;
};

// Both bounds are sign-extended like the system's constants. The range takes in seven handles,
// more than Resolve accepts: it turns away those other than the machine, user and classes roots.
bool IsPredefined(HKEY key) {
    const auto v = reinterpret_cast<ULONG_PTR>(key);
    return v >= static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000)) &&
           v <= static_cast<ULONG_PTR>(static_cast<LONG>(0x80000006));
}

// Adds the key rights a generic bit stands for and leaves the bits already there. ResolveFor tests
// single key rights, so a handle opened with the generic read bit alone would fail each query
// without this step. A request of 0 stays 0 and gives a handle that passes none of those tests.
REGSAM EffectiveAccess(REGSAM sam) {
    if ((sam & (kGenericAll | kMaximumAllowed)) != 0) {
        sam |= KEY_ALL_ACCESS;
    }
    if ((sam & kGenericRead) != 0) {
        sam |= KEY_READ;
    }
    if ((sam & kGenericWrite) != 0) {
        sam |= KEY_WRITE;
    }
    return sam;
}

// A subkey path as the caller wrote it, without a trailing backslash, and its names: views of
// the caller's text, which outlives the call.
struct SubPath {
    std::u16string_view text;
    std::vector<std::u16string_view> names;
};

// An empty `sub` gives the parent's path itself, with no backslash at its end; HKEY_CURRENT_USER
// and Software\Test give HKEY_CURRENT_USER\Software\Test.
std::u16string Join(std::u16string_view parent, const SubPath& sub) {
    std::u16string path;
    path.reserve(parent.size() + 1 + sub.text.size());
    path.append(parent);
    if (!sub.text.empty()) {
        path += u'\\';
        path.append(sub.text);
    }
    return path;
}

// Splits a subkey path; a trailing backslash is allowed, an empty component is not.
LONG SplitPath(const WCHAR* text, SubPath& sub) {
    std::u16string_view rest = WideView(text);
    if (!rest.empty() && rest.back() == u'\\') {
        rest.remove_suffix(1);
    }
    sub.text = rest;
    // An empty path names the key of the handle itself: success with no names, which callers
    // recognise by `names` being empty.
    if (rest.empty()) {
        return ERROR_SUCCESS;
    }
    // One name more than there are backslashes, so the vector does not grow in the loop.
    sub.names.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), u'\\')) + 1);
    for (;;) {
        const std::size_t cut = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, cut);
        if (part.empty()) {
            return ERROR_BAD_PATHNAME;
        }
        if (part.size() > kMaxKeyNameChars) {
            return ERROR_INVALID_PARAMETER;
        }
        sub.names.push_back(part);
        // No backslash left means `part` was the last name. In Software\Test the first cut is 8,
        // `rest` becomes Test, and the second search finds none.
        if (cut == std::u16string_view::npos) {
            return ERROR_SUCCESS;
        }
        rest.remove_prefix(cut + 1);
    }
}

// The cache's name of an item of a key: the key's row and the item's bytes.
std::string ItemKey(KeyId id, std::string_view bytes) {
    // The empty name (a key's default value) may come without any bytes behind it.
    std::string key(reinterpret_cast<const char*>(&id), sizeof id);
    // The id has a fixed width, so no separator is needed: two different pairs of id and bytes
    // cannot give the same string.
    key.append(bytes);
    return key;
}

// The cache's name of a named item: the key's row and the folded name, which FoldedOf() gives
// back for the store's lookup.
std::string NamedItemKey(KeyId id, std::u16string_view name) {
    std::string key(reinterpret_cast<const char*>(&id), sizeof id);
    AppendFoldedBytes(key, name);
    return key;
}

// The view points into `item`, which has to stay alive and unchanged as long as the view is used.
std::string_view FoldedOf(const std::string& item) {
    return std::string_view(item).substr(sizeof(KeyId));
}

// Looks in the hive's kept children first, then in the store. Returns 0 both for a child that is
// not there and for a failure; only `error` tells them apart. It is not touched on success, so
// callers must hand it in as ERROR_SUCCESS.
KeyId FindChild(Hive& hive, KeyId parent, std::u16string_view name, LONG& error) {
    std::string item = NamedItemKey(parent, name);
    const std::string_view folded = FoldedOf(item);
    const Hive::Look look = hive.Fresh();
    const bool keep = look.keep;
    if (look.use) {
        if (const auto it = hive.Children().find(item); it != hive.Children().end()) {
            // May be 0: that a child is missing is kept as well.
            return it->second;
        }
    }
    Statement st = hive.Prepare("SELECT id FROM keys WHERE parent = ? AND folded = ?");
    if (!st.Ok()) {
        error = ERROR_BADDB;
        return 0;
    }
    const int rc = st.Bind(1, parent).Bind(2, folded).Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = hive.Fail(rc, false);
        return 0;
    }
    // Read before `item` is moved away below, as `folded` views its bytes and was bound to the
    // query.
    const KeyId id = rc == SQLITE_ROW ? st.Int(0) : 0;
    if (keep) {
        hive.Children().emplace(std::move(item), id);
    }
    return id;
}

// Whether the row is there. A failing query also answers false, but that answer is not kept.
bool KeyExists(Hive& hive, KeyId id) {
    const Hive::Look look = hive.Fresh();
    const bool keep = look.keep;
    if (look.use) {
        if (const auto it = hive.Existing().find(id); it != hive.Existing().end()) {
            return it->second;
        }
    }
    Statement st = hive.Prepare("SELECT 1 FROM keys WHERE id = ?");
    if (!st.Ok()) {
        return false;
    }
    const int rc = st.Bind(1, id).Step();
    // Only a definite yes or no is kept; an error of the store says nothing about the row, and
    // keeping it would make the key look deleted to later calls.
    if (keep && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
        hive.Existing().emplace(id, rc == SQLITE_ROW);
    }
    return rc == SQLITE_ROW;
}

// Walks the names of `sub` down from `from`; the id reached, or 0 with the index of the first
// missing name. A key found down several names is kept as a whole while the hive stays unchanged.
KeyId Walk(Hive& hive, KeyId from, const SubPath& sub, std::size_t& missing, LONG& error) {
    const std::vector<std::u16string_view>& parts = sub.names;
    std::string whole;
    // A single name gains nothing from being kept as a whole path, since FindChild keeps it
    // already; the empty Look skips that part.
    const Hive::Look look = parts.size() > 1 ? hive.Fresh() : Hive::Look{};
    const bool keep = look.keep;
    // Noted before the first step, to be compared after the last one. A walk that spans another
    // write may have joined an old parent to a new child, and such an id must not be kept for the
    // whole path.
    const std::uint64_t epoch = hive.Epoch();
    if (look.use) {
        // The names as written, each after a backslash (which no name holds): another spelling of
        // the same path walks once and is kept too.
        constexpr char16_t kSeparator = u'\\';
        whole.reserve(sizeof from + sizeof kSeparator + sub.text.size() * sizeof(char16_t));
        whole.append(reinterpret_cast<const char*>(&from), sizeof from);
        whole.append(reinterpret_cast<const char*>(&kSeparator), sizeof kSeparator);
        whole.append(reinterpret_cast<const char*>(sub.text.data()), sub.text.size() * sizeof(char16_t));
        if (const auto it = hive.Paths().find(whole); it != hive.Paths().end()) {
            // What a complete walk leaves here, so a kept answer looks the same to the caller.
            missing = parts.size();
            return it->second;
        }
    }
    // With no names the loop does not run and `from` comes back without its row being checked.
    // That is why opening and creating ask KeyExists themselves when `names` is empty.
    KeyId id = from;
    for (missing = 0; missing < parts.size(); ++missing) {
        // Covers a `from` of 0, the classes root before its key exists, as well as a name the step
        // before did not find; nothing is looked up below row 0.
        if (id == 0) {
            return 0;
        }
        id = FindChild(hive, id, parts[missing], error);
        if (error != ERROR_SUCCESS) {
            return 0;
        }
    }
    // Kept only when no step took in another write on the way.
    if (keep && id != 0 && hive.Fresh().keep && hive.Epoch() == epoch) {
        hive.Paths().emplace(std::move(whole), id);
    }
    return id;
}

// Adds one row below `parent` and returns its id, or 0 with `error` set. The name is stored twice:
// as the caller spelled it, for enumeration, and folded, for lookup and order. It does not look
// for an existing child, so callers ask FindChild first.
KeyId InsertKey(Hive& hive, KeyId parent, std::u16string_view name, std::u16string_view cls, LONG& error) {
    Statement st =
        hive.Prepare("INSERT INTO keys(parent, name, folded, class, written) VALUES(?, ?, ?, ?, ?)");
    if (!st.Ok()) {
        error = ERROR_BADDB;
        return 0;
    }
    const int rc = st.Bind(1, parent)
                       .Bind(2, NameBytes(name))
                       .Bind(3, FoldedBytes(name))
                       .Bind(4, NameBytes(cls))
                       .Bind(5, static_cast<sqlite3_int64>(WallClockFileTime()))
                       .Step();
    if (rc != SQLITE_DONE) {
        error = hive.Fail(rc, true);
        return 0;
    }
    return hive.LastInsertId();
}

// Gives the key a new last-write time. Setting and deleting a value call it inside their own
// WriteScope, before Finish, so that it belongs to the same write.
LONG Touch(Hive& hive, KeyId id) {
    Statement st = hive.Prepare("UPDATE keys SET written = ? WHERE id = ?");
    if (!st.Ok()) {
        return ERROR_BADDB;
    }
    const int rc = st.Bind(1, static_cast<sqlite3_int64>(WallClockFileTime())).Bind(2, id).Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : hive.Fail(rc, true);
}

// The same place as ClassesPrefix with the root in front. It has to agree with the aliases in
// Hooks.cpp, or a failure asked for under HKCR would not match calls made through
// HKEY_CLASSES_ROOT.
constexpr std::u16string_view kClassesPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";

// The views point at string literals and the object is not deleted, so the reference can be used
// at any time, static destruction included.
const SubPath& ClassesPrefix() {
    static const auto* prefix = new SubPath{u"SOFTWARE\\Classes", {u"SOFTWARE", u"Classes"}};
    return *prefix;
}

// Resolves a handle. HKEY_CLASSES_ROOT's key is made when a write call needs it.
LONG Resolve(HKEY key, bool forWrite, KeyRef& ref) {
    LONG error = ERROR_SUCCESS;
    if (IsPredefined(key)) {
        const bool user = key == HKEY_CURRENT_USER;
        // Other predefined handles, such as HKEY_USERS, have no hive here.
        if (!user && key != HKEY_LOCAL_MACHINE && key != HKEY_CLASSES_ROOT) {
            return ERROR_INVALID_HANDLE;
        }
        ref.hive = Hive::Get(user ? HiveKind::User : HiveKind::Machine, error);
        if (ref.hive == nullptr) {
            return error;
        }
        // A predefined handle was not opened with any access, so it gets all rights and passes the
        // check in ResolveFor.
        ref.access = KEY_ALL_ACCESS;
        ref.id = kRootKey;
        ref.path = user ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
        if (key == HKEY_CLASSES_ROOT) {
            ref.path = kClassesPath;
            std::lock_guard guard(ref.hive->Lock());
            ReadScope read(*ref.hive);
            std::size_t missing = 0;
            // The classes root is a key inside the machine hive, not a root row, so its id has to
            // be looked up on each call. When it is missing and the call only reads, `ref.id`
            // stays 0 with success, and the caller reports that nothing was found.
            ref.id = Walk(*ref.hive, kRootKey, ClassesPrefix(), missing, error);
            if (error != ERROR_SUCCESS) {
                return error;
            }
            if (ref.id == 0 && forWrite) {
                WriteScope scope(*ref.hive);
                if (scope.Status() != ERROR_SUCCESS) {
                    return scope.Status();
                }
                KeyId id = kRootKey;
                // Goes through the prefix again, now inside the write scope, because the walk did
                // not say which part was there. If SOFTWARE exists and Classes does not, the first
                // round takes over the found id and the second inserts below it.
                for (const std::u16string_view part : ClassesPrefix().names) {
                    const KeyId found = FindChild(*ref.hive, id, part, error);
                    if (found == 0 && error == ERROR_SUCCESS) {
                        // Announced before the insert, and only when a key is really going to be
                        // added.
                        scope.ChangesTree();
                    }
                    // A found id or an error is taken as it is; only a clean "not there" leads to
                    // an insert.
                    id = found != 0 || error != ERROR_SUCCESS ? found
                                                              : InsertKey(*ref.hive, id, part, u"", error);
                    if (error != ERROR_SUCCESS) {
                        return scope.Finish(error);
                    }
                }
                ref.id = id;
                return scope.Finish(ERROR_SUCCESS);
            }
        }
        return ERROR_SUCCESS;
    }
    // For an opened key the row is not checked here, just the handle; a deleted key shows up
    // later, in Missing or KeyExists.
    ref.object = LookupHandleAs<KeyObject>(key);
    if (ref.object == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    ref.hive = Hive::Get(ref.object->m_hive, error);
    if (ref.hive == nullptr) {
        return error;
    }
    ref.id = ref.object->m_id;
    ref.access = ref.object->m_access;
    ref.path = ref.object->m_path;
    return ERROR_SUCCESS;
}

// Wraps a row in a new handle. The hive is read off the start of the parent's path, which works
// because Resolve and Join begin each path with the name of a root, and the classes root's path
// starts with HKEY_LOCAL_MACHINE. A path built in another way would put the handle on the wrong
// hive.
HKEY NewHandle(const KeyRef& parent, KeyId id, REGSAM access, std::u16string path) {
    const bool user = parent.path.starts_with(u"HKEY_CURRENT_USER");
    return static_cast<HKEY>(InsertHandle(
        std::make_shared<KeyObject>(user ? HiveKind::User : HiveKind::Machine, id, access, std::move(path))));
}

// A missing row: the handle's key was deleted, or the asked item is not there.
LONG Missing(Hive& hive, KeyId id, LONG notFound) {
    // An `id` of 0 is the classes root whose key was not made yet. It was not deleted, so it gets
    // `notFound`.
    return id != 0 && !KeyExists(hive, id) ? ERROR_KEY_DELETED : notFound;
}

// Copies a name with its terminator. `*cch` counts characters, with the terminator on the way in
// and without it on the way out: a name of 3 characters needs at least 4 and reports 3. When the
// buffer is too small, neither it nor `*cch` is changed.
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD cch) {
    if (out == nullptr || cch == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*cch < name.size() + 1) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
    out[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// A value's bytes into the caller's buffer with the size-then-data rule: no buffer asks for the
// size; a buffer that is too small gets ERROR_MORE_DATA, the size and no data.
LONG CopyData(const std::string& data, LPBYTE out, LPDWORD cb) {
    // Without a size there is nothing to report. Callers have already refused a buffer that comes
    // without one, so no data is lost here.
    if (cb == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD size = static_cast<DWORD>(data.size());
    if (out != nullptr) {
        // For 10 bytes of data and a `*cb` of 4, the caller gets 10 in `*cb` and an untouched
        // buffer, and can call again with enough room.
        if (*cb < size) {
            *cb = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(out, data.data(), size);
    }
    *cb = size;
    return ERROR_SUCCESS;
}

// The start of every call on a subkey: its path split, the handle it is relative to resolved,
// and the full path it names.
LONG ResolveSubKey(HKEY key, LPCWSTR subKey, bool forWrite, SubPath& sub, KeyRef& parent,
                   std::u16string& path) {
    // The path is checked before the handle, so a malformed one is turned down before Resolve can
    // create the classes key for a write.
    if (const LONG e = SplitPath(subKey, sub); e != ERROR_SUCCESS) {
        return e;
    }
    if (const LONG e = Resolve(key, forWrite, parent); e != ERROR_SUCCESS) {
        return e;
    }
    // A string of its own, not a view: it serves the failure rules and the write log and is then
    // moved into the new handle.
    path = Join(parent.path, sub);
    return ERROR_SUCCESS;
}

// The start of every call on an open key: the handle resolved, the access it was opened with
// checked, and a failure a test asked for handed out.
LONG ResolveFor(HKEY key, bool forWrite, REGSAM need, Call call, std::u16string_view valueName, KeyRef& ref) {
    if (const LONG e = Resolve(key, forWrite, ref); e != ERROR_SUCCESS) {
        return e;
    }
    // `need` is one right. With several bits this test would pass as soon as one of them was
    // granted.
    if ((ref.access & need) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // Comes last, so a bad handle or missing access is reported ahead of a failure a test asked
    // for, and does not use up its count. Without a matching rule it returns 0, which is
    // ERROR_SUCCESS.
    return InjectedFailure(call, ref.path, valueName);
}

// Steps a bound query to its only row, or says why there is none: `absent` when the key has no
// such row, the key's own error when it went away meanwhile.
LONG StepToRow(Statement& st, const KeyRef& ref, LONG absent) {
    // Running out of rows is no error of the store: Missing then decides between `absent` and
    // ERROR_KEY_DELETED. Other results go through Fail.
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? Missing(*ref.hive, ref.id, absent) : ref.hive->Fail(rc, false);
}

} // namespace

// Copies out what an open key's handle holds. On false the two outputs are left as they were.
bool HandleInfo(HKEY key, REGSAM& access, std::u16string& path) {
    const auto object = LookupHandleAs<KeyObject>(key);
    if (object == nullptr) {
        return false;
    }
    access = object->m_access;
    path = object->m_path;
    return true;
}

} // namespace ikw::registry

using namespace ikw::registry;
using ikw::WideView;

// Resolves the handle, walks down to the subkey and wraps its row in a new handle. The new access
// comes from `samDesired` alone, not from the rights of the parent handle.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    (void)ulOptions;
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    SubPath sub;
    KeyRef parent;
    std::u16string path;
    if (const LONG e = ResolveSubKey(hKey, lpSubKey, false, sub, parent, path); e != ERROR_SUCCESS) {
        return e;
    }
    // Asked before the walk, so a test can make an open fail whether or not the key exists.
    if (const LONG e = InjectedFailure(Call::Open, path); e != ERROR_SUCCESS) {
        return e;
    }
    std::lock_guard guard(parent.hive->Lock());
    ReadScope read(*parent.hive);
    LONG error = ERROR_SUCCESS;
    std::size_t missing = 0;
    const KeyId id = Walk(*parent.hive, parent.id, sub, missing, error);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (id == 0) {
        // The walk also ends in 0 when the parent's own row is gone, so that is checked before the
        // subkey is called missing.
        return Missing(*parent.hive, parent.id, ERROR_FILE_NOT_FOUND);
    }
    // With no names the walk gave back the handle's own id unchecked; a handle must not be
    // duplicated once its key is deleted.
    if (sub.names.empty() && !KeyExists(*parent.hive, id)) {
        return ERROR_KEY_DELETED;
    }
    *phkResult = NewHandle(parent, id, EffectiveAccess(samDesired), std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return RegOpenKeyExW(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

// Opens the key if the walk finds it, without starting a write; otherwise creates each missing key
// on the path in one WriteScope. Of the errors on the way, a deleted parent is reported before
// missing rights.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    (void)Reserved;
    (void)dwOptions; // volatile keys are kept like the others: the machine never reboots
    (void)lpSecurityAttributes;
    if (phkResult == nullptr || lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    SubPath sub;
    KeyRef parent;
    std::u16string path;
    if (const LONG e = ResolveSubKey(hKey, lpSubKey, true, sub, parent, path); e != ERROR_SUCCESS) {
        return e;
    }
    if (const LONG e = InjectedFailure(Call::Create, path); e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *parent.hive;
    std::lock_guard guard(hive.Lock());
    ReadScope read(hive);
    LONG error = ERROR_SUCCESS;
    std::size_t missing = 0;
    KeyId id = Walk(hive, parent.id, sub, missing, error);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    // The second half catches a call with no names on a deleted key. There `id` and `parent.id`
    // are the same row, so the next check ends it with ERROR_KEY_DELETED.
    if (id == 0 || (sub.names.empty() && !KeyExists(hive, id))) {
        if (!KeyExists(hive, parent.id)) {
            return ERROR_KEY_DELETED;
        }
        // A handle opened for reading may open existing subkeys but not make new ones.
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        WriteScope scope(hive);
        if (scope.Status() != ERROR_SUCCESS) {
            return scope.Status();
        }
        // Starts over from the parent, with each name looked up again inside the scope. For A\B\C
        // with only A present, A's id is taken over, then B is inserted below it and C below B.
        id = parent.id;
        const std::u16string_view cls = WideView(lpClass);
        const std::vector<std::u16string_view>& names = sub.names;
        for (std::size_t i = 0; i < names.size() && error == ERROR_SUCCESS; ++i) {
            const KeyId found = FindChild(hive, id, names[i], error);
            if (error == ERROR_SUCCESS && found == 0) {
                scope.ChangesTree();
            }
            if (error == ERROR_SUCCESS) {
                // The class belongs to the last key of the path; keys made on the way there get an
                // empty one.
                id = found != 0 ? found
                                : InsertKey(hive, id, names[i], i + 1 == names.size() ? cls : u"", error);
            }
        }
        // Finish is called on failure too: it takes the loop's error and returns the status of the
        // whole write, which can fail here even when each insert succeeded.
        if (const LONG e = scope.Finish(error); e != ERROR_SUCCESS) {
            return e;
        }
        disposition = REG_CREATED_NEW_KEY;
        // One record for the full path, however many keys were made; opening an existing key logs
        // nothing.
        LogWrite(Call::Create, path);
    }
    if (lpdwDisposition != nullptr) {
        *lpdwDisposition = disposition;
    }
    *phkResult = NewHandle(parent, id, EffectiveAccess(samDesired), std::move(path));
    return ERROR_SUCCESS;
}

// A null subkey becomes an empty one, which opens the key itself; RegCreateKeyExW would refuse the
// null.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExW(hKey, lpSubKey != nullptr ? lpSubKey : u"", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Closing a predefined handle succeeds and does nothing, so callers may close whatever handle
    // they were given.
    if (IsPredefined(hKey)) {
        return ERROR_SUCCESS;
    }
    // The lookup by type comes first, so that a handle to some other kind of object is not removed
    // here. A handle that another thread closes in between fails in RemoveHandle.
    if (ikw::LookupHandleAs<KeyObject>(hKey) == nullptr || !ikw::RemoveHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

// Gives a real handle to the root of the user hive, one that has to be closed. It is limited to
// the access asked for, whereas HKEY_CURRENT_USER itself has all rights.
LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef root;
    if (const LONG e = Resolve(HKEY_CURRENT_USER, false, root); e != ERROR_SUCCESS) {
        return e;
    }
    *phkResult = NewHandle(root, kRootKey, EffectiveAccess(samDesired), std::u16string(root.path));
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY hKey) {
    // Every write call is committed before it returns.
    KeyRef ref;
    return Resolve(hKey, false, ref);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    const std::u16string_view name = WideView(lpValueName);
    if (const LONG e = ResolveFor(hKey, false, KEY_QUERY_VALUE, Call::QueryValue, name, ref);
        e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *ref.hive;
    std::lock_guard guard(hive.Lock());
    ReadScope read(hive);
    // The hive's own buffer, reused to build the lookup name, so it may be touched only under the
    // lock. `folded` views it and needs it unchanged until the query has been stepped.
    std::string& item = hive.Scratch();
    item.assign(reinterpret_cast<const char*>(&ref.id), sizeof ref.id);
    AppendFoldedBytes(item, name);
    const std::string_view folded = FoldedOf(item);
    const Hive::Look look = hive.Fresh();
    const bool keep = look.keep;
    const std::uint64_t epoch = hive.Epoch();
    const std::uint64_t hash = look.use ? Hive::ValueHash(item) : 0;
    // Serves a kept row and a fresh one alike. The type is written before the data, so a caller
    // that only asks for the size, or gets ERROR_MORE_DATA, still learns it.
    const auto answer = [&](const Hive::ValueRow& row) {
        if (row.error != ERROR_SUCCESS) {
            return row.error;
        }
        if (lpType != nullptr) {
            *lpType = row.type;
        }
        return CopyData(row.data, lpData, lpcbData);
    };
    if (look.use) {
        if (const Hive::ValueRow* kept = hive.FindValue(hash, item)) {
            return answer(*kept);
        }
    }
    Statement st = hive.Prepare("SELECT type, data FROM vals WHERE key = ? AND folded = ?");
    if (!st.Ok()) {
        return ERROR_BADDB;
    }
    Hive::ValueRow row;
    // When the value is missing, this also looks at the key, which may take in another write; that
    // is the reason for comparing the epoch below.
    row.error = StepToRow(st.Bind(1, ref.id).Bind(2, folded), ref, ERROR_FILE_NOT_FOUND);
    if (row.error == ERROR_SUCCESS) {
        row.type = static_cast<DWORD>(st.Int(0));
        row.data = st.Blob(1);
    }
    // A failure of the store itself is not kept: the next call asks again. Nor is an answer read
    // before the key's own look took in another write.
    if (keep && hive.Epoch() == epoch &&
        (row.error == ERROR_SUCCESS || row.error == ERROR_FILE_NOT_FOUND || row.error == ERROR_KEY_DELETED)) {
        // Copied, not moved: `item` is the hive's buffer.
        row.item = item;
        return answer(hive.KeepValue(hash, std::move(row)));
    }
    return answer(row);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    (void)Reserved;
    const std::u16string_view name = WideView(lpValueName);
    // A null pointer is fine with a size of 0 and stores an empty value.
    if ((lpData == nullptr && cbData != 0) || name.size() > kMaxValueNameChars) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    if (const LONG e = ResolveFor(hKey, true, KEY_SET_VALUE, Call::SetValue, name, ref); e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *ref.hive;
    WriteScope scope(hive);
    if (scope.Status() != ERROR_SUCCESS) {
        return scope.Status();
    }
    // Asked inside the scope, so a handle whose key was deleted gets ERROR_KEY_DELETED and no
    // value is written for it.
    if (!KeyExists(hive, ref.id)) {
        return scope.Finish(ERROR_KEY_DELETED);
    }
    const std::string folded = FoldedBytes(name);
    // Must be the very bytes RegQueryValueExW looks up, the id followed by the folded name, or a
    // kept answer would outlive the change.
    scope.ChangesValue(ItemKey(ref.id, folded));
    // An existing value keeps its place in the enumeration and its first spelling.
    Statement st =
        hive.Prepare("INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                     "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!st.Ok()) {
        return scope.Finish(ERROR_BADDB);
    }
    const int rc = st.Bind(1, ref.id)
                       .Bind(2, NameBytes(name))
                       .Bind(3, folded)
                       .Bind(4, static_cast<sqlite3_int64>(dwType))
                       .Bind(5, std::string_view(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0))
                       .Step();
    // The key's time moves only if the value was stored; the first error is what Finish gets.
    LONG error = rc == SQLITE_DONE ? Touch(hive, ref.id) : hive.Fail(rc, true);
    error = scope.Finish(error);
    // Logged after Finish, so the log holds no write that failed to complete.
    if (error == ERROR_SUCCESS) {
        LogWrite(Call::SetValue, ref.path, name, dwType, lpData, cbData);
    }
    return error;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    KeyRef ref;
    const std::u16string_view name = WideView(lpValueName);
    // The classes key is not created just to delete from it. If it is missing, the id is 0, no row
    // matches and the answer is ERROR_FILE_NOT_FOUND.
    if (const LONG e = ResolveFor(hKey, false, KEY_SET_VALUE, Call::DeleteValue, name, ref);
        e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *ref.hive;
    WriteScope scope(hive);
    if (scope.Status() != ERROR_SUCCESS) {
        return scope.Status();
    }
    const std::string folded = FoldedBytes(name);
    scope.ChangesValue(ItemKey(ref.id, folded));
    Statement st = hive.Prepare("DELETE FROM vals WHERE key = ? AND folded = ?");
    if (!st.Ok()) {
        return scope.Finish(ERROR_BADDB);
    }
    const int rc = st.Bind(1, ref.id).Bind(2, folded).Step();
    LONG error = ERROR_SUCCESS;
    if (rc != SQLITE_DONE) {
        error = hive.Fail(rc, true);
    } else if (hive.Changes() == 0) {
        // No row was deleted, so the key's time stays as it is and only the reason is worked out:
        // a deleted key or a value that was not there.
        error = Missing(hive, ref.id, ERROR_FILE_NOT_FOUND);
    } else {
        error = Touch(hive, ref.id);
    }
    error = scope.Finish(error);
    if (error == ERROR_SUCCESS) {
        LogWrite(Call::DeleteValue, ref.path, name);
    }
    return error;
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    SubPath sub;
    KeyRef parent;
    std::u16string path;
    if (const LONG e = ResolveSubKey(hKey, lpSubKey, false, sub, parent, path); e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *parent.hive;
    std::lock_guard guard(hive.Lock());
    ReadScope read(hive);
    LONG error = ERROR_SUCCESS;
    std::size_t missing = 0;
    const KeyId id = Walk(hive, parent.id, sub, missing, error);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (id == 0) {
        return Missing(hive, parent.id, ERROR_FILE_NOT_FOUND);
    }
    // A root's row is refused however it was reached, also through a handle from
    // RegOpenCurrentUser. The second test is for HKEY_CLASSES_ROOT, whose row is an ordinary key
    // inside the machine hive.
    if (id == kRootKey || (sub.names.empty() && IsPredefined(hKey))) {
        return ERROR_ACCESS_DENIED;
    }
    // Asked after the key was found, unlike when opening: deleting a key that is not there says so
    // and leaves the rule's count alone.
    if (const LONG e = InjectedFailure(Call::DeleteKey, path); e != ERROR_SUCCESS) {
        return e;
    }
    WriteScope scope(hive);
    if (scope.Status() != ERROR_SUCCESS) {
        return scope.Status();
    }
    scope.ChangesKey(id);
    // One child is enough to refuse, so the query stops at the first.
    Statement children = hive.Prepare("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    if (!children.Ok()) {
        return scope.Finish(ERROR_BADDB);
    }
    const int rc = children.Bind(1, id).Step();
    if (rc == SQLITE_ROW) {
        return scope.Finish(ERROR_ACCESS_DENIED); // as NT: subkeys go first
    }
    if (rc != SQLITE_DONE) {
        return scope.Finish(hive.Fail(rc, true));
    }
    // Values go before their key, both in the same scope, so that no value is left without one.
    for (const char* sql : {"DELETE FROM vals WHERE key = ?", "DELETE FROM keys WHERE id = ?"}) {
        Statement st = hive.Prepare(sql);
        if (!st.Ok()) {
            return scope.Finish(ERROR_BADDB);
        }
        if (const int r = st.Bind(1, id).Step(); r != SQLITE_DONE) {
            return scope.Finish(hive.Fail(r, true));
        }
    }
    error = scope.Finish(ERROR_SUCCESS);
    if (error == ERROR_SUCCESS) {
        LogWrite(Call::DeleteKey, path);
    }
    return error;
}

// Subkeys are numbered by their place in the order of folded names, not by age. Deleting number 0
// of three makes the old number 1 the new number 0, so a caller that deletes while enumerating has
// to stay at the same index or go downwards.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
        (lpClass != nullptr && lpcchClass == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    if (const LONG e = ResolveFor(hKey, false, KEY_ENUMERATE_SUB_KEYS, Call::EnumKey, {}, ref);
        e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *ref.hive;
    std::lock_guard guard(hive.Lock());
    ReadScope read(hive);
    const auto answer = [&](const Hive::SubkeyRow& row) {
        if (row.error != ERROR_SUCCESS) {
            return row.error;
        }
        // Both sizes are tested before either copy, so ERROR_MORE_DATA leaves both buffers and
        // both counts untouched, and the results of CopyName need no check. The casts are there
        // because a lambda without a declared return type needs the same type from each return.
        if (*lpcchName < row.name.size() + 1 || (lpClass != nullptr && *lpcchClass < row.cls.size() + 1)) {
            return static_cast<LONG>(ERROR_MORE_DATA);
        }
        CopyName(row.name, lpName, lpcchName);
        if (lpClass != nullptr) {
            CopyName(row.cls, lpClass, lpcchClass);
        } else if (lpcchClass != nullptr) {
            *lpcchClass = static_cast<DWORD>(row.cls.size());
        }
        return static_cast<LONG>(ERROR_SUCCESS);
    };
    // Every value write changes its key's time, so only an answer without the time is kept.
    const Hive::Look look = lpftLastWriteTime == nullptr ? hive.Fresh() : Hive::Look{};
    const bool keep = look.keep;
    const std::uint64_t epoch = hive.Epoch();
    std::string item;
    if (look.use) {
        // The index takes the place a folded name has in other items: the id's bytes, then the
        // index's.
        item = ItemKey(ref.id, std::string_view(reinterpret_cast<const char*>(&dwIndex), sizeof dwIndex));
        if (const auto it = hive.Subkeys().find(item); it != hive.Subkeys().end()) {
            return answer(it->second);
        }
    }
    Statement st = hive.Prepare(
        "SELECT name, class, written FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
    if (!st.Ok()) {
        return ERROR_BADDB;
    }
    Hive::SubkeyRow row;
    row.error =
        StepToRow(st.Bind(1, ref.id).Bind(2, static_cast<sqlite3_int64>(dwIndex)), ref, ERROR_NO_MORE_ITEMS);
    if (row.error == ERROR_SUCCESS) {
        row.name = st.Text(0);
        row.cls = st.Text(1);
    }
    // The end of the list and a deleted key are kept like a found subkey; a failure of the store
    // is not, so the next call asks again.
    if (keep && hive.Epoch() == epoch &&
        (row.error == ERROR_SUCCESS || row.error == ERROR_NO_MORE_ITEMS || row.error == ERROR_KEY_DELETED)) {
        return answer(hive.Subkeys().emplace(std::move(item), std::move(row)).first->second);
    }
    const LONG result = answer(row);
    // The statement still stands on its row, so the time can be read after the answer. A call that
    // ended in ERROR_MORE_DATA gets no time.
    if (result == ERROR_SUCCESS && lpftLastWriteTime != nullptr) {
        const auto t = static_cast<ULONGLONG>(st.Int(2));
        // A FILETIME is a 64-bit count in two halves: 0x100000002 gives 2 in the low part and 1 in
        // the high one.
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(t);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
    }
    return result;
}

LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    // The size came by value, so the length written back ends here and the caller has only the
    // terminator to go by.
    DWORD cch = cchName;
    return RegEnumKeyExW(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
        (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    if (const LONG e = ResolveFor(hKey, false, KEY_QUERY_VALUE, Call::EnumValue, {}, ref);
        e != ERROR_SUCCESS) {
        return e;
    }
    std::lock_guard guard(ref.hive->Lock());
    ReadScope read(*ref.hive);
    // Ordered by row id, so an overwritten value keeps its index. Each call asks the store;
    // nothing is kept for values by index.
    Statement st =
        ref.hive->Prepare("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!st.Ok()) {
        return ERROR_BADDB;
    }
    if (const LONG e = StepToRow(st.Bind(1, ref.id).Bind(2, static_cast<sqlite3_int64>(dwIndex)), ref,
                                 ERROR_NO_MORE_ITEMS);
        e != ERROR_SUCCESS) {
        return e;
    }
    // The name is copied first. If it does not fit, type and data are left alone; if only the data
    // does not fit, name and type have already been written.
    if (const LONG e = CopyName(st.Text(0), lpValueName, lpcchValueName); e != ERROR_SUCCESS) {
        return e;
    }
    if (lpType != nullptr) {
        *lpType = static_cast<DWORD>(st.Int(1));
    }
    return CopyData(st.Blob(2), lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    if (lpReserved != nullptr || (lpClass != nullptr && lpcchClass == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    if (const LONG e = ResolveFor(hKey, false, KEY_QUERY_VALUE, Call::QueryInfo, {}, ref);
        e != ERROR_SUCCESS) {
        return e;
    }
    Hive& hive = *ref.hive;
    std::lock_guard guard(hive.Lock());
    ReadScope read(hive);
    // An id of 0 is let through, since a classes key not made yet is not a deleted one.
    if (ref.id != 0 && !KeyExists(hive, ref.id)) {
        return ERROR_KEY_DELETED;
    }
    Statement self = hive.Prepare("SELECT class, written FROM keys WHERE id = ?");
    // Lengths in bytes as the rows are read (as blobs), also for a row another writer stored as
    // text, whose length() would count characters up to a NUL.
    Statement keys = hive.Prepare("SELECT count(*), max(length(CAST(name AS BLOB))), "
                                  "max(length(CAST(class AS BLOB))) FROM keys WHERE parent = ?");
    Statement vals = hive.Prepare("SELECT count(*), max(length(CAST(name AS BLOB))), "
                                  "max(length(CAST(data AS BLOB))) FROM vals WHERE key = ?");
    if (!self.Ok() || !keys.Ok() || !vals.Ok()) {
        return ERROR_BADDB;
    }
    // The two counting queries have no GROUP BY, so they give one row even for a key with nothing
    // in it; only `self` can come back without a row.
    const int r1 = self.Bind(1, ref.id).Step();
    const int r2 = keys.Bind(1, ref.id).Step();
    const int r3 = vals.Bind(1, ref.id).Step();
    if ((r1 != SQLITE_ROW && r1 != SQLITE_DONE) || r2 != SQLITE_ROW || r3 != SQLITE_ROW) {
        return hive.Fail(r2 != SQLITE_ROW ? r2 : r3, false);
    }
    // No row means no class and, further down, a time of 0.
    const std::u16string cls = r1 == SQLITE_ROW ? self.Text(0) : std::u16string();
    if (lpClass != nullptr) {
        if (const LONG e = CopyName(cls, lpClass, lpcchClass); e != ERROR_SUCCESS) {
            return e;
        }
    } else if (lpcchClass != nullptr) {
        *lpcchClass = static_cast<DWORD>(cls.size());
    }
    // Each output is optional. Name and class lengths are halved on the way in, as they are stored
    // as UTF-16: Software takes 16 bytes and is reported as 8 characters, without a terminator.
    // The longest data stays in bytes.
    const auto set = [](LPDWORD out, sqlite3_int64 v) {
        if (out != nullptr) {
            *out = static_cast<DWORD>(v);
        }
    };
    set(lpcSubKeys, keys.Int(0));
    set(lpcbMaxSubKeyLen, keys.Int(1) / 2);
    set(lpcbMaxClassLen, keys.Int(2) / 2);
    set(lpcValues, vals.Int(0));
    set(lpcbMaxValueNameLen, vals.Int(1) / 2);
    set(lpcbMaxValueLen, vals.Int(2));
    set(lpcbSecurityDescriptor, 0);
    if (lpftLastWriteTime != nullptr) {
        const auto t = static_cast<ULONGLONG>(r1 == SQLITE_ROW ? self.Int(1) : 0);
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(t);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
    }
    return ERROR_SUCCESS;
}
