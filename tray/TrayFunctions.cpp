/*
 * Registers a window in a named shared memory table, works out the path of a language resource
 * library and draws the shell's stock shield icon. SethWindow gets the table's name and hands it
 * to SethWindowSub, which walks the records until one matches the printer or port and writes the
 * window's handle value into the field chosen by kind. GetResDllPath builds its path from the
 * driver's profile and install folder. The routines keep no state of their own between calls.
 */
#include "tray/TrayFunctions.h"

#include <algorithm>
#include <string>

#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "foundation/LanguageChoice.h"
#include "foundation/MapPrinterTable.h"
#include "ikw/text.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/string.h"
#include "win/synch.h"

int SethWindow(LPCWSTR printerName, LPCWSTR portName, HWND hwnd, int kind) {
    WriteHelperLog(u"enter : SethWindow");
    const LPCWSTR name = (printerName != nullptr && printerName[0] != 0) ? printerName : portName;
    WCHAR table[MAX_PATH] = {};
    int result = -1;
    if (GetMapFileName(name, table, MAX_PATH) > 0) {
        result = SethWindowSub(printerName, portName, hwnd, kind, table);
    }
    WriteHelperLogInt(u"exit : SethWindow", result);
    return result;
}

int SethWindowSub(LPCWSTR printerName, LPCWSTR portName, HWND hwnd, int kind, LPCWSTR tableName) {
    const LPCWSTR name = (printerName != nullptr && printerName[0] != 0) ? printerName : portName;
    if (name == nullptr || tableName == nullptr) {
        return -1;
    }
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, tableName);
    if (mapping == nullptr) {
        return -1;
    }
    // Stays 1 when every record is passed without a match or an end mark.
    int result = 1;
    for (int i = 0; i < MAP_PRINTER_RECORD_COUNT; ++i) {
        // A view's offset must be a multiple of the system's allocation granularity, which a
        // record's start need not be. So each pass maps from offset 0 and makes the view one
        // record longer: i = 2 maps three records and uses view[2].
        const SIZE_T bytes = sizeof(MapPrinterRecord) * static_cast<SIZE_T>(i + 1);
        auto* view = static_cast<MapPrinterRecord*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
        if (view == nullptr) {
            result = -1;
            break;
        }
        MapPrinterRecord& record = view[i];
        bool done = false;
        // The end mark is tested before the name is read, so the search stops here and later
        // records are not looked at.
        if (record.szName[0] == MAP_PRINTER_END_MARK) {
            result = -2;
            done = true;
        } else {
            WCHAR stored[MAP_PRINTER_NAME_CHARS];
            std::copy_n(record.szName, MAP_PRINTER_NAME_CHARS, stored);
            stored[MAP_PRINTER_NAME_CHARS - 1] = 0; // another process may leave it unterminated
            if (stored[0] != 0 && lstrcmpiW(stored, name) == 0) {
                const DWORD value = IkwHandleValue(hwnd);
                if (kind == MAP_KIND_PREFERENCES) {
                    record.dwPreferences = value;
                } else if (kind == MAP_KIND_STATUS || kind == MAP_KIND_STATUS_SHARED) {
                    record.dwStatusWindow = value;
                } else {
                    record.dwTrayProgram = value;
                }
                result = 0;
                done = true;
            }
        }
        // Both the match and the end mark leave through done rather than a direct break, so that
        // the view is unmapped first.
        UnmapViewOfFile(view);
        if (done) {
            break;
        }
    }
    CloseHandle(mapping);
    return result;
}

BOOL GetResDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    if (out == nullptr || size == 0) {
        return FALSE;
    }
    out[0] = 0;
    WCHAR profile[MAX_PATH] = {};
    if (!GetProfilePath(profile, MAX_PATH, driverName, modelId, printerName) || profile[0] == 0) {
        return FALSE;
    }
    WCHAR file[MAX_PATH] = {};
    // The size goes in as bytes, not characters, and 0 is the success result here, unlike the BOOL
    // helpers around it.
    DWORD bytes = sizeof(file);
    if (GetLanguageString(u"ResDll", file, &bytes, profile) != 0) {
        return FALSE;
    }
    WCHAR folder[MAX_PATH] = {};
    if (!GetInstallPath(folder, MAX_PATH, driverName, modelId, printerName)) {
        return FALSE;
    }
    // Nothing is put between the two parts, so the separator has to come from the folder or the
    // file value.
    const std::u16string path = std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(file));
    // One place is kept for the terminating zero: with size 260 a path of 259 characters fits and
    // one of 260 fails, leaving out empty.
    if (path.size() >= size) {
        return FALSE;
    }
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return TRUE;
}

int Nv_SHGetStockSmallIconInfo(HDC hdc, int x, int y, int width, int height) {
    using GetStockIconInfo = HRESULT (*)(SHSTOCKICONID, UINT, SHSTOCKICONINFO*);
    // The function is looked up at run time, so the program still starts on a Windows whose shell
    // lacks it. GetModuleHandleW adds no reference, so there is nothing to free.
    const HMODULE shell = GetModuleHandleW(u"Shell32.dll");
    const auto query = shell != nullptr
                           ? reinterpret_cast<GetStockIconInfo>(GetProcAddress(shell, "SHGetStockIconInfo"))
                           : nullptr;
    if (query == nullptr) {
        return -1;
    }
    SHSTOCKICONINFO info{};
    // The shell checks cbSize and fails the query when it is not set.
    info.cbSize = sizeof(info);
    const HRESULT result = query(SIID_SHIELD, SHGSI_ICON | SHGSI_SMALLICON, &info);
    if (result == S_OK && info.hIcon != nullptr) {
        DrawIconEx(hdc, x + 5, y + 5, info.hIcon, width - 4, height - 4, 0, nullptr, DI_NORMAL);
        // SHGSI_ICON hands over an icon that the caller owns, so it is destroyed after drawing.
        DestroyIcon(info.hIcon);
    }
    return static_cast<int>(result);
}
