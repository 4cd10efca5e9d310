/*
 * Lists the notification items of a resource library, compares a printer's device ID with a model,
 * and sees to it that the user has an IC_JP key. The three functions do not call one another.
 * EnumNotifyItem keeps its position in the caller's index, and CheckIniFlagIC_JP takes the user's
 * key path from the monitor context, which has to describe the printer beforehand.
 */
#include "api/StatusValues.h"

#include "engine/CTwApi.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/IcJpKey.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/format.h"
#include "win/resource.h"

int EnumNotifyItem(HMODULE hResource, int* pIndex, LPWSTR text, int* pNotifyNo) {
    if (pIndex == nullptr) {
        return 1;
    }
    int count = 0;
    ParseDecimal(LoadResourceText(hResource, 1000, 8), &count);
    const int index = *pIndex;
    // With 3 items the calls at index 0, 1 and 2 return 0; the call at 3 resets the index and
    // returns 1.
    if (index < 0 || index >= count) {
        *pIndex = 0;
        return 1;
    }
    int stringId = 0;
    const int notifyNo = GetNotifyItem(index, &stringId);
    if (pNotifyNo != nullptr) {
        *pNotifyNo = notifyNo;
    }
    if (text != nullptr) {
        // An item without a string number of its own uses its position: index 4 loads string 1005.
        const UINT id = stringId > 0 ? static_cast<UINT>(stringId) : static_cast<UINT>(1001 + index);
        text[0] = u'\0';
        LoadStringW(hResource, id, text, 260);
    }
    *pIndex = index + 1;
    return 0;
}

int CheckModelID(LPCWSTR printerName, LPCWSTR modelId) {
    CTraceLog trace(u"CheckModelID");
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        trace.Print(u"Error : twapi is disable\n");
        return -1;
    }
    if (printerName == nullptr || printerName[0] == u'\0') {
        return -1;
    }
    const std::u16string deviceId = twapi.TWGetDeviceID(TW_NAME_PRINTER, printerName);
    // A failed query is told by this result, not by an empty text.
    if (twapi.GetDeviceIDResult() < 0) {
        trace.Print(u"TWAPI last error = %d\n", twapi.GetDeviceIDResult());
        return -1;
    }
    std::u16string model;
    if (!GetDeviceIdModel(deviceId, &model)) {
        return -1;
    }
    return ikw::EqualNoCase(model, ikw::WideView(modelId)) ? 1 : -1;
}

int CheckIniFlagIC_JP(LPCWSTR driverName, int* pEnvCheck) {
    CTraceLog trace(u"CheckIniFlagIC_JP");
    const std::u16string& userKey = GetMonitorContext()->m_BaseInfo.m_strCurrentUserKey;
    if (userKey.empty()) {
        // Without the printer's own key the path would name a key at the root of the hive.
        trace.Print(u"Open error : HKCU IC_JP\n");
        return 255;
    }
    const std::u16string userPath = userKey + u"\\IC_JP";
    {
        CRegistryKey existing(HKEY_CURRENT_USER, userPath.c_str(), FALSE, KEY_READ);
        if (existing.IsOpen()) {
            trace.Print(u"HKCU IC_JP already exist\n");
            // A key that lacks the value reports 1, the same as a newly made key.
            if (pEnvCheck != nullptr) {
                *pEnvCheck = static_cast<int>(existing.QueryDword(u"EnvCheck", 1));
            }
            return 1;
        }
    }
    if (!MakeUserIcJpKey(driverName, userPath, TRUE, trace)) {
        return 255;
    }
    if (pEnvCheck != nullptr) {
        *pEnvCheck = 1;
    }
    return 0;
}
