// Helpers of the monitoring exports (the exports themselves are declared in IkwMon01.h).
#pragma once

#include "win/types.h"

class MonitorBuffer;

// TRUE when the job request block asks to follow a job printed to a port file: its flag area
// holds the code 7 and it has a job id item (whose number, 0 when it has none, goes to *pJobId).
// FALSE for a block that does not pass the reader's checks.
BOOL IsPrintingPortFile(const void* pJobData, DWORD* pJobId);
// Hands the job to the progress agent with every wait reason cleared automatically; FALSE when
// the progress meter cannot be set up.
BOOL WaitForPrintingCompletion(LPCWSTR printerName, LPCWSTR portName, DWORD jobId);

// The state (-1, 0, 1) of the monitored printer's information in the context, stored again
// from the buffer's names when another export has put another printer there since.
int UseMonitoredPrinter(MonitorBuffer* pBuffer);
