// The print spooler: printers, drivers and jobs of the machine, answered with the
// size-then-data protocol (FALSE, ERROR_INSUFFICIENT_BUFFER and the needed size; the strings
// packed into the caller's buffer after the records).
#pragma once

#include "win/devmode.h"
#include "win/error.h"
#include "win/types.h"

#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_INVALID_ENVIRONMENT
#define ERROR_INVALID_ENVIRONMENT 1805L
#endif
#ifndef IDOK
// Guarded because other headers may define the same dialog results, and redefining a macro with
// different text is an error.
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

using ACCESS_MASK = DWORD;
using PSECURITY_DESCRIPTOR = void*;

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
// 0xC is PRINTER_ACCESS_ADMINISTER plus PRINTER_ACCESS_USE (4 + 8), and 0xF0000 is the standard
// rights. The two SERVER_ACCESS bits are not included.
#define PRINTER_ALL_ACCESS 0x000F000C
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
// Shares bit 4 with PRINTER_ENUM_CONNECTIONS, so the two cannot be told apart in a flags value.
#define PRINTER_ENUM_FAVORITE 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040
#define PRINTER_ENUM_ICON8 0x00800000

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_BUSY 0x00000200
#define PRINTER_STATUS_PRINTING 0x00000400

// These are command numbers for SetPrinterW, not bits: combining PAUSE and RESUME by OR gives 3,
// which is PURGE.
#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4

// Numbers for SetJobW, passed one at a time. They overlap the PRINTER_CONTROL numbers with other
// meanings: 3 cancels one job here but purges the whole queue there.
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

// Bits for the Status of a job, which differ from the printer's own: 0x10 is printing here but
// paper out in PRINTER_STATUS, and offline is 0x20 here but 0x80 there. Never test one set against
// the other's field.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800

// Mode bits for DocumentPropertiesW. DM_IN_BUFFER | DM_OUT_BUFFER is 8 + 2 = 10, which merges the
// input into the output without a dialog; adding DM_IN_PROMPT makes 14 and shows one.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_OUT_DEFAULT DM_UPDATE
#define DM_OUT_BUFFER DM_COPY
#define DM_IN_PROMPT DM_PROMPT
#define DM_IN_BUFFER DM_MODIFY

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    DEVMODEW* pDevMode;
    // Takes the PRINTER_ACCESS or SERVER_ACCESS rights that the opened handle is to have. Ask for
    // administer rights only when the handle will change the printer.
    ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
using PPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;

// In this and the other records that the query calls fill, the pointers lead into the same
// caller's buffer. Copying a record copies only the pointers, so the buffer must outlive each
// copy, and a buffer of just sizeof(record) leaves no room for the strings.
struct PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
};
struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    DEVMODEW* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    // win/security.h declares the same void* alias. The repeat is legal only while both name the
    // same type, so change them together.
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    // Minutes after midnight GMT, as is UntilTime: 08:30 is 8 * 60 + 30 = 510.
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
// The printer name comes first here and the server name second, the reverse of PRINTER_INFO_2W, so
// a buffer read as the wrong level swaps them without any error.
struct PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
};
struct PRINTER_INFO_5W {
    LPWSTR pPrinterName;
    LPWSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};
// Level 8: the printer's global default device mode; level 9: the user's own.
struct PRINTER_INFO_8W {
    DEVMODEW* pDevMode;
};
// Laid out exactly like PRINTER_INFO_8W. Only the Level number passed with it says whether the
// printer's default or the user's own mode is meant.
struct PRINTER_INFO_9W {
    DEVMODEW* pDevMode;
};
using PPRINTER_INFO_1W = PRINTER_INFO_1W*;
using PPRINTER_INFO_2W = PRINTER_INFO_2W*;
using LPPRINTER_INFO_2W = PRINTER_INFO_2W*;
using PPRINTER_INFO_4W = PRINTER_INFO_4W*;
using PPRINTER_INFO_5W = PRINTER_INFO_5W*;
using PPRINTER_INFO_8W = PRINTER_INFO_8W*;
using PPRINTER_INFO_9W = PRINTER_INFO_9W*;

struct DRIVER_INFO_1W {
    LPWSTR pName;
};
struct DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
};
// The first six members repeat DRIVER_INFO_2W in the same order, but the record is longer. An
// array must be stepped with the type of the level that was asked for, or the second record is
// read from the middle of the first.
struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles; // NUL-separated, ending in two NULs
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};
using PDRIVER_INFO_1W = DRIVER_INFO_1W*;
using PDRIVER_INFO_2W = DRIVER_INFO_2W*;
using LPDRIVER_INFO_2W = DRIVER_INFO_2W*;
using PDRIVER_INFO_3W = DRIVER_INFO_3W*;
using LPDRIVER_INFO_3W = DRIVER_INFO_3W*;

struct JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    // Status as text, while the Status member holds the JOB_STATUS bits. On Windows the text may
    // be null, so check it before use and fall back to the bits.
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};
// Not an extension of JOB_INFO_1W: pNotifyName stands where level 1 has pDatatype, so the members
// from there on do not line up.
struct JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    DEVMODEW* pDevMode;
    LPWSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
};
using PJOB_INFO_1W = JOB_INFO_1W*;
using LPJOB_INFO_1W = JOB_INFO_1W*;
using PJOB_INFO_2W = JOB_INFO_2W*;
using LPJOB_INFO_2W = JOB_INFO_2W*;

// Each handle opened here is given back with ClosePrinter. The name parameter is not const, so a
// string literal cannot be passed to it directly in C++.
WINSPOOLAPI BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
WINSPOOLAPI BOOL ClosePrinter(HANDLE hPrinter);
// Usually called twice: with cbBuf 0 it fails and stores the size, say 600, in *pcbNeeded; the
// second call passes a buffer of 600 bytes. The printer's strings can grow in between, so a second
// ERROR_INSUFFICIENT_BUFFER means trying again with the new size.
WINSPOOLAPI BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// There is no size parameter, so Level alone says how pPrinter is read, and it must match the
// record passed. A control command goes with Level 0.
WINSPOOLAPI BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// *pcReturned counts records and *pcbNeeded counts bytes including the strings, so neither can be
// worked out from the other.
WINSPOOLAPI BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                               LPDWORD pcbNeeded, LPDWORD pcReturned);

// pEnvironment NULL: the machine's own, "Windows NT x86".
WINSPOOLAPI BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                   DWORD cbBuf, LPDWORD pcbNeeded);
// The buffer receives the directory path itself as text, not a record holding a pointer to it.
WINSPOOLAPI BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                            LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
WINSPOOLAPI BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                     DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

// The printer data calls return the error code (ERROR_MORE_DATA with the size when too small).
WINSPOOLAPI DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                                  DWORD nSize, LPDWORD pcbNeeded);
WINSPOOLAPI DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                    LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
// Returns an error code where 0 is success, so testing it like the BOOL calls around it would take
// success for failure.
WINSPOOLAPI DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);

// FirstJob is a zero-based position in the queue, not a job id, and NoJobs is the most to return:
// 10 and 5 ask for positions 10 to 14.
WINSPOOLAPI BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                           DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
WINSPOOLAPI BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                         LPDWORD pcbNeeded);
// To send only a JOB_CONTROL command, pass Level 0 and a null pJob. With another level, pJob must
// be the JOB_INFO record of that level.
WINSPOOLAPI BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

// fMode 0: the size of the driver's device mode. Otherwise IDOK, IDCANCEL (a prompt the user
// cancelled) or a negative value on failure.
WINSPOOLAPI LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                     PDEVMODEW pDevModeInput, DWORD fMode);
