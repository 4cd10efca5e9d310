// The shared window table in one process: registering, finding a live window, taking over a
// dead one's slot, releasing, the table's bounds and names it cannot hold, the driver's
// mapping name and the lock around the operations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MapPrinterTable.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/synch.h"
#include "win/window.h"

namespace {

HWND MakeWindow() {
    return CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

DWORD SlotValue(HWND window) {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
}

// A view of a table for reading what the operations left in it.
class TableView {
public:
    explicit TableView(LPCWSTR mapName = MAP_FILE_DEFAULT_NAME) {
        m_handle = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mapName);
        if (m_handle != nullptr) {
            m_records = static_cast<MapPrinterRecord*>(
                MapViewOfFile(m_handle, FILE_MAP_ALL_ACCESS, 0, 0, MAP_FILE_SIZE));
        }
    }
    ~TableView() {
        if (m_records != nullptr) {
            UnmapViewOfFile(m_records);
        }
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    bool IsOpen() const { return m_records != nullptr; }
    MapPrinterRecord& operator[](std::size_t i) const { return m_records[i]; }
    std::u16string Name(std::size_t i) const { return m_records[i].szName; }
    // The slots are copied out: they are not aligned for a reference.
    DWORD Status(std::size_t i) const { return m_records[i].dwStatusWindow; }
    DWORD Preferences(std::size_t i) const { return m_records[i].dwPreferences; }
    DWORD Tray(std::size_t i) const { return m_records[i].dwTrayProgram; }

private:
    HANDLE m_handle{nullptr};
    MapPrinterRecord* m_records{nullptr};
};

class WindowTable : public ::testing::Test {
protected:
    void TearDown() override {
        for (HANDLE h : m_handles) {
            CloseHandle(h);
        }
    }

    // Registers and keeps the mapping handle open for the rest of the test, as a window does.
    int Register(LPCWSTR printer, int kind, HWND own, HWND* running = nullptr, LPCWSTR port = u"USB001") {
        HWND found = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xBAD));
        HANDLE map = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xBAD));
        const int result = MultiExecuteCheck(printer, port, kind, own, &found, &map);
        if (map != nullptr) {
            m_handles.push_back(map);
        }
        if (running != nullptr) {
            *running = found;
        }
        m_lastMap = map;
        return result;
    }

    ikw::testing::TestRoot root;
    std::vector<HANDLE> m_handles;
    HANDLE m_lastMap{nullptr};
};

TEST_F(WindowTable, FirstRegistrationTakesRecordZeroAndMovesTheEndMark) {
    HWND status = MakeWindow();
    HWND running = nullptr;
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, status, &running), MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    ASSERT_NE(m_lastMap, nullptr);
    TableView table;
    ASSERT_TRUE(table.IsOpen());
    EXPECT_EQ(table.Name(0), u"Printer A");
    EXPECT_EQ(table.Status(0), SlotValue(status));
    EXPECT_EQ(table.Preferences(0), 0u);
    EXPECT_EQ(table.Tray(0), 0u);
    EXPECT_EQ(table[1].szName[0], MAP_PRINTER_END_MARK);

    // The preferences of the same printer share the record; kind 2 shares the status slot.
    HWND prefs = MakeWindow();
    EXPECT_EQ(Register(u"Printer A", MAP_KIND_PREFERENCES, prefs, &running), MAP_CHECK_REGISTERED);
    EXPECT_EQ(table.Preferences(0), SlotValue(prefs));
    EXPECT_EQ(table[1].szName[0], MAP_PRINTER_END_MARK);
    EXPECT_EQ(Register(u"Printer A", MAP_KIND_STATUS_SHARED, MakeWindow(), &running), MAP_CHECK_RUNNING);
    EXPECT_EQ(running, status);
    DestroyWindow(status);
    DestroyWindow(prefs);
}

TEST_F(WindowTable, ALiveWindowIsReturnedAndADeadOnesSlotIsTakenOver) {
    HWND first = MakeWindow();
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, first), MAP_CHECK_REGISTERED);
    HWND second = MakeWindow();
    HWND running = nullptr;
    // Names differing only in case are the same printer.
    EXPECT_EQ(Register(u"PRINTER a", MAP_KIND_STATUS, second, &running), MAP_CHECK_RUNNING);
    EXPECT_EQ(running, first);
    // The first window ends without releasing its slot.
    DestroyWindow(first);
    EXPECT_EQ(Register(u"printer A", MAP_KIND_STATUS, second, &running), MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    TableView table;
    EXPECT_EQ(table.Status(0), SlotValue(second));
    EXPECT_EQ(table[1].szName[0], MAP_PRINTER_END_MARK); // no second record for the name
    DestroyWindow(second);
}

