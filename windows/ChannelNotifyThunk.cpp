/*
 * Forwards a plain function callback to the sink object's virtual method unchanged.
 */
#include "windows/ChannelNotifyThunk.h"

void ChannelNotifyThunk(void* pUserData, UINT message, WPARAM wParam, LPARAM lParam) {
    if (pUserData == nullptr) {
        return;
    }
    static_cast<CChannelNotifySink*>(pUserData)->OnChannelNotify(message, wParam, lParam);
}
