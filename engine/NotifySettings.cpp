#include "engine/NotifySettings.h"

#include <string>

#include "engine/StatusTables.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CStatusTargetKey.h"
#include "win/format.h"
#include "win/profile.h"

namespace {

bool IsFixedNotifyNo(int notifyNo) {
    for (int i = 0;; ++i) {
        const int fixedNo = GetFixedNotifyNo(i);
        if (fixedNo == 0) {
            return false;
        }
        if (fixedNo == notifyNo) {
            return true;
        }
    }
}

} // namespace

int GetNotifySetting(const CStatusTargetKey& target, int notifyNo, int* pbSoundPlay, int* pbPopup,
                     LPCWSTR modelId, LPCWSTR profilePath) {
    int sound = 0;
    int popup = 0;
    const auto deliver = [&](int result) {
        if (pbSoundPlay != nullptr) {
            *pbSoundPlay = sound;
        }
        if (pbPopup != nullptr) {
            *pbPopup = popup;
        }
        return result;
    };
    WCHAR name[16] = {};
    wsprintfW(name, u"ITEM%03d", notifyNo);
    if (!target.IsFound()) {
        // No key to keep the user's settings in (a hive that cannot be written, for one): the
        // model's defaults stand for them, as they would have been written into a new key.
        if (modelId != nullptr && modelId[0] != 0 && profilePath != nullptr && profilePath[0] != 0) {
            popup = IsFixedNotifyNo(notifyNo)
                        ? 1
                        : static_cast<int>(GetPrivateProfileIntW(modelId, name, 0, profilePath));
            sound = GetPrivateProfileIntW(modelId, u"SoundNotifyEnable", 0, profilePath) != 0 && popup != 0
                        ? 1
                        : 0;
        }
        return deliver(1);
    }
    const CRegistryKey& key = target.Key();
    if (!key.IsOpen()) {
        return deliver(1);
    }
    sound = static_cast<int>(key.QueryDword(u"SoundNotifyEnable", 0));
    if (IsFixedNotifyNo(notifyNo)) {
        popup = 1;
    } else {
        CRegistryKey notify(key.GetHandle(), u"Notify", FALSE, KEY_READ);
        if (!notify.IsOpen()) {
            return deliver(1);
        }
        popup = static_cast<int>(notify.QueryDword(name + 4, 0));
    }
    sound = sound != 0 && popup != 0 ? 1 : 0;
    return deliver(0);
}

int GetNotifySetting(LPCWSTR printerName, LPCWSTR portName, int notifyNo, int* pbSoundPlay, int* pbPopup,
                     LPCWSTR modelId, LPCWSTR profilePath) {
    const CStatusTargetKey target(printerName, portName, FALSE);
    return GetNotifySetting(target, notifyNo, pbSoundPlay, pbPopup, modelId, profilePath);
}
