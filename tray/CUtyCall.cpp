/*
 * Runs one function of a printer driver's utility library on a worker thread, with a named
 * semaphore of count one as the guard. StartUtyCall takes the semaphore without waiting, fills the
 * object's members from the menu value and starts the worker; UtyCallMain loads the library, makes
 * the call and gives the semaphore back. The worker reads those members without a lock, so they
 * are refilled only once the semaphore is held and the previous thread has ended. SetDriverFolder
 * has to come before StartUtyCall when a menu value holds a bare library name.
 */
#include "tray/CUtyCall.h"

#include <string>

#include "foundation/CDriverUtility.h"
#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/handle.h"
#include "win/profile.h"
#include "win/synch.h"
#include "win/thread.h"

namespace {

constexpr WCHAR kSemaphorePrefix[] = u"IKW_UtyCall_OBJ_";
// The leading space belongs to the mark, so a "/U" directly after other characters does not end
// the path.
constexpr WCHAR kFunctionMark[] = u" /U";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

// Copies a text that fits a buffer of MAX_PATH characters with its terminator.
bool CopyName(WCHAR (&out)[MAX_PATH], std::u16string_view text) {
    if (text.size() >= MAX_PATH) {
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return true;
}

// The decimal number at the start of the text (0 when there is none); digits that would
// overflow stop the number.
int LeadingNumber(std::u16string_view text) {
    int number = 0;
    for (const char16_t c : text) {
        // The limit is tested before multiplying, so the int cannot overflow. 2147483647 is read
        // whole: at its last digit 214748364 is not above (2147483647 - 7) / 10. With a final 8
        // the bound drops to 214748363 and the result stays 214748364.
        if (c < u'0' || c > u'9' || number > (0x7FFFFFFF - (c - u'0')) / 10) {
            break;
        }
        number = number * 10 + (c - u'0');
    }
    return number;
}

// Log texts of the four functions the tray calls.
struct CallLogText {
    int nNumber;
    LPCWSTR pszEnter;
    LPCWSTR pszExit;
};
// This table also decides what may run: UtyCallMain calls nothing for a number without a row here,
// even if FindUtilityFunction knows it.
constexpr CallLogText kCallLog[] = {
    {1, u"Enter pfPrintNozzleW", u"Exit pfPrintNozzleW"},
    {2, u"Enter pfCleaningW", u"Exit pfCleaningW"},
    {3, u"Enter pfAlignGapW", u"Exit pfAlignGapW"},
    {11, u"Enter pfAutoCleanHeadW", u"Exit pfAutoCleanHeadW"},
};

} // namespace

CUtyCall::CUtyCall() = default;

CUtyCall::~CUtyCall() {
    // The worker reads this object's fields and releases its semaphore through them.
    if (m_hThread != nullptr) {
        // The wait has no limit, so destruction lasts as long as the driver's function does.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    if (m_hSemaphore != nullptr) {
        CloseHandle(m_hSemaphore);
    }
}

int CUtyCall::IsUtyCallMenu(LPCWSTR driverName, LPCWSTR printerName, LPCWSTR modelId, LPCWSTR itemValue) {
    if (IsEmpty(driverName) || IsEmpty(modelId) || IsEmpty(itemValue)) {
        return 0;
    }
    WCHAR profile[MAX_PATH] = {};
    if (!GetProfilePath(profile, MAX_PATH, driverName, modelId, printerName)) {
        return 0;
    }
    WriteHelperLogString(u"CUtyCall::IsUtyCallMenu : csDatName", profile);
    WCHAR utility[MAX_PATH] = {};
    GetPrivateProfileStringW(modelId, u"UTILITY", u"", utility, MAX_PATH, profile);
    // An empty text is found in every string, so without this test each menu item would count as a
    // utility call.
    if (utility[0] == 0) {
        return 0;
    }
    return ikw::WideView(itemValue).find(ikw::WideView(utility)) != std::u16string_view::npos ? 1 : 0;
}

void CUtyCall::ReleaseAfterWait() {
    // A waiting CheckUtyCall returns at once when no semaphore was ever made, and then there is
    // nothing to give back.
    if (m_hSemaphore != nullptr) {
        ReleaseCall();
    }
}

void CUtyCall::ReleaseCall() {
    // A semaphore has no owning thread, unlike a mutex, so the worker can release what
    // StartUtyCall took on the caller's thread.
    ReleaseSemaphore(m_hSemaphore, 1, nullptr);
}

BOOL CUtyCall::ParseItemValue(LPCWSTR itemValue, WCHAR (&libraryPath)[MAX_PATH], int& number) {
    const std::u16string_view value = ikw::WideView(itemValue);
    const std::size_t mark = value.find(kFunctionMark);
    if (mark == std::u16string_view::npos || !CopyName(libraryPath, value.substr(0, mark))) {
        return FALSE;
    }
    number = LeadingNumber(value.substr(mark + std::size(kFunctionMark) - 1));
    return TRUE;
}

void CUtyCall::SetDriverFolder(LPCWSTR folder) {
    if (folder == nullptr || !CopyName(m_szDriverFolder, ikw::WideView(folder))) {
        // A null or overlong folder leaves none, and ResolveLibraryPath then refuses bare library
        // names.
        m_szDriverFolder[0] = 0;
    }
}

bool CUtyCall::ResolveLibraryPath() {
    const std::u16string_view path = ikw::WideView(m_szLibraryPath);
    if (path.find_first_of(u"\\/:") == std::u16string_view::npos) {
        // Built as a separate string because path is a view of m_szLibraryPath, the buffer
        // CopyName then overwrites.
        const std::u16string inFolder =
            std::u16string(ikw::WideView(m_szDriverFolder)) + std::u16string(path);
        if (m_szDriverFolder[0] == 0 || !CopyName(m_szLibraryPath, inFolder)) {
            WriteHelperLogString(u"utility library without the driver's folder", m_szLibraryPath);
            return false;
        }
    }
    if (!CDriverUtility::IsLoadablePath(m_szLibraryPath)) {
        WriteHelperLogString(u"utility library not in a known folder", m_szLibraryPath);
        return false;
    }
    return true;
}

void CUtyCall::StartUtyCall(LPCWSTR printerName, LPCWSTR itemValue) {
    std::u16string name(kSemaphorePrefix);
    for (const char16_t c : ikw::WideView(printerName)) {
        // Windows reads a backslash in an object name as the end of a namespace prefix, so the
        // printer "\\srv\p1" is written "//srv/p1".
        name += c == u'\\' ? u'/' : c;
    }
    WriteHelperLogString(u"Semaphore name", name.c_str());
    // The semaphore is made at the first call and kept, so one object must serve one printer: a
    // later call under another name would still use the first one's semaphore.
    if (m_hSemaphore == nullptr) {
        // Starts free, with room for one holder. If another process already made a semaphore of
        // this name, that one is opened and its present count stands.
        m_hSemaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
        if (m_hSemaphore == nullptr) {
            return;
        }
    }
    if (WaitForSingleObject(m_hSemaphore, 0) != WAIT_OBJECT_0) {
        return; // a call of this printer runs
    }
    // The previous worker has released the semaphore but may still be writing its last log
    // lines from this object's members: let it end before they are filled anew.
    if (m_hThread != nullptr) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // The order matters: ResolveLibraryPath works on the path ParseItemValue has just stored. Each
    // failure from here on must release the semaphore, or later calls for this printer would be
    // turned away, in other processes too.
    if (!CopyName(m_szPrinterName, ikw::WideView(printerName)) ||
        !ParseItemValue(itemValue, m_szLibraryPath, m_nFunction) || !ResolveLibraryPath()) {
        ReleaseCall();
        return;
    }
    // _beginthreadex reports failure as 0. Once the thread runs, the duty to release the semaphore
    // passes to UtyCallMain.
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, &CUtyCall::UtyCallThread, this, 0, nullptr);
    if (thread == 0) {
        ReleaseCall();
        return;
    }
    m_hThread = reinterpret_cast<HANDLE>(thread);
}

