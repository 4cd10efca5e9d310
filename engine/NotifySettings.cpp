/*
 * Decides popup and sound for one notification number, from the printer's registry key or, when no
 * key was found, from the model's section of a profile. The overload taking names builds a target
 * key and passes it to the other, which does the reading. On either path sound needs popup as
 * well, and fixed numbers have popup on without looking it up.
 */
#include "engine/NotifySettings.h"

#include <iterator>
#include <string>

#include "engine/StatusTables.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CStatusTargetKey.h"
#include "foundation/TextHelpers.h"
#include "win/profile.h"

namespace {

bool IsFixedNotifyNo(int notifyNo) {
    for (int i = 0;; ++i) {
        // The table ends with 0, so a notification number of 0 is never fixed.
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

IKW_POLL_PATH int GetNotifySetting(CStatusTargetKey& target, int notifyNo, int* pbSoundPlay, int* pbPopup,
                                   LPCWSTR modelId, LPCWSTR profilePath) {
    int sound = 0;
    int popup = 0;
    // Each exit goes through here, so outputs are written on failure too; either pointer may be
    // null.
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
    FormatNumbered(name, std::size(name), u"ITEM", notifyNo);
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
    if (!target.IsOpen()) {
        return deliver(1);
    }
    sound = static_cast<int>(target.QueryDword(u"SoundNotifyEnable", 0));
    if (IsFixedNotifyNo(notifyNo)) {
        popup = 1;
    } else {
        DWORD value = 0;
        // Skipping the 4 letters of "ITEM" leaves the formatted number, which names the value
        // under "Notify".
        if (!target.QuerySubKeyDword(u"Notify", name + 4, 0, &value)) {
            return deliver(1);
        }
        popup = static_cast<int>(value);
    }
    // Sound becomes 0 or 1 here, while popup keeps the stored number.
    sound = sound != 0 && popup != 0 ? 1 : 0;
    return deliver(0);
}

int GetNotifySetting(LPCWSTR printerName, LPCWSTR portName, int notifyNo, int* pbSoundPlay, int* pbPopup,
                     LPCWSTR modelId, LPCWSTR profilePath) {
    CStatusTargetKey target(printerName, portName, FALSE);
    return GetNotifySetting(target, notifyNo, pbSoundPlay, pbPopup, modelId, profilePath);
}
