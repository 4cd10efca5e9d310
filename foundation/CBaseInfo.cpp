#include "foundation/CBaseInfo.h"

#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/handle.h"
#include "win/profile.h"

namespace {

constexpr DWORD kPathChars = MAX_PATH;
constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";

std::u16string Text(LPCWSTR text) {
    return std::u16string(ikw::WideView(text));
}

// Redirection on for this driver; a binding made for another printer or driver is dropped
// first, so the keys read afterwards are this driver's.
int RedirectForDriver(const std::u16string& driver) {
    if (g_bRegistryRedirect && !IsRegistryRedirectFor(REDIRECT_BY_DRIVER, driver.c_str())) {
        DisableRegistryRedirect();
    }
    return EnableRegistryRedirect(REDIRECT_BY_DRIVER, driver.c_str());
}

} // namespace

CBaseInfo::~CBaseInfo() {
    if (m_hMapFile != nullptr) {
        CloseHandle(m_hMapFile);
        m_hMapFile = nullptr;
    }
    DisableRegistryRedirect();
}

int CBaseInfo::SetPrinterInformation(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                     LPCWSTR modelId, LPCWSTR profilePath, LPCWSTR resourcePath,
                                     int* pNewTarget) {
    CTraceLog trace(u"CBaseInfo::SetPrinterInformation");
    m_nEnablePrnInfo = -1;
    // The arguments may point into this object's own members, which are about to change.
    const std::u16string printer = Text(printerName);
    const std::u16string driver = Text(driverName);
    const std::u16string port = Text(portName);
    const std::u16string model = Text(modelId);
    const std::u16string givenProfile = Text(profilePath);
    const std::u16string givenResource = Text(resourcePath);
    // Nothing of the previous printer survives into this one's description, not even when this
    // one is refused: a caller that goes on regardless finds no libraries of another printer.
    for (std::u16string* derived :
         {&m_strProfileName, &m_strResourceName, &m_strBmpResName, &m_strCurrentUserKey, &m_strInstallPath,
          &m_strIkwDriverKey, &m_strUtilityDllName}) {
        derived->clear();
    }
    if (driver.empty() || port.empty() || model.empty()) {
        return -1;
    }
    m_strPrinterName = printer;
    m_strDriverName = driver;
    m_strPortName = port;
    m_strModelID = model;

    if (RedirectForDriver(driver) == -1) {
        return -1;
    }
    m_nEnablePrnInfo = 0;

    WCHAR buffer[kPathChars] = {};
    if (!givenProfile.empty()) {
        m_strProfileName = givenProfile;
    } else {
        GetProfilePath(buffer, kPathChars, driver.c_str(), model.c_str(), printer.c_str());
        trace.Print(u"ProfileName : %s\n", buffer);
        m_strProfileName = ikw::WideView(buffer);
        if (m_strProfileName.empty()) {
            return 0;
        }
    }

    if (!givenResource.empty()) {
        m_strResourceName = givenResource;
        m_nEnablePrnInfo = 1;
    } else {
        buffer[0] = 0;
        GetResPath(buffer, kPathChars, driver.c_str(), model.c_str(), printer.c_str());
        m_strResourceName = ikw::WideView(buffer);
        if (!m_strResourceName.empty()) {
            m_nEnablePrnInfo = 1;
        }
    }

    buffer[0] = 0;
    GetBmpDllPath(buffer, kPathChars, driver.c_str(), model.c_str(), printer.c_str());
    trace.Print(u"BmpResName : %s\n", buffer);
    m_strBmpResName = ikw::WideView(buffer);

    // Adding the key loads the profile's monitoring library (normally this very one) to write
    // its defaults, and that stores printer information again in this same object. What this
    // call has set so far is put back afterwards, so its caller's profile and resource paths
    // and its state survive.
    const std::u16string profile = m_strProfileName;
    const std::u16string resource = m_strResourceName;
    const std::u16string bmp = m_strBmpResName;
    const int state = m_nEnablePrnInfo;
    const BOOL redirected = IsRegistryRedirectFor(REDIRECT_BY_DRIVER, driver.c_str());
    WCHAR key[kPathChars] = {};
    BOOL isNetwork = FALSE;
    GetCurrentUserKey(printer.c_str(), port.c_str(), model.c_str(), &isNetwork, key, kPathChars, pNewTarget);
    m_strPrinterName = printer;
    m_strDriverName = driver;
    m_strPortName = port;
    m_strModelID = model;
    m_strProfileName = profile;
    m_strResourceName = resource;
    m_strBmpResName = bmp;
    m_nEnablePrnInfo = state;
    if (redirected && !IsRegistryRedirectFor(REDIRECT_BY_DRIVER, driver.c_str())) {
        RedirectForDriver(driver);
    }
    m_strCurrentUserKey = ikw::WideView(key);
    trace.Print(u"CurrentUserKey : %s\n", key);

    buffer[0] = 0;
    GetInstallPath(buffer, kPathChars, driver.c_str(), model.c_str(), printer.c_str());
    m_strInstallPath = ikw::WideView(buffer);
    trace.Print(u"InstallPath : %s\n", buffer);

    m_strIkwDriverKey = std::u16string(kDriverKeyRoot) + driver;
    trace.Print(u"IkwDriverKey : %s\n", m_strIkwDriverKey.c_str());

    m_strUtilityDllName.clear();
    if (!m_strInstallPath.empty()) {
        WCHAR utility[kPathChars] = {};
        GetPrivateProfileStringW(model.c_str(), u"UTILITY", u"", utility, kPathChars,
                                 m_strProfileName.c_str());
        std::u16string path = m_strInstallPath;
        if (path.back() != u'\\') {
            path.push_back(u'\\');
        }
        path.append(ikw::WideView(utility));
        if (path.size() < kPathChars) {
            m_strUtilityDllName = std::move(path);
        }
    }
    trace.Print(u"UtilityDllName : %s\n", m_strUtilityDllName.c_str());
    return m_nEnablePrnInfo;
}