unsigned CUtyCall::UtyCallThread(void* object) {
    // The raw pointer stays valid because the destructor waits for this thread.
    static_cast<CUtyCall*>(object)->UtyCallMain();
    return 0;
}

void CUtyCall::UtyCallMain() {
    WriteHelperLog(u"CUtyCall::UtyCallMain");
    {
        // The inner block ends the library object before the release at the bottom, so after a
        // completed call the next one cannot begin while this object still exists.
        const CDriverUtility library(m_szLibraryPath);
        if (!library.IsLoaded()) {
            // This return skips the release at the bottom, so it has to release here.
            ReleaseCall();
            WriteHelperLogString(u"Error LoadLibrary", m_szLibraryPath);
            return;
        }
        const UtilityFunction* row = FindUtilityFunction(m_nFunction);
        const auto function =
            row != nullptr ? library.GetEntryAs<PFN_UtMaintenanceW>(row->pszExport) : PFN_UtMaintenanceW{};
        const CallLogText* text = nullptr;
        for (const CallLogText& entry : kCallLog) {
            if (entry.nNumber == m_nFunction) {
                text = &entry;
            }
        }
        // A listed number whose export is not found falls through both branches: nothing is called
        // or logged, and the semaphore is still released.
        if (text != nullptr && function != nullptr) {
            WriteHelperLog(text->pszEnter);
            // The driver's code must not take the tray program down with it.
            if (!ikw::GuardedCall(false, [&] {
                    function(m_szPrinterName, m_szArg2, m_szArg3, m_szArg4);
                    return true;
                })) {
                WriteHelperLog(u"Exception in the utility function");
            }
            WriteHelperLog(text->pszExit);
        } else if (text == nullptr) {
            WriteHelperLog(u"default");
        }
    }
    ReleaseCall();
    WriteHelperLog(u"Exit CUtyCall::UtyCallMain");
}

int CUtyCall::CheckUtyCall(int wait) {
    WriteHelperLog(u"CUtyCall::CheckUtyCall");
    // Without a semaphore this object has started no call; one running in another process is not
    // looked for.
    if (m_hSemaphore == nullptr) {
        return 1;
    }
    if (wait == 1) {
        // Deliberately not released, so no new call can start until ReleaseAfterWait or the
        // closing of the program.
        WaitForSingleObject(m_hSemaphore, INFINITE);
        return 1;
    }
    if (WaitForSingleObject(m_hSemaphore, 0) != WAIT_OBJECT_0) {
        WriteHelperLog(u"Utility executing");
        return 0;
    }
    // A successful wait takes the semaphore even when only asking, so it must be given back at
    // once or the next StartUtyCall would be refused.
    ReleaseCall();
    WriteHelperLog(u"Utility not executing");
    return 1;
}
