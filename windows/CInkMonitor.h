// Starting the printer driver's ink monitor program for an ink that runs low or out. The
// program shows the ink itself; this class only checks that no monitor shows that ink yet and
// that the ink's pop-up state allows another pop-up, hands the program a parameter file and
// records the pop-up in the ink's state. Made on the stack for each use.
#pragma once

#include "win/types.h"

class CInkMonitor {
public:
    CInkMonitor() = default;

    // Mode "E" (ink out) or "L" (ink low). TRUE when the program was started and the ink's
    // "Popup" state was advanced; FALSE (with a trace line) for every refusal and failure.
    BOOL InkMonitorExec(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                        LPCWSTR mode, int inkNumber);
    // Whether the ink's state under the context's printer key allows a pop-up of the mode.
    BOOL CheckPopup(LPCWSTR driverName, LPCWSTR printerName, LPCWSTR mode, int inkNumber) const;

    int GetInkNumber() const { return m_nInkNumber; }

private:
    int m_nInkNumber{0};
};
