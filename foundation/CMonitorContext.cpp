#include "foundation/CMonitorContext.h"

#include "foundation/CTraceLog.h"
#include "foundation/WinVersion.h"
#include "win/profile.h"

// Defined before the context in this file, so that it exists when the context empties it.
std::u16string g_strIkwDriverKey;
CMonitorContext g_MonitorContext;

namespace {

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

} // namespace

CMonitorContext::CMonitorContext() {
    g_strIkwDriverKey.clear();
    // The only place tracing is switched on or off: a later change of "log" waits for the next load.
    SetTraceEnable(ReadTraceSwitch());
    m_bWinNT = IsWinNT();
}

void CMonitorContext::ReadViewSettings(LPCWSTR section, LPCWSTR profilePath) {
    const std::u16string profile = IsEmpty(profilePath) ? m_BaseInfo.m_strProfileName : profilePath;
    const std::u16string model = IsEmpty(section) ? m_BaseInfo.m_strModelID : section;
    const auto read = [&](LPCWSTR key, int defaultValue) {
        if (profile.empty() || model.empty()) {
            return defaultValue;
        }
        return static_cast<int>(GetPrivateProfileIntW(model.c_str(), key, defaultValue, profile.c_str()));
    };
    m_nInkColorNum = read(u"INKCOLORNUM", 4);
    m_nSetupUtility = read(u"SetupUtility", 0);
    m_nLanguage = read(u"Language", 0);
    m_nCommErrDisableTime = read(u"CommErrDisableTime", 0);
}

IKW_POLL_PATH CMonitorContext* GetMonitorContext() {
    return &g_MonitorContext;
}
