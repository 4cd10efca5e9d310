// The C interface of the monitoring library IKWMON01.DLL: 23 plain exports with the C calling
// convention, found by name (GetProcAddress, dlsym) or by their fixed ordinals. All text is
// UTF-16 (WCHAR) unless the name ends in "A". Outside programs load the library by name and
// call the exports through the pointer types below; the library defines the functions.
#pragma once

#include "win/types.h"
#include "windows/GenuineCheckDetail.h"

// C linkage keeps the names unmangled, so a lookup by name finds them exactly as written here. It
// also rules out overloads, which is why variants need names of their own, such as the A and W
// forms.
#define IKWMONAPI extern "C" IKW_API

// The monitoring road: start, channel, model check, polling interval, status, end.
IKWMONAPI int PrMonitoringStart(HWND hMonWnd, LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName,
                                LPCWSTR ModelID, LPCWSTR DatFileName, LPCWSTR ResourceName,
                                const void* pJobData);
IKWMONAPI int PrGetChannel(DWORD* pdwStatusChannelNo);
IKWMONAPI int PrCheckModelID();
IKWMONAPI int PrGetTimerValue(DWORD dwStatusChannelNo, int* pbNetwork);
IKWMONAPI int PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
                          int* pnRealStatusNo, int* pnSimpleStatusNo);
IKWMONAPI int PrMonitoringEnd();

// The exports that stand alone.
IKWMONAPI int PrCheckGenuineCartridgeA(LPCSTR lpFriendlyName, int* lpResult, GenuineCheckDetail* lpDetail,
                                       unsigned* lpDetailSize);
// Hands the name to the check as it is, while the A form widens it first and returns
// kNoPrinterName if that fails. lpResult needs room for two ints; when the call returns 0, a first
// value of 0 means that all cartridges are the maker's. To learn the record's size, pass a null
// lpDetail with *lpDetailSize 0: the answer is kBufferSize and the size is filled in, as
// CheckCartridgesQuietly uses it.
IKWMONAPI int PrCheckGenuineCartridgeW(LPCWSTR lpFriendlyName, int* lpResult, GenuineCheckDetail* lpDetail,
                                       unsigned* lpDetailSize);
IKWMONAPI int PrDisplaySpoolJob(LPCWSTR PrinterName, HWND hOwner);
IKWMONAPI int PrDocumentProperties(LPCWSTR PrinterName);
IKWMONAPI int PrEntryIconDlg(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID);
IKWMONAPI int PrGetGoNorvaUrl(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                              int nCategory, LPCWSTR Additional, int* pnSize, LPWSTR pszUrl);
// Reads on the caller's thread. A null or empty name is passed on as null, and a name that cannot
// be widened returns kNoMemory without reading. The buffer left in *ppStatus belongs to the caller
// until PrReleasePrinterStatus.
IKWMONAPI int PrGetPrinterStatus(LPCSTR printerName, char** ppStatus);
// Blocks without a time limit until its thread has finished, as that thread works on a record on
// this call's stack. pLogo may be null; otherwise it receives 2 for all genuine, 1 for one that is
// not, 0 for not checked, whatever the status read returned. If the thread cannot be started, the
// result is kNoThread and pLogo is left unwritten.
IKWMONAPI int PrGetPrinterStatus2(LPCWSTR printerName, char** ppStatus, char* pLogo);
IKWMONAPI int PrIconInstall(LPCWSTR PrinterOption, LPCWSTR DriverName, LPCWSTR ModelID);
IKWMONAPI int PrOrdiSameDrvs(LPCWSTR DriverName, LPCWSTR ModelID, LPCWSTR Mode);
IKWMONAPI int PrOrdivaPopUp(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                            LPCWSTR Mode, LPCWSTR InkRemain, LPCWSTR NotifyCode, LPCWSTR InkCode);
IKWMONAPI int PrPackagePopUp(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                             LPCWSTR InkNumber, LPCWSTR InkStatus);
// Frees with GlobalFree, so it takes only buffers from the two status exports, each once. Null is
// ignored, and a failure is only traced because there is no return value.
IKWMONAPI void PrReleasePrinterStatus(void* pStatus);
IKWMONAPI int PrReleaseRegistry(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID);
IKWMONAPI int PrSetRegDefaultValue(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                                   LPCWSTR DatFileName);
IKWMONAPI int PrStartPreference(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                                LPCWSTR DatFileName, LPCWSTR ResourceName);
// Takes the size of the job data beside the pointer, which PrMonitoringStart does not.
IKWMONAPI int PrStartView(int ViewType, LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName,
                          LPCWSTR ModelID, LPCWSTR DatFileName, LPCWSTR ResourceName, const void* pJobData,
                          DWORD dwJobDataSize);

