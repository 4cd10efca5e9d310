#include "foundation/CLmwUiResModule.h"

#include "ikw/modules.h"

namespace {

constexpr WCHAR kDataSection[] = u"User Mode Printer Driver Information";
constexpr WCHAR kUiResourceKey[] = u"IKW3UIRESModuleI";

} // namespace

BOOL CLmwUiResModule::GetUiResourcePath(LPWSTR out, LPDWORD size) {
    if (!m_bLoaded || out == nullptr || size == nullptr || *size == 0) {
        return FALSE;
    }
    const DWORD capacity = *size;
    out[0] = 0;
    const int result =
        ikw::GuardedCall(0, m_pfnGetLibraryPath, m_nInstance, kDataSection, kUiResourceKey, out, size);
    // The module is outside code: whatever it wrote, the text ends inside the buffer.
    out[capacity - 1] = 0;
    return result == 1 ? TRUE : FALSE;
}
