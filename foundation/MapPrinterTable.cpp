/*
 * Keeps a table of window handles by printer name in named shared memory, so that a second window
 * for the same printer and purpose can find the first. MultiExecuteCheck finds the mapping's name,
 * takes the lock, opens or creates the mapping and lets CheckMapPrinter map and search it. The
 * caller keeps the returned handle and passes it to ReleaseMapPrinter, which empties the slot
 * under a lock of the same kind. Records run up to an end mark, and emptied ones before it are
 * used again.
 */
#include "foundation/MapPrinterTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/CDatReader.h"
#include "foundation/CMapFileLock.h"
#include "foundation/HelperLog.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/synch.h"
#include "win/window.h"

namespace {

constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";

// Where each kind's window handle lies in a record.
constexpr std::array<std::size_t, 4> kSlotOffset{
    offsetof(MapPrinterRecord, dwPreferences),
    offsetof(MapPrinterRecord, dwStatusWindow),
    offsetof(MapPrinterRecord, dwStatusWindow),
    offsetof(MapPrinterRecord, dwTrayProgram),
};

// Accepts 0 to 3. Kinds 1 and 2 share the dwStatusWindow slot, so a window of either kind counts
// as running for the other.
bool IsKind(int kind) {
    return kind >= 0 && static_cast<std::size_t>(kind) < kSlotOffset.size();
}

// The slots are 2-byte aligned inside the packed record: copied, never referenced.
DWORD ReadSlot(const MapPrinterRecord& record, std::size_t offset) {
    DWORD value = 0;
    std::memcpy(&value, reinterpret_cast<const BYTE*>(&record) + offset, sizeof value);
    return value;
}

void WriteSlot(MapPrinterRecord& record, std::size_t offset, DWORD value) {
    std::memcpy(reinterpret_cast<BYTE*>(&record) + offset, &value, sizeof value);
}

HWND WindowOf(DWORD slot) {
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(slot));
}

// A slot holds 32 bits. Windows uses only the low 32 bits of a window handle, also in 64-bit
// programs, so the cast loses nothing.
DWORD SlotOf(HWND window) {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
}

// The stored name up to its NUL, never beyond the name field.
std::u16string_view RecordName(const MapPrinterRecord& record) {
    // The table is shared memory, so a NUL inside the field is not taken for granted: the length
    // stops at MAP_PRINTER_NAME_CHARS.
    std::size_t length = 0;
    while (length < MAP_PRINTER_NAME_CHARS && record.szName[length] != 0) {
        ++length;
    }
    return {record.szName, length};
}

// A name that would read back as a free record or as the end mark cannot be stored.
bool IsStorableName(std::u16string_view name) {
    return !name.empty() && name.front() != MAP_PRINTER_END_MARK;
}

// The caller must have checked the length: the copy writes the whole name without looking at the
// field's size. Filling the field first removes the tail of a longer name left in a freed record
// and supplies the terminator.
void TakeRecord(MapPrinterRecord& record, std::u16string_view name) {
    std::fill(std::begin(record.szName), std::end(record.szName), u'\0');
    name.copy(record.szName, name.size());
    record.wZero = 0;
    record.dwStatusWindow = 0;
    record.dwPreferences = 0;
    record.dwTrayProgram = 0;
}

std::u16string_view NameOf(LPCWSTR printerName, LPCWSTR portName) {
    const std::u16string_view printer = ikw::WideView(printerName);
    return printer.empty() ? ikw::WideView(portName) : printer;
}

MapPrinterRecord* MapRecords(HANDLE hMapFile) {
    return static_cast<MapPrinterRecord*>(MapViewOfFile(hMapFile, FILE_MAP_ALL_ACCESS, 0, 0, MAP_FILE_SIZE));
}

} // namespace

