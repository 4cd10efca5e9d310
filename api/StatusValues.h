// Small functions of the monitoring library that the exports, the status window and the
// preferences share: a printer's notification settings, the notification items, the model
// check and the IC_JP key (the stored status values, the status address switches and the
// country code, which the engine reads as well, are the foundation's). They keep no state and
// run on their caller's thread.
#pragma once

#include "engine/NotifySettings.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "win/types.h"

// 0 with the item at *pIndex (its text of up to 260 characters and its notification number) and
// the index moved on; 1 at the end, with the index back at 0.
int EnumNotifyItem(HMODULE hResource, int* pIndex, LPWSTR text, int* pNotifyNo);
// 1 when the printer's device ID names the model, -1 when it names another, has no model field,
// cannot be read or the two-way library is unusable.
int CheckModelID(LPCWSTR printerName, LPCWSTR modelId);
// On the context's printer: 1 the user's IC_JP key existed, 0 it was made from the machine-wide
// defaults, 255 a key did not open. *pEnvCheck (when given) receives its "EnvCheck".
int CheckIniFlagIC_JP(LPCWSTR driverName, int* pEnvCheck);
