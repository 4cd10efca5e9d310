/*
 * Plays WAVE resources by id from one module that is settled at construction. The constructor
 * looks up the profile, the language section, the install folder and the library in that order,
 * each step needing the one before. A step that fails returns early with m_bEnabled still FALSE,
 * and Play and Stop then do nothing. Play keeps its result in m_bPlayed, which Stop tests.
 */
#include "foundation/CSoundPlayer.h"

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/sound.h"

CSoundPlayer::CSoundPlayer(LPCWSTR modelId) {
    CTraceLog trace(u"CSoundPlayer::CSoundPlayer");
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    WCHAR profile[MAX_PATH] = {};
    if (!GetProfilePath(profile, MAX_PATH, info.m_strDriverName.c_str(), modelId,
                        info.m_strPrinterName.c_str())) {
        trace.Print(u"no profile: sounds off\n");
        return;
    }
    m_strProfilePath = profile;
    WCHAR section[MAX_PATH] = {};
    DWORD sectionSize = sizeof(section);
    // 0 is a choice too: no section, so no "WAVRES", and the sounds come from the resource module.
    if (GetLanguageSectionName(section, &sectionSize, profile) < 0) {
        trace.Print(u"no language section: sounds off\n");
        return;
    }
    m_strLanguageSection = section;
    WCHAR install[MAX_PATH] = {};
    if (!GetInstallPath(install, MAX_PATH, info.m_strDriverName.c_str(), modelId,
                        info.m_strPrinterName.c_str())) {
        trace.Print(u"no install folder: sounds off\n");
        return;
    }
    m_strInstallPath = install;
    WCHAR library[MAX_PATH] = {};
    // The empty default makes a missing section or key look like an empty value, and both lead to
    // the resource module.
    GetPrivateProfileStringW(section, u"WAVRES", u"", library, MAX_PATH, profile);
    if (library[0] != 0) {
        const std::u16string path = m_strInstallPath + library;
        // A named library that does not load is not replaced by the resource module: the handle
        // stays null and sounds are off.
        m_hSoundModule = LoadLibraryW(path.c_str());
        m_bOwnsSoundModule = m_hSoundModule != nullptr ? TRUE : FALSE;
        trace.Print(u"WAVRES : %s %s\n", path.c_str(), m_hSoundModule != nullptr ? u"loaded" : u"not loaded");
    } else {
        m_hSoundModule = g_MonitorContext.GetResourceInstance();
    }
    m_bEnabled = m_hSoundModule != nullptr ? TRUE : FALSE;
}

CSoundPlayer::~CSoundPlayer() {
    if (m_bOwnsSoundModule) {
        FreeLibrary(m_hSoundModule);
    }
}

BOOL CSoundPlayer::Play(UINT soundId) {
    if (!m_bEnabled) {
        return FALSE;
    }
    // SND_NODEFAULT keeps an unknown id silent, where PlaySoundW would otherwise play the system's
    // default sound.
    m_bPlayed = PlaySoundW(MAKEINTRESOURCEW(soundId), m_hSoundModule,
                           SND_RESOURCE | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC);
    return m_bPlayed;
}

void CSoundPlayer::Stop() {
    if (m_bEnabled && m_bPlayed) {
        PlaySoundW(nullptr, nullptr, SND_PURGE);
    }
}
