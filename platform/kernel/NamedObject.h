// A handle of this process to an object of the namespace. Each handle holds one reference, so
// the object lives while any process keeps a handle (or, for a mapping, a view) to it.
#pragma once

#include <memory>
#include <string>

#include "ObjectNamespace.h"
#include "ikw/handles.h"

namespace ikw {

class NamedObject : public KernelObject {
public:
    NamedObject(std::shared_ptr<ObjectNamespace> ns, ObjectType type, ObjectRef ref);
    ~NamedObject() override;
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    bool IsWaitable() const override { return m_type != ObjectType::Mapping; }
    DWORD TryWait() override;
    DWORD Wait(DWORD ms) override;

    ObjectType Type() const { return m_type; }
    ObjectNamespace& Namespace() const { return *m_ns; }
    const std::shared_ptr<ObjectNamespace>& SharedNamespace() const { return m_ns; }
    const ObjectRef& Ref() const { return m_ref; }

private:
    std::shared_ptr<ObjectNamespace> m_ns;
    ObjectType m_type{ObjectType::None};
    ObjectRef m_ref;
};

// The object behind a handle when it is of the type asked for; nullptr (ERROR_INVALID_HANDLE set).
std::shared_ptr<NamedObject> LookupNamedObject(HANDLE handle, ObjectType type);

// Checks an object name as Windows does ("Local\" dropped, no other backslash but after
// "Global\") and creates or opens the object; the new handle, or nullptr with the last error
// set. A successful create sets the last error to ERROR_ALREADY_EXISTS or 0.
HANDLE CreateNamedObject(ObjectType type, const WCHAR* name, const ObjectCreateParams& params);
HANDLE OpenNamedObject(ObjectType type, const WCHAR* name);

} // namespace ikw
