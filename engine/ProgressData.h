// What the progress worker knows of the job it follows, as the status window shows it, and the
// vocabulary shared with the driver's progress agent: job information ids, commands,
// wait-reason bits and the messages to the notify window.
#pragma once

#include <cstddef>

#include "win/types.h"
#include "win/window.h"

// The window messages the progress worker posts to its notify window.
inline constexpr UINT WM_PROGRESSIF_STATUS = WM_USER + 30;
inline constexpr UINT WM_PROGRESSIF_WAIT = WM_USER + 31;
inline constexpr UINT WM_PROGRESSIF_NOTICE = WM_USER + 32;

// Job information ids of the progress agent.
enum : DWORD {
    NVM_JOBINFO_WINJOBID = 3,
    NVM_JOBINFO_HOSTINFO = 4,
    NVM_JOBINFO_PAPERID = 21,
    NVM_JOBINFO_INKSET = 22,
    NVM_JOBINFO_DOCUMENT = 23,
    NVM_JOBINFO_PAPERSOURCE = 24,
    NVM_JOBINFO_MEDIATYPE = 25,
    NVM_JOBINFO_PAPERSIZE = 26,
    NVM_JOBINFO_JOBSTATUS = 101,
    NVM_JOBINFO_SHEETS = 102,
    NVM_JOBINFO_PROGRESS = 103,
    NVM_JOBINFO_REMAINTIME = 104,
    NVM_JOBINFO_COMMAND = 201,
    NVM_JOBINFO_DELREASON = 202,
    NVM_JOBINFO_WAITREASON = 203,
};

// Values of NVM_JOBINFO_COMMAND.
enum : DWORD {
    NVM_COMMAND_NONE = 0,
    NVM_COMMAND_PAUSE = 1,
    NVM_COMMAND_RESUME = 2,
    NVM_COMMAND_DELETE = 3,
    NVM_COMMAND_BKSAVE = 10,
    NVM_COMMAND_CONTIN_MSGON = 11,
    NVM_COMMAND_CONTIN_MSGOFF = 12,
    NVM_COMMAND_CLSAVE = 13,
    NVM_COMMAND_CLCONT_MSGON = 14,
    NVM_COMMAND_CLCONT_MSGOFF = 15,
};

// Wait-reason bits.
enum : DWORD {
    NVM_WAIT_VORNCHECK = 0x1,
    NVM_WAIT_DUPLEX = 0x2 | 0x4,
    NVM_WAIT_INKSET = 0x8,
    NVM_WAIT_BKINKSAVE = 0x20,
    NVM_WAIT_JOBNOTICE = 0x2000,
    NVM_WAIT_BIT31 = 0x80000000u,
};

// Job status flags the system looks at.
inline constexpr DWORD NVM_JOBSTATUS_BUSY = 0x8;
inline constexpr DWORD NVM_JOBSTATUS_PAUSED = 0x10;

inline constexpr int PROGRESS_TEXT_CHARS = 64;
inline constexpr int PROGRESS_HOSTINFO_BYTES = 34;

// The record is shared with the status window's copy and laid out byte for byte; the padding
// is the natural alignment of its 32-bit fields.
struct ProgressData {
    DWORD dwJobId;
    DWORD dwParam;
    WCHAR szDocument[PROGRESS_TEXT_CHARS];
    WORD wPaperSourceId;
    WORD wMediaTypeId;
    WORD wPaperSizeId;
    WCHAR szPaperSource[PROGRESS_TEXT_CHARS];
    WCHAR szMediaType[PROGRESS_TEXT_CHARS];
    WCHAR szPaperSize[PROGRESS_TEXT_CHARS];
    DWORD dwJobStatus;
    DWORD dwSheetsCurrent;
    DWORD dwSheetsTotal;
    DWORD dwProgressCurrent;
    DWORD dwProgressTotal;
    DWORD bRemainTimeValid;
    DWORD dwRemainTime;
    BYTE HostInfo[PROGRESS_HOSTINFO_BYTES]; // u8 length, u8 m1, 32 data bytes
    DWORD bHostInfoValid;
};

static_assert(offsetof(ProgressData, szDocument) == 8);
static_assert(offsetof(ProgressData, wPaperSourceId) == 136);
static_assert(offsetof(ProgressData, szPaperSource) == 142);
static_assert(offsetof(ProgressData, dwJobStatus) == 528);
static_assert(offsetof(ProgressData, dwRemainTime) == 552);
static_assert(offsetof(ProgressData, HostInfo) == 556);
static_assert(offsetof(ProgressData, bHostInfoValid) == 592);
static_assert(sizeof(ProgressData) == 596);

// The bytes from the host information through its valid flag (GetJobHostInfo).
inline constexpr std::size_t PROGRESS_HOSTINFO_SPAN = sizeof(ProgressData) - offsetof(ProgressData, HostInfo);
static_assert(PROGRESS_HOSTINFO_SPAN == 40);
