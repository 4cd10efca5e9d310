/*
 * Loads a driver utility library from a full path only, looks up its exports, and asks it whether
 * a kind of support exists. The path check runs before LoadLibraryW; a refused or failed load
 * leaves a null module, which GetEntry answers with a null entry. Callers thus meet the same
 * result whether the file or the export is missing.
 */
#include "foundation/CDriverUtility.h"

#include <string>
#include <string_view>

#include "foundation/CTraceLog.h"
#include "ikw/modules.h"
#include "win/module.h"

namespace {

bool IsSlash(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::u16string Widen(const char* ascii) {
    const std::string_view text(ascii);
    return std::u16string(text.begin(), text.end());
}

} // namespace

const UtilityFunction* FindUtilityFunction(int number) {
    for (const UtilityFunction& row : g_UtilityFunctions) {
        if (row.nNumber == number) {
            return &row;
        }
    }
    return nullptr;
}

BOOL CDriverUtility::IsLoadablePath(LPCWSTR libraryPath) {
    if (libraryPath == nullptr) {
        return FALSE;
    }
    const std::u16string_view path(libraryPath);
    const bool drive = path.size() >= 3 && path[1] == u':' && IsSlash(path[2]) &&
                       ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    const bool share = path.size() >= 3 && IsSlash(path[0]) && IsSlash(path[1]) && !IsSlash(path[2]);
    if (!drive && !share) {
        return FALSE;
    }
    // A name must follow the last separator, after a folder of its own.
    const std::size_t last = path.find_last_of(u"\\/");
    // last is the index of the final separator. "C:\a.dll" has it at 2 with a name after it and
    // passes; "\\server" has it at 1 and fails; "C:\dir\" fails because nothing follows it.
    return last + 1 < path.size() && last >= 2 ? TRUE : FALSE;
}

CDriverUtility::CDriverUtility(LPCWSTR libraryPath) {
    CTraceLog trace(u"CDriverUtility");
    if (!IsLoadablePath(libraryPath)) {
        trace.Print(u"no utility library in a known folder: %s\n",
                    libraryPath != nullptr ? libraryPath : u"");
        return;
    }
    m_hModule = LoadLibraryW(libraryPath);
    if (m_hModule == nullptr) {
        trace.Print(u"LoadLibrary(%s) failed\n", libraryPath);
    }
}

CDriverUtility::~CDriverUtility() {
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
    }
}

FARPROC CDriverUtility::GetEntry(const char* name) const {
    if (m_hModule == nullptr || name == nullptr) {
        return nullptr;
    }
    return GetProcAddress(m_hModule, name);
}

BOOL CDriverUtility::IsSupportType(LPCWSTR printerName, LPCWSTR driverName, int kind, WORD& answer) const {
    const auto fn = GetEntryAs<PFN_UtIsSupportTypeW>(UT_ISSUPPORTTYPE);
    if (fn == nullptr) {
        return FALSE;
    }
    // The guard's fallback is 0, which is also a valid answer, so the flag tells the two apart: it
    // is reset only when the call returns normally.
    bool raised = false;
    const WORD result = ikw::GuardedCall(WORD{0}, [&] {
        raised = true;
        const WORD r = fn(printerName, driverName, kind);
        raised = false;
        return r;
    });
    if (raised) {
        CTraceLog trace(u"CDriverUtility::IsSupportType");
        trace.Print(u"%s raised an exception\n", Widen(UT_ISSUPPORTTYPE).c_str());
        return FALSE;
    }
    // Written only on success; after a FALSE the caller's variable keeps its old value.
    answer = result;
    return TRUE;
}
