// The testing hooks of the registry: failures a test asked for, and the log of writes.
#pragma once

#include <string_view>

#include "ikw/registry.h"

namespace ikw::registry {

// The error a test asked `call` on `keyPath` (canonical) to fail with, or 0.
LONG InjectedFailure(Call call, std::u16string_view keyPath, std::u16string_view valueName = {});
// Whether a test asked any call to fail.
bool AnyInjectedFailure();
// The hooks of SetChangeHooks.
void RunLookedHook();
void RunPublishedHook();
void LogWrite(Call call, std::u16string_view keyPath, std::u16string_view valueName = {}, DWORD type = 0,
              const BYTE* data = nullptr, DWORD size = 0);

} // namespace ikw::registry