TEST_F(WindowTable, TheTraysPlaceholderIsNoLiveWindow) {
    // The tray program registers -1 before its window exists.
    const HWND placeholder = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_TRAY, placeholder), MAP_CHECK_REGISTERED);
    TableView table;
    EXPECT_EQ(table.Tray(0), 0xFFFFFFFFu);
    HWND tray = MakeWindow();
    HWND running = nullptr;
    EXPECT_EQ(Register(u"Printer A", MAP_KIND_TRAY, tray, &running), MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    EXPECT_EQ(table.Tray(0), SlotValue(tray));
    DestroyWindow(tray);
}

TEST_F(WindowTable, ReleasingTheLastSlotFreesTheRecordForTheNextName) {
    HWND status = MakeWindow();
    HWND prefs = MakeWindow();
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, status), MAP_CHECK_REGISTERED);
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_PREFERENCES, prefs), MAP_CHECK_REGISTERED);
    ASSERT_EQ(Register(u"Printer B", MAP_KIND_STATUS, status), MAP_CHECK_REGISTERED);
    TableView table;
    // One slot left filled: the record stays.
    ReleaseMapPrinter(m_lastMap, u"printer a", u"USB001", MAP_KIND_STATUS);
    EXPECT_EQ(table.Name(0), u"Printer A");
    EXPECT_EQ(table.Status(0), 0u);
    EXPECT_EQ(table.Preferences(0), SlotValue(prefs));
    ReleaseMapPrinter(m_lastMap, u"Printer A", nullptr, MAP_KIND_PREFERENCES);
    EXPECT_EQ(table[0].szName[0], 0);
    EXPECT_EQ(table.Preferences(0), 0u);
    EXPECT_EQ(table.Name(1), u"Printer B");
    // The freed record is taken before the end-mark record.
    ASSERT_EQ(Register(u"Printer C", MAP_KIND_TRAY, status), MAP_CHECK_REGISTERED);
    EXPECT_EQ(table.Name(0), u"Printer C");
    EXPECT_EQ(table.Tray(0), SlotValue(status));
    EXPECT_EQ(table.Status(0), 0u);
    EXPECT_EQ(table[2].szName[0], MAP_PRINTER_END_MARK);
    DestroyWindow(status);
    DestroyWindow(prefs);
}

TEST_F(WindowTable, APrinterKnownOnlyByItsPortRegistersUnderThePort) {
    HWND status = MakeWindow();
    ASSERT_EQ(Register(u"", MAP_KIND_STATUS, status, nullptr, u"NET:10.0.0.7"), MAP_CHECK_REGISTERED);
    TableView table;
    EXPECT_EQ(table.Name(0), u"NET:10.0.0.7");
    HWND running = nullptr;
    EXPECT_EQ(Register(nullptr, MAP_KIND_STATUS, MakeWindow(), &running, u"net:10.0.0.7"), MAP_CHECK_RUNNING);
    EXPECT_EQ(running, status);
    DestroyWindow(status);
}

TEST_F(WindowTable, With499NamesTheNextNameIsRefused) {
    HWND own = MakeWindow();
    for (int i = 0; i < MAP_PRINTER_RECORD_COUNT - 1; ++i) {
        const std::u16string name = u"Printer " + ikw::FromUtf8(std::to_string(i));
        ASSERT_EQ(Register(name.c_str(), MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED) << i;
    }
    TableView table;
    EXPECT_EQ(table[MAP_PRINTER_RECORD_COUNT - 1].szName[0], MAP_PRINTER_END_MARK);
    HWND running = nullptr;
    EXPECT_EQ(Register(u"One too many", MAP_KIND_STATUS, own, &running), MAP_CHECK_ERROR);
    EXPECT_EQ(m_lastMap, nullptr); // closed on error
    // Names already in the table still register.
    EXPECT_EQ(Register(u"Printer 498", MAP_KIND_PREFERENCES, own), MAP_CHECK_REGISTERED);
    DestroyWindow(own);
}

TEST_F(WindowTable, NamesTheTableCannotHoldAreNotStored) {
    HWND own = MakeWindow();
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    // A name starting with the end mark would hide every later record; an empty one would read
    // as a free record. Both let the window run without a table.
    const std::u16string marked = std::u16string(1, MAP_PRINTER_END_MARK) + u"Printer";
    for (const std::u16string& name : {marked, std::u16string()}) {
        SCOPED_TRACE(ikw::ToUtf8(name));
        EXPECT_EQ(Register(name.c_str(), MAP_KIND_STATUS, own, nullptr, u""), MAP_CHECK_REGISTERED);
        EXPECT_EQ(m_lastMap, nullptr);
    }
    ASSERT_EQ(Register(u"Printer B", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    TableView table;
    EXPECT_EQ(table.Name(0), u"Printer A");
    EXPECT_EQ(table.Name(1), u"Printer B");
    HWND running = nullptr;
    EXPECT_EQ(Register(u"Printer B", MAP_KIND_STATUS, MakeWindow(), &running), MAP_CHECK_RUNNING);
    EXPECT_EQ(running, own);

    // 519 characters fit with the NUL; 520 do not.
    const std::u16string longest(MAP_PRINTER_NAME_CHARS - 1, u'x');
    EXPECT_EQ(Register(longest.c_str(), MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    EXPECT_EQ(table.Name(2), longest);
    EXPECT_EQ(table[2].wZero, 0);
    const std::u16string tooLong(MAP_PRINTER_NAME_CHARS, u'y');
    EXPECT_EQ(Register(tooLong.c_str(), MAP_KIND_STATUS, own), MAP_CHECK_ERROR);
    EXPECT_EQ(m_lastMap, nullptr);
    EXPECT_EQ(table[3].szName[0], MAP_PRINTER_END_MARK);
    DestroyWindow(own);
}

TEST_F(WindowTable, BadArgumentsAnswerTwoWithoutATable) {
    HWND running = nullptr;
    HANDLE map = nullptr;
    EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, MAP_KIND_STATUS, nullptr, nullptr, &map),
              MAP_CHECK_ERROR);
    EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, MAP_KIND_STATUS, nullptr, &running, nullptr),
              MAP_CHECK_ERROR);
    for (const int kind : {-1, 4}) {
        EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, kind, nullptr, &running, &map), MAP_CHECK_ERROR);
        EXPECT_EQ(map, nullptr);
    }
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MAP_FILE_DEFAULT_NAME), nullptr);
    // Nothing to release into: no crash, no table made.
    ReleaseMapPrinter(nullptr, u"Printer A", nullptr, MAP_KIND_STATUS);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MAP_FILE_DEFAULT_NAME), nullptr);
}

