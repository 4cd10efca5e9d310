// What a monitoring caller holds between PrMonitoringStart and PrMonitoringEnd: its status
// channel and window, and the printer it asked to monitor. The names are kept here because
// other exports may store another printer in the process-wide context in between; the
// monitoring exports work on the printer they were started for.
#pragma once

#include <string>

#include "engine/CStatusInfo.h"
#include "win/types.h"

class MonitorBuffer {
public:
    MonitorBuffer(HWND hWnd, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                  LPCWSTR datFileName, LPCWSTR resourceName);
    virtual ~MonitorBuffer() = default;
    MonitorBuffer(const MonitorBuffer&) = delete;
    MonitorBuffer& operator=(const MonitorBuffer&) = delete;

    // The given profile and resource names, NULL when none was given (as SetPrinterInformation
    // takes them).
    LPCWSTR GetDatFileName() const { return m_strDatFileName.empty() ? nullptr : m_strDatFileName.c_str(); }
    LPCWSTR GetResourceName() const {
        return m_strResourceName.empty() ? nullptr : m_strResourceName.c_str();
    }

    DWORD dwStatusChannelNo{0};
    WORD wStatusChannelMode{0}; // bit 15: a network channel
    int dwStatusChannelHandle{0};
    HWND hMonWnd{nullptr};

    std::u16string m_strPrinterName;
    std::u16string m_strDriverName;
    std::u16string m_strPortName;
    std::u16string m_strModelID;
    std::u16string m_strDatFileName;
    std::u16string m_strResourceName;
    // What each poll's interpretation reads of the context, refilled in place by every poll.
    StatusEnvironment m_statusEnvironment;
};
