// The spooler's testing hooks as its calls see them.
#pragma once

#include <string_view>

#include "ikw/spooler.h"

namespace ikw::spooler {

// The error a test asked OpenPrinterW to fail with for the printer, or 0.
DWORD InjectedOpenFailure(std::u16string_view printer);
// Notes a DocumentPropertiesW call and gives the scripted answer; `scripted` tells whether a
// test of this process gave one (the driver's dialog answers otherwise).
DocumentPropertiesScript RecordDocumentProperties(std::u16string_view printer, DWORD mode, bool& scripted);

} // namespace ikw::spooler
