/*
 * Converts an ANSI printer name to UTF-16 and looks up its simulated printer, refusing bad
 * arguments before the lookup.
 */
#include "Target.h"

#include <string>

#include "twapi/TwApi.h"
#include "win/codepage.h"

namespace twapi {

int ResolveTarget(int nameKind, const char* ansiName, Target& out) {
    if ((nameKind != 0 && nameKind != 1) || ansiName == nullptr || *ansiName == 0) {
        return TW_ERR_PARAMETER;
    }
    // The length -1 makes the count include the terminator: "LP1" gives 4, trimmed to 3 below. The
    // flag makes invalid bytes fail instead of being replaced.
    const int wideLength = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansiName, -1, nullptr, 0);
    if (wideLength <= 0) {
        return TW_ERR_PARAMETER;
    }
    std::u16string name(static_cast<std::size_t>(wideLength), u'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansiName, -1, name.data(), wideLength);
    name.resize(static_cast<std::size_t>(wideLength - 1));
    return printerwire::LookUpTarget(nameKind == 1, name, out) ? 0 : TW_ERR_NO_PRINTER;
}

} // namespace twapi
