// The status window's notification sounds for the context's current printer: WAVE resources
// of the sound library that the model's language section names ("WAVRES"), else of the
// language resource module. Used on the status window's thread only.
#pragma once

#include <string>

#include "win/types.h"

class CSoundPlayer {
public:
    explicit CSoundPlayer(LPCWSTR modelId);
    virtual ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    // Starts the sound of that resource id asynchronously, replacing one that plays; FALSE
    // when disabled or the module has no such sound.
    BOOL Play(UINT soundId);
    // Stops what plays, when something was played.
    void Stop();
    BOOL IsEnabled() const { return m_bEnabled; }
    HMODULE GetSoundModule() const { return m_hSoundModule; }

private:
    std::u16string m_strProfilePath;
    std::u16string m_strLanguageSection;
    BOOL m_bEnabled{FALSE};
    BOOL m_bPlayed{FALSE};
    HMODULE m_hSoundModule{nullptr};
    std::u16string m_strInstallPath;
    // Only a library this player loaded is freed: the resource module belongs to the entry
    // point, which may have swapped it by the time the window ends.
    BOOL m_bOwnsSoundModule{FALSE};
};
