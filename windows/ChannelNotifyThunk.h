// The one callback that the cartridge checkers give their channel workers: a worker without a
// notify window calls it on its own thread with what it would have posted, and it hands the
// report to the checker that the user data points to.
#pragma once

#include "win/types.h"

// What a checker takes its workers' reports through when it has no window.
class CChannelNotifySink {
public:
    virtual void OnChannelNotify(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~CChannelNotifySink() = default;
};

// pUserData is a CChannelNotifySink; null drops the report.
void ChannelNotifyThunk(void* pUserData, UINT message, WPARAM wParam, LPARAM lParam);
