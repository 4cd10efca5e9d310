// The shared window table: a named mapping of fixed records, one per printer name, through
// which the status window, the preferences dialog and the tray program of a printer find the
// one already running in any process of the user. Every other process writes into it too, so
// nothing read from it is trusted: each walk stops at the last record.
#pragma once

#include <cstddef>

#include "win/types.h"

constexpr WCHAR MAP_FILE_DEFAULT_NAME[] = u"IkwV5MapFile_Ink";
constexpr int MAP_PRINTER_RECORD_COUNT = 500;
constexpr int MAP_PRINTER_NAME_CHARS = 520; // 519 characters and the NUL
// The first character of the record after the last used one.
constexpr WCHAR MAP_PRINTER_END_MARK = 0x00FF;

// Window kinds, each with its slot (kind 2 shares the status window's).
constexpr int MAP_KIND_PREFERENCES = 0;
constexpr int MAP_KIND_STATUS = 1;
constexpr int MAP_KIND_STATUS_SHARED = 2;
constexpr int MAP_KIND_TRAY = 3;

// Results of MultiExecuteCheck and CheckMapPrinter.
constexpr int MAP_CHECK_REGISTERED = 0;
constexpr int MAP_CHECK_RUNNING = 1;
constexpr int MAP_CHECK_ERROR = 2;

#pragma pack(push, 2)
// One record as every process lays it out; window handles are 32-bit layer ids.
struct MapPrinterRecord {
    WCHAR szName[MAP_PRINTER_NAME_CHARS]; // first character 0: free; MAP_PRINTER_END_MARK: end
    WCHAR wZero;
    DWORD dwStatusWindow; // kinds 1 and 2
    DWORD dwPreferences;  // kind 0
    DWORD dwTrayProgram;  // kind 3
};
#pragma pack(pop)

static_assert(sizeof(MapPrinterRecord) == 1054);
static_assert(offsetof(MapPrinterRecord, wZero) == 1040);
static_assert(offsetof(MapPrinterRecord, dwStatusWindow) == 1042);
static_assert(offsetof(MapPrinterRecord, dwPreferences) == 1046);
static_assert(offsetof(MapPrinterRecord, dwTrayProgram) == 1050);

constexpr DWORD MAP_FILE_SIZE = sizeof(MapPrinterRecord) * MAP_PRINTER_RECORD_COUNT;
static_assert(MAP_FILE_SIZE == 527000);

// Registers `hOwnWindow` for the printer (the port name stands in when the printer name is
// empty) under the table's lock. 0: registered, or no table could be made (then *phMapFile is
// NULL), also for a name the table cannot hold (empty, or starting with the end mark); 1: a
// live window of the kind is registered and is returned in *phRunning; 2: error (NULL out
// pointers, a bad kind, no view, a name of 520 characters or more, a full table), with
// *phMapFile NULL. The caller keeps the mapping handle open while its window runs and closes
// it after ReleaseMapPrinter.
int MultiExecuteCheck(LPCWSTR printerName, LPCWSTR portName, int kind, HWND hOwnWindow, HWND* phRunning,
                      HANDLE* phMapFile);
// Empties the kind's slot for the printer (or port) under the table's lock, freeing the
// record when its other slots are empty too. The handle stays open.
void ReleaseMapPrinter(HANDLE hMapFile, LPCWSTR printerName, LPCWSTR portName, int kind);

// The table operations behind them, for a caller that holds the lock. CheckMapPrinter closes
// the mapping handle when it answers 2.
int CheckMapPrinter(HANDLE hMapFile, LPCWSTR name, int kind, HWND hOwnWindow, HWND* phRunning);
void ClearMapPrinter(HANDLE hMapFile, LPCWSTR name, int kind);
// The same on records in memory (`count` of them, at most MAP_PRINTER_RECORD_COUNT are
// looked at). CheckMapRecords answers 2 for a full table and closes nothing.
int CheckMapRecords(MapPrinterRecord* records, std::size_t count, LPCWSTR name, int kind, HWND hOwnWindow,
                    HWND* phRunning);
void ClearMapRecords(MapPrinterRecord* records, std::size_t count, LPCWSTR name, int kind);

// Creates the named mapping (its first record holds the end mark when this call made it) or
// opens the existing one; NULL on failure.
HANDLE CreateMapFile(LPCWSTR mapName);
// The driver's "MapFileName", else MAP_FILE_DEFAULT_NAME: the length, 0 when it does not fit.
int GetMapFileName(LPCWSTR printerName, LPWSTR out, DWORD size);
// "MapFileName" of the printer's driver key, asked through the driver's setup data; FALSE
// (output emptied) when the printer cannot be opened, or the value is empty or does not fit.
BOOL GetDriverMapFileName(LPCWSTR printerName, LPWSTR out, DWORD size);
