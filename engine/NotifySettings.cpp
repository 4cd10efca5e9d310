#include "engine/NotifySettings.h"

#include <string>

#include "engine/StatusTables.h"
#include "foundation/CRegistryKey.h"
#include "foundation/SharedStatusValues.h"
#include "win/format.h"

int GetNotifySetting(LPCWSTR printerName, LPCWSTR portName, int notifyNo, int* pbSoundPlay, int* pbPopup) {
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
    std::u16string path;
    if (!FindStatusTargetKey(printerName, portName, path)) {
        return deliver(1);
    }
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
    if (!key.IsOpen()) {
        return deliver(1);
    }
    sound = static_cast<int>(key.QueryDword(u"SoundNotifyEnable", 0));
    BOOL fixed = FALSE;
    for (int i = 0;; ++i) {
        const int fixedNo = GetFixedNotifyNo(i);
        if (fixedNo == 0) {
            break;
        }
        if (fixedNo == notifyNo) {
            fixed = TRUE;
            break;
        }
    }
    if (fixed) {
        popup = 1;
    } else {
        CRegistryKey notify(key.GetHandle(), u"Notify", FALSE, KEY_READ);
        if (!notify.IsOpen()) {
            return deliver(1);
        }
        WCHAR name[16] = {};
        wsprintfW(name, u"%03d", notifyNo);
        popup = static_cast<int>(notify.QueryDword(name, 0));
    }
    sound = sound != 0 && popup != 0 ? 1 : 0;
    return deliver(0);
}
