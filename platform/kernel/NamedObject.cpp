/*
 * Turns an object name into a handle and keeps the shared table's reference count in step with
 * that handle's life. A name is first reduced to a key, the current root's namespace then creates
 * or opens the entry and counts a reference, and Insert wraps that reference in a NamedObject
 * behind a new handle. The NamedObject forwards waits to the namespace and gives the reference
 * back when destroyed. Errors travel through an out parameter and reach SetLastError in the outer
 * functions.
 */
#include "NamedObject.h"

#include <new>

#include "ikw/text.h"
#include "win/error.h"

namespace ikw {

namespace {

// The key a name is stored under; false with the Windows error for a name Windows refuses.
bool ObjectKey(const WCHAR* name, std::u16string& key, DWORD& error) {
    std::u16string_view text = WideView(name);
    constexpr std::u16string_view kLocal = u"Local\\";
    constexpr std::u16string_view kGlobal = u"Global\\";
    std::size_t start = 0;
    // "Local\Foo" and "Foo" both give the key "Foo", while "Global\Foo" keeps its prefix and so
    // names a different object.
    if (text.substr(0, kLocal.size()) == kLocal) {
        text.remove_prefix(kLocal.size());
    } else if (text.substr(0, kGlobal.size()) == kGlobal) {
        start = kGlobal.size();
    }
    // For "Global\" the search starts at 7, past the permitted backslash. "Local\Global\x" is
    // refused: once "Local\" is dropped the search starts at 0 and finds the one after "Global".
    if (text.find(u'\\', start) != std::u16string_view::npos) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    key = std::u16string(text);
    return true;
}

// The current root's namespace and the name's key in it; null with the Windows error for a name
// Windows refuses or a namespace that cannot be reached.
std::shared_ptr<ObjectNamespace> NamespaceOf(const WCHAR* name, std::u16string& key, DWORD& error) {
    if (!ObjectKey(name, key, error)) {
        return nullptr;
    }
    return ObjectNamespace::ForCurrentRoot(error);
}

// Takes over a reference the namespace has already counted. If no NamedObject can be made to own
// it, it must be released here, or the entry would outlive its users.
HANDLE Insert(const std::shared_ptr<ObjectNamespace>& ns, ObjectType type, const ObjectRef& ref) {
    std::shared_ptr<NamedObject> object(new (std::nothrow) NamedObject(ns, type, ref));
    if (!object) {
        ns->Release(ref);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertHandle(std::move(object));
}

} // namespace

NamedObject::NamedObject(std::shared_ptr<ObjectNamespace> ns, ObjectType type, ObjectRef ref)
    : m_ns(std::move(ns)), m_type(type), m_ref(ref) {}

NamedObject::~NamedObject() {
    // m_ns is still held at this point, so the shared region stays mapped during the release.
    m_ns->Release(m_ref);
}

DWORD NamedObject::TryWait() {
    return m_ns->TryWait(m_ref);
}

DWORD NamedObject::Wait(DWORD ms) {
    return m_ns->Wait(m_ref, ms);
}

std::shared_ptr<NamedObject> LookupNamedObject(HANDLE handle, ObjectType type) {
    auto object = LookupHandleAs<NamedObject>(handle);
    if (!object || object->Type() != type) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

HANDLE CreateNamedObject(ObjectType type, const WCHAR* name, const ObjectCreateParams& params) {
    std::u16string key;
    DWORD error = 0;
    const auto ns = NamespaceOf(name, key, error);
    ObjectRef ref;
    bool existed = false;
    if (!ns || !ns->Create(type, key, params, ref, existed, error)) {
        SetLastError(error);
        return nullptr;
    }
    HANDLE handle = Insert(ns, type, ref);
    // Set after Insert, so that nothing Insert does replaces the code; on failure Insert's own
    // error stays.
    if (handle != nullptr) {
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
}

HANDLE OpenNamedObject(ObjectType type, const WCHAR* name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string key;
    DWORD error = 0;
    const auto ns = NamespaceOf(name, key, error);
    ObjectRef ref;
    if (!ns || !ns->Open(type, key, ref, error)) {
        SetLastError(error);
        return nullptr;
    }
    return Insert(ns, type, ref);
}

} // namespace ikw