int CheckMapRecords(MapPrinterRecord* records, std::size_t count, LPCWSTR name, int kind, HWND hOwnWindow,
                    HWND* phRunning) {
    if (phRunning != nullptr) {
        *phRunning = nullptr;
    }
    const std::u16string_view wanted = ikw::WideView(name);
    // The longest name accepted has MAP_PRINTER_NAME_CHARS - 1 characters, which leaves room for
    // its NUL.
    if (records == nullptr || phRunning == nullptr || !IsKind(kind) ||
        wanted.size() >= MAP_PRINTER_NAME_CHARS) {
        WriteHelperLog(u"exit : CheckMapPrinter(2)");
        return MAP_CHECK_ERROR;
    }
    if (!IsStorableName(wanted)) {
        WriteHelperLog(u"exit : CheckMapPrinter(0) : name not stored");
        return MAP_CHECK_REGISTERED;
    }
    const std::size_t slot = kSlotOffset[static_cast<std::size_t>(kind)];
    const std::size_t limit = std::min<std::size_t>(count, MAP_PRINTER_RECORD_COUNT);
    // Other processes write the table: without an end mark it ends at the last record.
    std::size_t end = limit;
    // Only remembered during the walk: the wanted name may still follow a free record, and taking
    // that record at once would enter the name twice. The value `limit` means that none was met.
    std::size_t firstFree = limit;
    for (std::size_t i = 0; i < limit; ++i) {
        MapPrinterRecord& record = records[i];
        if (record.szName[0] == MAP_PRINTER_END_MARK) {
            end = i;
            break;
        }
        if (record.szName[0] == 0) {
            firstFree = std::min(firstFree, i);
            continue;
        }
        if (!ikw::EqualNoCase(RecordName(record), wanted)) {
            continue;
        }
        const DWORD held = ReadSlot(record, slot);
        // A handle whose window no longer exists, say because its program ended without releasing
        // it, does not block the slot: the new window takes it over below.
        if (held != 0 && IsWindow(WindowOf(held))) {
            *phRunning = WindowOf(held);
            WriteHelperLog(u"exit : CheckMapPrinter(1)");
            return MAP_CHECK_RUNNING;
        }
        WriteSlot(record, slot, SlotOf(hOwnWindow));
        WriteHelperLog(held == 0 ? u"exit : CheckMapPrinter(0)[1]" : u"exit : CheckMapPrinter(0)[2]");
        return MAP_CHECK_REGISTERED;
    }
    std::size_t taken = firstFree;
    // No free record was met. With a limit of 4 and the mark in record 2, the name goes into
    // record 2 and the mark moves to record 3. With the mark already in record 3 the table is
    // full, since the last record can only carry the mark.
    if (taken == limit) {
        // The end-mark record takes the name when a record follows it to carry the mark.
        if (end + 1 >= limit) {
            WriteHelperLog(u"exit : CheckMapPrinter(2) : table full");
            return MAP_CHECK_ERROR;
        }
        taken = end;
        // The new mark is set before TakeRecord overwrites the old one; otherwise the walk would
        // run on into whatever follows.
        records[end + 1].szName[0] = MAP_PRINTER_END_MARK;
    }
    TakeRecord(records[taken], wanted);
    WriteSlot(records[taken], slot, SlotOf(hOwnWindow));
    WriteHelperLog(u"exit : CheckMapPrinter(0)[3]");
    return MAP_CHECK_REGISTERED;
}