TEST_F(WindowTable, ATableWithoutItsEndMarkIsWalkedNoFurtherThanItsLastRecord) {
    // Another process made the mapping and has not written the mark yet: all records free.
    HANDLE early = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MAP_FILE_SIZE,
                                      MAP_FILE_DEFAULT_NAME);
    ASSERT_NE(early, nullptr);
    m_handles.push_back(early);
    HWND own = MakeWindow();
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    ASSERT_EQ(Register(u"Printer B", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    TableView table;
    EXPECT_EQ(table.Name(0), u"Printer A");
    EXPECT_EQ(table.Name(1), u"Printer B");
    HWND running = nullptr;
    EXPECT_EQ(Register(u"Printer B", MAP_KIND_STATUS, MakeWindow(), &running), MAP_CHECK_RUNNING);
    EXPECT_EQ(running, own);

    // Every record used and no mark: the walk ends at the last record. The records lie in a
    // buffer of exactly the table's size, so a walk past it is caught.
    auto records = std::make_unique<MapPrinterRecord[]>(MAP_PRINTER_RECORD_COUNT);
    for (int i = 0; i < MAP_PRINTER_RECORD_COUNT; ++i) {
        records[i].szName[0] = u'a';
        records[i].szName[1] = static_cast<WCHAR>(u'0' + i % 10);
        records[i].szName[2] = static_cast<WCHAR>(0x100 + i);
    }
    EXPECT_EQ(
        CheckMapRecords(records.get(), MAP_PRINTER_RECORD_COUNT, u"Missing", MAP_KIND_STATUS, own, &running),
        MAP_CHECK_ERROR);
    ClearMapRecords(records.get(), MAP_PRINTER_RECORD_COUNT, u"Missing", MAP_KIND_STATUS);
    // A name without its NUL within the name field is compared up to the field's end.
    for (WCHAR& c : records[499].szName) {
        c = u'z';
    }
    records[499].wZero = u'z';
    const std::u16string full(MAP_PRINTER_NAME_CHARS - 1, u'z');
    EXPECT_EQ(CheckMapRecords(records.get(), MAP_PRINTER_RECORD_COUNT, full.c_str(), MAP_KIND_STATUS, own,
                              &running),
              MAP_CHECK_ERROR);
    DestroyWindow(own);
}

TEST_F(WindowTable, TheTableLivesWhileAHandleIsOpen) {
    HWND own = MakeWindow();
    ASSERT_EQ(Register(u"Printer A", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    HANDLE first = m_lastMap;
    ASSERT_EQ(Register(u"Printer B", MAP_KIND_STATUS, own), MAP_CHECK_REGISTERED);
    EXPECT_NE(m_lastMap, first); // each registration holds its own handle
    for (HANDLE h : m_handles) {
        CloseHandle(h);
    }
    m_handles.clear();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MAP_FILE_DEFAULT_NAME), nullptr);
    // A new table starts empty, with its end mark.
    ASSERT_EQ(Register(u"Printer B", MAP_KIND_PREFERENCES, own), MAP_CHECK_REGISTERED);
    TableView table;
    EXPECT_EQ(table.Name(0), u"Printer B");
    EXPECT_EQ(table.Status(0), 0u);
    EXPECT_EQ(table[1].szName[0], MAP_PRINTER_END_MARK);
    DestroyWindow(own);
}

} // namespace
