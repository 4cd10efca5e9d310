/*
 * Reads the strings and numbers a printer driver keeps under its own registry key, and opens the
 * ordering address built from them in the browser. Readers of the IO_URL key turn the driver name
 * into a key path, then try the system registry and after it the redirected one. The string
 * readers share one routine, which looks up the driver first when given a printer and takes an
 * empty value as failure. The tank type is read through CDatReader under a different key. Nothing
 * is cached here, so each call reads the registry again.
 */
#include "foundation/OrderingAddresses.h"

#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRedirectRegKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "win/messagebox.h"
#include "win/profile.h"
#include "win/shell.h"
#include "win/time.h"
#include "win/window.h"

namespace {

constexpr std::size_t kMaxPath = 260;
// An address of 260 characters or more does not fit and reads as none.
constexpr DWORD kAddressBytes = kMaxPath * sizeof(WCHAR);

// "software\NORVA\" + driver + " IO_URL"; empty when there is no driver or it does not fit.
std::u16string OrderKeyPath(LPCWSTR driverName) {
    if (driverName == nullptr || driverName[0] == u'\0') {
        return {};
    }
    std::u16string path = u"software\\NORVA\\" + std::u16string(driverName) + u" IO_URL";
    // The prefix takes 15 characters and the suffix 7, so a driver name of up to 238 fits. A
    // longer one gives no path at all, because a cut one could name another key.
    return path.size() <= kMaxPath ? path : std::u16string();
}

// Runs `read` on the driver's IO_URL key of the system registry, or else of the driver's
// redirected registry; FALSE when it opens in neither.
template <class Read>
BOOL ReadOrderKey(const std::u16string& path, Read read) {
    // A key that opens here ends the search even when the wanted value is not in it; the
    // redirected registry is tried only when the key itself does not open.
    const CRegistryKey key(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
    if (key.IsOpen()) {
        read(key);
        return TRUE;
    }
    const CRedirectRegKey redirected(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
    if (!redirected.IsOpen()) {
        return FALSE;
    }
    read(redirected);
    return TRUE;
}

// A null pUrl is allowed and leaves a plain test that the value is there. Otherwise the string is
// cleared before any check, so it is empty after every FALSE and never keeps an earlier answer.
BOOL ReadOrderValue(LPCWSTR traceName, LPCWSTR valueName, LPCWSTR target, int paramType, std::u16string* pUrl,
                    DWORD maxBytes = kAddressBytes) {
    CTraceLog trace(traceName);
    if (pUrl != nullptr) {
        pUrl->clear();
    }
    if (target == nullptr || target[0] == u'\0' || valueName == nullptr) {
        return FALSE;
    }
    std::u16string driver;
    if (paramType == PARAM_TYPE_DRIVERNAME) {
        driver = target;
    } else {
        WCHAR name[MAX_PATH] = {};
        if (!GetPrinterDriverName(target, name, MAX_PATH) || name[0] == u'\0') {
            trace.Print(u"can't get driver name. (%s)\n", target);
            return FALSE;
        }
        driver = name;
    }
    const std::u16string path = OrderKeyPath(driver.c_str());
    if (path.empty()) {
        return FALSE;
    }
    std::u16string value;
    if (!ReadOrderKey(path,
                      [&](const auto& key) { value = key.QueryString(valueName, nullptr, maxBytes); })) {
        trace.Print(u"can't open resigtry. (%s)\n", path.c_str());
        return FALSE;
    }
    // An empty string is the only sign of failure looked at, so a value that is present but empty
    // counts as missing.
    if (value.empty()) {
        trace.Print(u"can't query value resigtry. (%s)\n", valueName);
        return FALSE;
    }
    if (pUrl != nullptr) {
        *pUrl = std::move(value);
    }
    return TRUE;
}

} // namespace

BOOL GetNewInkOrderURL(LPCWSTR valueName, LPCWSTR target, int paramType, std::u16string* pUrl) {
    return ReadOrderValue(u"GetNewInkOrderURL", valueName, target, paramType, pUrl);
}

BOOL GetInkOrderKeyString(LPCWSTR valueName, LPCWSTR driverName, std::u16string* pValue) {
    return ReadOrderValue(u"GetInkOrderKeyString", valueName, driverName, PARAM_TYPE_DRIVERNAME, pValue);
}

// The limit is (32767 + 1) * 2 = 65536 bytes, which leaves room for the terminator after the
// longest text.
BOOL GetInkOrderKeyText(LPCWSTR valueName, LPCWSTR driverName, std::u16string* pValue) {
    // The texts are shown, not parsed: a driver's long message is no fault, only one beyond any
    // text a window shows is.
    return ReadOrderValue(u"GetInkOrderKeyText", valueName, driverName, PARAM_TYPE_DRIVERNAME, pValue,
                          (kMaxDriverTextChars + 1) * sizeof(WCHAR));
}

DWORD GetInkOrderKeyDword(LPCWSTR valueName, LPCWSTR driverName, DWORD missing) {
    const std::u16string path = OrderKeyPath(driverName);
    // Set first because the lambda does not run when the key opens in neither registry; the caller
    // then gets its own default back.
    DWORD value = missing;
    if (!path.empty() && valueName != nullptr) {
        ReadOrderKey(path, [&](const auto& key) { value = key.QueryDword(valueName, missing); });
    }
    return value;
}

BOOL IsInkOrderKeyPresent(LPCWSTR driverName) {
    const std::u16string path = OrderKeyPath(driverName);
    // The empty callable reads nothing: opening the key is the whole test, so a key without values
    // counts as present.
    return !path.empty() && ReadOrderKey(path, [](const auto&) {});
}

BOOL GetSmrtOrdivaIntroURL(LPCWSTR valueName, LPCWSTR target, int paramType, std::u16string* pUrl) {
    return ReadOrderValue(u"GetSmrtOrdivaIntroURL", valueName, target, paramType, pUrl);
}

// The target is taken as a printer name whatever the parameter type says. The driver name only
// completes the key path, while the reader is given the printer itself.
BOOL GetInkTankType(LPCWSTR valueName, LPCWSTR printerName, int /*paramType*/, std::u16string* pValue) {
    CTraceLog trace(u"GetInkTankType");
    if (pValue != nullptr) {
        pValue->clear();
    }
    WCHAR driver[MAX_PATH] = {};
    if (printerName == nullptr || printerName[0] == u'\0' || valueName == nullptr ||
        !GetPrinterDriverName(printerName, driver, MAX_PATH) || driver[0] == u'\0') {
        return FALSE;
    }
    const std::u16string key = u"Software\\NORVA\\IKW3\\Driver\\" + std::u16string(driver) + u"\\InkOrder";
    std::u16string value = CDatReader().GetPrivateRegString(printerName, key.c_str(), valueName);
    if (value.empty()) {
        trace.Print(u"can't query value resigtry. (%s)\n", key.c_str());
        return FALSE;
    }
    if (pValue != nullptr) {
        *pValue = std::move(value);
    }
    return TRUE;
}

void CheckInkOrderReg(LPCWSTR driverName) {
    CTraceLog trace(u"CheckInkOrderReg");
    const std::u16string path = OrderKeyPath(driverName);
    if (path.empty()) {
        return;
    }
    for (int attempt = 0;; ++attempt) {
        // The key is tested before the attempt count, so the third wait is still followed by a
        // test: at most four tests and three sleeps of 1000 ms. The sleeps block the calling
        // thread.
        if (IsInkOrderKeyPresent(driverName) || attempt == 3) {
            return;
        }
        Sleep(1000);
        trace.Print(u"Wait 1000ms x %d.\n", attempt + 1);
    }
}

BOOL OpenBuyNowURL(HWND hOwner, LPCWSTR extraText) {
    CTraceLog trace(u"OpenBuyNowURL");
    CMonitorContext* context = GetMonitorContext();
    const CBaseInfo& info = context->m_BaseInfo;
    std::u16string order;
    // The result can be ignored because a failure leaves the string empty, and the prefix or the
    // extra text may still make an address.
    GetNewInkOrderURL(u"INK_OrderURL", info.m_strDriverName.c_str(), PARAM_TYPE_DRIVERNAME, &order);

    const HINSTANCE strings = context->GetResourceInstance();
    // The question is asked unless the profile's section for the model sets BuyInkMsgDlg to
    // something other than 1. Without a profile name, or without the entry, the default of 1
    // applies and the user is asked.
    const BOOL ask =
        info.m_strProfileName.empty() || GetPrivateProfileIntW(info.m_strModelID.c_str(), u"BuyInkMsgDlg", 1,
                                                               info.m_strProfileName.c_str()) == 1;
    if (ask) {
        const std::u16string text = LoadResourceText(strings, 31080, 1024);
        std::u16string caption = LoadResourceText(strings, 31090, static_cast<int>(kMaxPath));
        if (caption.empty()) {
            caption = u"Online Ink Purchase Utility";
        }
        const int answer =
            ShowMessageBox(nullptr, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION);
        // Repaints the owner at once, whatever the answer, so that the area the box covered is not
        // left stale while the shell call runs.
        if (hOwner != nullptr) {
            InvalidateRect(hOwner, nullptr, TRUE);
            UpdateWindow(hOwner);
        }
        if (answer != IDOK) {
            return FALSE;
        }
    }

    // The prefix (a language's own ordering gateway) goes in front of the driver's address, which
    // may be empty; the shell gets the result only as a web address, never a file or a program.
    std::u16string address = LoadResourceText(strings, 31085, static_cast<int>(kMaxPath)) + order;
    if (extraText != nullptr) {
        address += extraText;
    }
    // Checked only after all three pieces are joined, so the prefix and the extra text pass the
    // same test as the driver's address.
    address = WebAddressForShell(address);
    if (address.empty()) {
        trace.Print(u"no web address to open (%s)\n", order.c_str());
        return FALSE;
    }
    trace.Print(u"open url = %s\n", address.c_str());
    // The shell returns a number dressed as an instance handle: above 32 means success, anything
    // lower is an error code.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(hOwner, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? TRUE : FALSE;
}
