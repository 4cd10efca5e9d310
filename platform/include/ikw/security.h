// The layer's own form of a security descriptor, shared by the areas that keep one (folders).
#pragma once

#include <string>

#include "win/security.h"

namespace ikw::security {

// A descriptor block (freed with LocalFree) holding the text; its size through `size`.
IKW_API PSECURITY_DESCRIPTOR MakeDescriptor(const std::u16string& text, ULONG* size);
// The text of a descriptor of this layer; empty for anything else.
IKW_API std::u16string DescriptorText(PSECURITY_DESCRIPTOR descriptor);

} // namespace ikw::security