// Empties the slot whatever handle it holds, so this is for the window that was registered there,
// with the same name and kind.
void ClearMapRecords(MapPrinterRecord* records, std::size_t count, LPCWSTR name, int kind) {
    const std::u16string_view wanted = ikw::WideView(name);
    if (records == nullptr || !IsKind(kind) || wanted.empty()) {
        return;
    }
    const std::size_t slot = kSlotOffset[static_cast<std::size_t>(kind)];
    const std::size_t limit = std::min<std::size_t>(count, MAP_PRINTER_RECORD_COUNT);
    for (std::size_t i = 0; i < limit; ++i) {
        MapPrinterRecord& record = records[i];
        if (record.szName[0] == MAP_PRINTER_END_MARK) {
            return;
        }
        if (record.szName[0] == 0 || !ikw::EqualNoCase(RecordName(record), wanted)) {
            continue;
        }
        // Collects the handles of the other slots. The record is freed only when they are all 0:
        // if the preferences window goes while the tray program is still entered, the name must
        // stay for it.
        DWORD others = 0;
        for (const std::size_t offset :
             {offsetof(MapPrinterRecord, dwStatusWindow), offsetof(MapPrinterRecord, dwPreferences),
              offsetof(MapPrinterRecord, dwTrayProgram)}) {
            if (offset != slot) {
                others |= ReadSlot(record, offset);
            }
        }
        if (others == 0) {
            record.szName[0] = 0; // free; the rest of the old name stays
        }
        WriteSlot(record, slot, 0);
        return;
    }
}

// On MAP_CHECK_ERROR the mapping handle has been closed here and must not be used again. After the
// other results it stays open and belongs to the caller, although the view is unmapped.
int CheckMapPrinter(HANDLE hMapFile, LPCWSTR name, int kind, HWND hOwnWindow, HWND* phRunning) {
    WriteHelperLog(u"enter : CheckMapPrinter");
    if (phRunning != nullptr) {
        *phRunning = nullptr;
    }
    MapPrinterRecord* records = MapRecords(hMapFile);
    if (records == nullptr) {
        WriteHelperLogInt(u"exit : CheckMapPrinter(2) : MapViewOfFile", static_cast<int>(GetLastError()));
        CloseHandle(hMapFile);
        return MAP_CHECK_ERROR;
    }
    const int result = CheckMapRecords(records, MAP_PRINTER_RECORD_COUNT, name, kind, hOwnWindow, phRunning);
    UnmapViewOfFile(records);
    if (result == MAP_CHECK_ERROR) {
        CloseHandle(hMapFile);
    }
    return result;
}

// Never closes the handle, whether or not the mapping succeeds; that is left to the caller.
void ClearMapPrinter(HANDLE hMapFile, LPCWSTR name, int kind) {
    MapPrinterRecord* records = MapRecords(hMapFile);
    if (records == nullptr) {
        WriteHelperLogInt(u"ClearMapPrinter : error : MapViewOfFile", static_cast<int>(GetLastError()));
        return;
    }
    ClearMapRecords(records, MAP_PRINTER_RECORD_COUNT, name, kind);
    UnmapViewOfFile(records);
}

HANDLE CreateMapFile(LPCWSTR mapName) {
    if (mapName == nullptr || mapName[0] == 0) {
        return nullptr;
    }
    // Backed by the paging file, not by a file on disk: the table lasts only while some process
    // holds the mapping open.
    HANDLE hMapFile =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MAP_FILE_SIZE, mapName);
    if (hMapFile == nullptr) {
        WriteHelperLogInt(u"CreateMapFile : error : CreateFileMapping", static_cast<int>(GetLastError()));
        return nullptr;
    }
    // Must directly follow the creation, before another call changes the last error. A new mapping
    // is filled with zeros, which would read as free records throughout, so record 0 gets the end
    // mark. In an existing table that mark would cut off the entries of other windows.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        auto* first = static_cast<MapPrinterRecord*>(
            MapViewOfFile(hMapFile, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(MapPrinterRecord)));
        if (first != nullptr) {
            first->szName[0] = MAP_PRINTER_END_MARK;
            UnmapViewOfFile(first);
        }
    }
    return hMapFile;
}

