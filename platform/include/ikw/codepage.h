// The layer's 8-bit text conversions as C++ helpers (the ANSI code page unless one is named).
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// CP_ACP, CP_OEMCP and CP_THREAD_ACP resolved to a number.
IKW_API UINT ResolveCodePage(UINT codePage);
IKW_API std::u16string AnsiToWide(std::string_view text, UINT codePage = 0);
// Characters without a mapping become '?' and set *usedDefault.
IKW_API std::string WideToAnsi(std::u16string_view text, bool* usedDefault = nullptr, UINT codePage = 0);

} // namespace ikw