// Pointer types for callers that bind the exports at run time.
using PFN_PrMonitoringStart = decltype(&PrMonitoringStart);
using PFN_PrGetChannel = decltype(&PrGetChannel);
using PFN_PrCheckModelID = decltype(&PrCheckModelID);
using PFN_PrGetTimerValue = decltype(&PrGetTimerValue);
using PFN_PrGetStatus = decltype(&PrGetStatus);
using PFN_PrMonitoringEnd = decltype(&PrMonitoringEnd);
using PFN_PrStartView = decltype(&PrStartView);
using PFN_PrOrdivaPopUp = decltype(&PrOrdivaPopUp);

// The export table with its fixed ordinals (X(ordinal, name) per export, in ordinal order).
#define IKWMON_EXPORTS(X)                                                                                    \
    X(1, PrCheckGenuineCartridgeA)                                                                           \
    X(2, PrCheckGenuineCartridgeW)                                                                           \
    X(3, PrCheckModelID)                                                                                     \
    X(4, PrDisplaySpoolJob)                                                                                  \
    X(5, PrDocumentProperties)                                                                               \
    X(6, PrEntryIconDlg)                                                                                     \
    X(7, PrGetChannel)                                                                                       \
    X(8, PrGetGoNorvaUrl)                                                                                    \
    X(9, PrGetPrinterStatus)                                                                                 \
    X(10, PrGetPrinterStatus2)                                                                               \
    X(11, PrGetStatus)                                                                                       \
    X(12, PrGetTimerValue)                                                                                   \
    X(13, PrIconInstall)                                                                                     \
    X(14, PrMonitoringEnd)                                                                                   \
    X(15, PrMonitoringStart)                                                                                 \
    X(16, PrOrdiSameDrvs)                                                                                    \
    X(17, PrOrdivaPopUp)                                                                                     \
    X(18, PrPackagePopUp)                                                                                    \
    X(19, PrReleasePrinterStatus)                                                                            \
    X(20, PrReleaseRegistry)                                                                                 \
    X(21, PrSetRegDefaultValue)                                                                              \
    X(22, PrStartPreference)                                                                                 \
    X(23, PrStartView)

// One row of the table below, which a caller can read without linking to the library, unlike
// IkwOrdinalTable.
struct IkwMonExport {
    WORD wOrdinal;
    // A plain char string, as GetProcAddress and dlsym expect, with static lifetime because it
    // comes from a literal.
    const char* pszName;
};
// Turns X(3, PrCheckModelID) into {3, "PrCheckModelID"}, so the string always matches the listed
// name. A new export reaches this table and IkwOrdinalTable only through its row in
// IKWMON_EXPORTS.
#define IKWMON_EXPORT_ROW(ordinal, name) {ordinal, #name},
// Has no closing null row, so loops must use the array's bounds. The index is one less than the
// ordinal: row 0 holds ordinal 1 and row 22 holds 23.
inline constexpr IkwMonExport g_IkwMonExports[] = {IKWMON_EXPORTS(IKWMON_EXPORT_ROW)};
#undef IKWMON_EXPORT_ROW