BOOL GetDriverMapFileName(LPCWSTR printerName, LPWSTR out, DWORD size) {
    if (out != nullptr && size > 0) {
        out[0] = 0;
    }
    std::u16string driver;
    if (out == nullptr || !CDatReader::GetDriverName(printerName, driver)) {
        return FALSE;
    }
    const std::u16string key = std::u16string(kDriverKeyRoot) + driver;
    const std::u16string value = CDatReader().GetPrivateRegString(printerName, key.c_str(), u"MapFileName");
    // A value that does not fit with its NUL is refused, not shortened: a shortened name would
    // mean a different mapping.
    if (value.empty() || value.size() >= size) {
        return FALSE;
    }
    value.copy(out, value.size());
    out[value.size()] = 0;
    return TRUE;
}

// Printers whose driver sets no usable name share the table with the default name. The result is
// the length without the NUL, or 0 when the default does not fit either.
int GetMapFileName(LPCWSTR printerName, LPWSTR out, DWORD size) {
    if (GetDriverMapFileName(printerName, out, size)) {
        return static_cast<int>(std::char_traits<char16_t>::length(out));
    }
    const std::u16string_view fallback = MAP_FILE_DEFAULT_NAME;
    if (out == nullptr || fallback.size() >= size) {
        return 0;
    }
    fallback.copy(out, fallback.size());
    out[fallback.size()] = 0;
    return static_cast<int>(fallback.size());
}

// MAP_CHECK_REGISTERED can come with a null mapping handle, when the name cannot be stored or the
// table cannot be created. The window then runs without an entry, and ReleaseMapPrinter returns at
// once for that handle.
int MultiExecuteCheck(LPCWSTR printerName, LPCWSTR portName, int kind, HWND hOwnWindow, HWND* phRunning,
                      HANDLE* phMapFile) {
    WriteHelperLog(u"enter : MultiExecuteCheck");
    if (phRunning == nullptr || phMapFile == nullptr || !IsKind(kind)) {
        WriteHelperLog(u"exit  : MultiExecuteCheck : error : argument");
        return MAP_CHECK_ERROR;
    }
    *phRunning = nullptr;
    *phMapFile = nullptr;
    const std::u16string name(NameOf(printerName, portName));
    if (!IsStorableName(name)) {
        // Lets the window run as if there were no table.
        WriteHelperLog(u"exit  : MultiExecuteCheck : name not stored");
        return MAP_CHECK_REGISTERED;
    }
    WCHAR mapName[MAX_PATH] = {};
    if (GetMapFileName(name.c_str(), mapName, MAX_PATH) == 0) {
        WriteHelperLog(u"exit  : MultiExecuteCheck : error : no mapping name");
        return MAP_CHECK_ERROR;
    }
    // Taken before the mapping is created and kept until the return, so that creating, marking and
    // searching count as one step. Otherwise two windows starting together could both find no
    // entry and both register.
    const CMapFileLock lock(mapName);
    HANDLE hMapFile = CreateMapFile(mapName);
    if (hMapFile == nullptr) {
        WriteHelperLog(u"exit  : MultiExecuteCheck : no table");
        return MAP_CHECK_REGISTERED;
    }
    const int result = CheckMapPrinter(hMapFile, name.c_str(), kind, hOwnWindow, phRunning);
    *phMapFile = result == MAP_CHECK_ERROR ? nullptr : hMapFile;
    WriteHelperLog(u"exit  : MultiExecuteCheck");
    return result;
}

// Needs the printer name, port name and kind given to MultiExecuteCheck, because the record and
// the lock's name are worked out from them again. The mapping handle stays open.
void ReleaseMapPrinter(HANDLE hMapFile, LPCWSTR printerName, LPCWSTR portName, int kind) {
    const std::u16string name(NameOf(printerName, portName));
    if (hMapFile == nullptr || !IsStorableName(name)) {
        return;
    }
    WCHAR mapName[MAX_PATH] = {};
    if (GetMapFileName(name.c_str(), mapName, MAX_PATH) == 0) {
        return;
    }
    const CMapFileLock lock(mapName);
    ClearMapPrinter(hMapFile, name.c_str(), kind);
}
