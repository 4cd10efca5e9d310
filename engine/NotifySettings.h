// A printer's notification decisions for one notification class: whether its statuses open the
// status window and play their sound. Read by the monitoring exports and by the status window
// for every status it shows; keeps no state and runs on its caller's thread.
#pragma once

#include "win/types.h"

class CStatusTargetKey;

// 0 with the printer's sound and popup decisions for a notification number, 1 when its key is
// missing or its "Notify" key does not open (popup 0, sound as read). Without a key the model's
// profile defaults decide when the model and profile are given ("SoundNotifyEnable" and the
// item's "ITEMnnn" of the model's section), else both are 0.
int GetNotifySetting(LPCWSTR printerName, LPCWSTR portName, int notifyNo, int* pbSoundPlay, int* pbPopup,
                     LPCWSTR modelId = nullptr, LPCWSTR profilePath = nullptr);
// The same with the printer's target key found and opened before.
int GetNotifySetting(CStatusTargetKey& target, int notifyNo, int* pbSoundPlay, int* pbPopup,
                     LPCWSTR modelId = nullptr, LPCWSTR profilePath = nullptr);
