// The spooler calls. Every answer is read afresh from the registry, so a printer, driver or job
// that another process adds or removes is seen at once.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "SpoolerStore.h"
#include "SpoolerTesting.h"
#include "ikw/driverui.h"
#include "ikw/handles.h"
#include "ikw/machine.h"
#include "ikw/registry.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/security.h"
#include "win/spooler.h"

namespace ikw::spooler {
namespace {

// What an open printer handle stands for: the name to find the record by and the access granted at
// open. It holds no settings, so PrinterOf loads the record again for each call.
class PrinterHandle : public KernelObject {
public:
    PrinterHandle(std::u16string name, ACCESS_MASK access) : m_name(std::move(name)), m_access(access) {}
    // OpenPrinterW stores an empty name when the caller names no printer. PrinterOf refuses such a
    // handle, as there is no printer record behind it.
    bool IsServer() const { return m_name.empty(); }
    // Tests the mask fixed at open. OpenPrinterW gives a printer handle this bit only for an
    // administrator, so the setters need not ask about the user again.
    bool CanAdminister() const { return (m_access & PRINTER_ACCESS_ADMINISTER) != 0; }

    std::u16string m_name;
    ACCESS_MASK m_access;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Places strings and blocks after the records: measuring first (no buffer), then writing.
class Packer {
public:
    Packer(BYTE* base, std::size_t start) : m_base(base), m_offset(start) {}

    // Sizes are in bytes, two to a character, and the two zero bytes are the terminator. An empty
    // string therefore still takes two bytes and gives a real pointer when writing.
    LPWSTR String(std::u16string_view s) {
        return reinterpret_cast<LPWSTR>(Put(s.data(), s.size() * 2, 2, 2));
    }
    LPWSTR OptionalString(std::u16string_view s) { return s.empty() ? nullptr : String(s); }
    // Each item brings its own terminator and Put adds the one that closes the list: "a" and "bc"
    // become a 0 b c 0 0, 12 bytes. An empty list is a single terminator.
    LPWSTR MultiString(const std::vector<std::u16string>& list) {
        std::u16string all;
        for (const auto& s : list) {
            all += s;
            all += u'\0';
        }
        return reinterpret_cast<LPWSTR>(Put(all.data(), all.size() * 2, 2, 2));
    }
    // Has no terminator, since a device mode carries its own sizes. A missing one takes no room
    // and gives null.
    DEVMODEW* DevMode(const std::optional<std::vector<BYTE>>& bytes) {
        return bytes ? reinterpret_cast<DEVMODEW*>(Put(bytes->data(), bytes->size(), 8, 0)) : nullptr;
    }
    std::size_t Size() const { return m_offset; }

private:
    // Rounds the offset up to `align`: from 13, a string starts at 14 and a device mode at 16. The
    // rounding counts from the start of the buffer, so addresses are aligned only as far as the
    // buffer is. The offset moves the same with and without a buffer, which makes the measured
    // size match the written one.
    BYTE* Put(const void* data, std::size_t size, std::size_t align, std::size_t zeros) {
        m_offset = (m_offset + align - 1) / align * align;
        BYTE* at = m_base != nullptr ? m_base + m_offset : nullptr;
        if (at != nullptr) {
            std::memcpy(at, data, size);
            std::memset(at + size, 0, zeros);
        }
        m_offset += size + zeros;
        return at;
    }

    BYTE* m_base;
    std::size_t m_offset;
};

// Where a size-then-data answer goes: the caller's buffer, its size and the two counts.
struct Reply {
    LPBYTE buffer;
    DWORD cbBuf;
    LPDWORD pcbNeeded;
    LPDWORD pcReturned;
};

// The size-then-data answer for `count` records of type T, filled by `fill(record, index, packer)`.
template <class T, class Fill>
BOOL Answer(const Reply& reply, std::size_t count, Fill&& fill) {
    // Runs `fill` twice, first to measure and then to write. `fill` must ask the packer for the
    // same strings and blocks both times; otherwise the writing could run past the size that was
    // checked.
    const auto [buffer, cbBuf, pcbNeeded, pcReturned] = reply;
    if (pcReturned != nullptr) {
        *pcReturned = 0;
    }
    Packer measure(nullptr, sizeof(T) * count);
    for (std::size_t i = 0; i < count; ++i) {
        T record{};
        fill(record, i, measure);
    }
    // Reported before the buffer is judged, so a caller can ask with no buffer, allocate and call
    // again. Zero records need zero bytes and succeed even with a null buffer.
    const std::size_t size = measure.Size();
    if (pcbNeeded != nullptr) {
        *pcbNeeded = static_cast<DWORD>(size);
    }
    if (size > cbBuf || (buffer == nullptr && size > 0)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    Packer write(buffer, sizeof(T) * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Built in a local and copied over, as the caller's byte buffer may not be aligned for T.
        // The pointers in it already lead into that buffer.
        T record{};
        fill(record, i, write);
        std::memcpy(buffer + i * sizeof(T), &record, sizeof(T));
    }
    if (pcReturned != nullptr) {
        *pcReturned = static_cast<DWORD>(count);
    }
    return TRUE;
}

// The user's own device mode wins over the printer's default; with neither, the result is an empty
// optional and pDevMode becomes null. The reference points into `p` and lives no longer than it.
const std::optional<std::vector<BYTE>>& CurrentDevMode(const PrinterRecord& p) {
    return p.userDevMode ? p.userDevMode : p.globalDevMode;
}

void FillPrinter1(PRINTER_INFO_1W& r, const PrinterRecord& p, Packer& k) {
    r.Flags = PRINTER_ENUM_ICON8;
    r.pDescription = k.String(p.name + u"," + p.driver + u"," + p.location);
    r.pName = k.String(p.name);
    r.pComment = k.String(p.comment);
}

// The server is null for a printer without one, while the other texts point to an empty string
// when unset. pDevMode can be null, and the security descriptor is not provided.
void FillPrinter2(PRINTER_INFO_2W& r, const PrinterRecord& p, Packer& k) {
    r.pServerName = k.OptionalString(p.server);
    r.pPrinterName = k.String(p.name);
    r.pShareName = k.String(p.share);
    r.pPortName = k.String(p.port);
    r.pDriverName = k.String(p.driver);
    r.pComment = k.String(p.comment);
    r.pLocation = k.String(p.location);
    r.pDevMode = k.DevMode(CurrentDevMode(p));
    r.pSepFile = k.String(p.sepFile);
    r.pPrintProcessor = k.String(p.processor);
    r.pDatatype = k.String(p.datatype);
    r.pParameters = k.String(p.parameters);
    r.pSecurityDescriptor = nullptr;
    r.Attributes = p.attributes;
    r.Priority = p.priority;
    r.DefaultPriority = p.defaultPriority;
    r.StartTime = p.startTime;
    r.UntilTime = p.untilTime;
    r.Status = p.status;
    r.cJobs = p.jobs;
    r.AveragePPM = 0;
}

void FillPrinter4(PRINTER_INFO_4W& r, const PrinterRecord& p, Packer& k) {
    r.pPrinterName = k.String(p.name);
    r.pServerName = k.OptionalString(p.server);
    r.Attributes = p.attributes;
}

void FillPrinter5(PRINTER_INFO_5W& r, const PrinterRecord& p, Packer& k) {
    r.pPrinterName = k.String(p.name);
    r.pPortName = k.String(p.port);
    r.Attributes = p.attributes;
    r.DeviceNotSelectedTimeout = 15000;
    r.TransmissionRetryTimeout = 45000;
}

// One record of type T for each item of `list`, filled by `fill(record, item, packer)`.
template <class T, class Item, class Fill>
BOOL AnswerEach(const Reply& reply, const std::vector<Item>& list, Fill&& fill) {
    return Answer<T>(reply, list.size(), [&](T& r, std::size_t i, Packer& k) { fill(r, list[i], k); });
}

void FillPrinter8(PRINTER_INFO_8W& r, const PrinterRecord& p, Packer& k) {
    r.pDevMode = k.DevMode(p.globalDevMode);
}

// The user's own alone, null when there is none. Levels 8 and 9 keep the two apart, where level 2
// gives whichever CurrentDevMode picks.
void FillPrinter9(PRINTER_INFO_9W& r, const PrinterRecord& p, Packer& k) {
    r.pDevMode = k.DevMode(p.userDevMode);
}

// Both GetPrinterW and EnumPrintersW end here, so a level added to this switch works for the two
// at once. An unknown level leaves the caller's counts untouched.
BOOL AnswerPrinters(const std::vector<PrinterRecord>& list, DWORD level, const Reply& reply) {
    switch (level) {
    case 1:
        return AnswerEach<PRINTER_INFO_1W>(reply, list, FillPrinter1);
    case 2:
        return AnswerEach<PRINTER_INFO_2W>(reply, list, FillPrinter2);
    case 4:
        return AnswerEach<PRINTER_INFO_4W>(reply, list, FillPrinter4);
    case 5:
        return AnswerEach<PRINTER_INFO_5W>(reply, list, FillPrinter5);
    case 8:
        return AnswerEach<PRINTER_INFO_8W>(reply, list, FillPrinter8);
    case 9:
        return AnswerEach<PRINTER_INFO_9W>(reply, list, FillPrinter9);
    default:
        return Fail(ERROR_INVALID_LEVEL);
    }
}

void FillDriver1(DRIVER_INFO_1W& r, const DriverRecord& d, Packer& k) {
    r.pName = k.String(d.name);
}

// Level 2, and the start of level 3.
template <class T>
void FillDriver2(T& r, const DriverRecord& d, Packer& k) {
    r.cVersion = d.version;
    r.pName = k.String(d.name);
    r.pEnvironment = k.String(kEnvironment);
    r.pDriverPath = k.String(d.driverPath);
    r.pDataFile = k.String(d.dataFile);
    r.pConfigFile = k.String(d.configFile);
}

void FillDriver3(DRIVER_INFO_3W& r, const DriverRecord& d, Packer& k) {
    FillDriver2(r, d, k);
    r.pHelpFile = k.String(d.helpFile);
    r.pDependentFiles = k.MultiString(d.dependentFiles);
    r.pMonitorName = k.OptionalString(d.monitor);
    r.pDefaultDataType = k.OptionalString(d.defaultDatatype);
}

BOOL AnswerDrivers(const std::vector<DriverRecord>& list, DWORD level, const Reply& reply) {
    switch (level) {
    case 1:
        return AnswerEach<DRIVER_INFO_1W>(reply, list, FillDriver1);
    case 2:
        return AnswerEach<DRIVER_INFO_2W>(reply, list, FillDriver2<DRIVER_INFO_2W>);
    case 3:
        return AnswerEach<DRIVER_INFO_3W>(reply, list, FillDriver3);
    default:
        return Fail(ERROR_INVALID_LEVEL);
    }
}

template <class T>
void FillJobCommon(T& r, const JobRecord& j, const PrinterRecord& p, DWORD position, Packer& k) {
    r.JobId = j.id;
    r.pPrinterName = k.String(p.name);
    r.pMachineName = k.String(j.machine);
    r.pUserName = k.String(j.user);
    r.pDocument = k.String(j.document);
    r.pDatatype = k.String(j.datatype);
    // No status text is given, so a reader has to take the state from the Status bits.
    r.pStatus = nullptr;
    r.Status = j.status;
    r.Priority = j.priority;
    r.Position = position;
    r.TotalPages = j.totalPages;
    r.PagesPrinted = j.pagesPrinted;
    r.Submitted = j.submitted;
}

// `first` is the place in the queue of the first of `jobs`.
BOOL AnswerJobs(const std::vector<JobRecord>& jobs, std::size_t first, const PrinterRecord& p, DWORD level,
                const Reply& reply) {
    // Positions count from 1 over the whole queue, not over the answer: with `first` 3, the first
    // record gets 3 + 0 + 1 = 4.
    const std::size_t n = jobs.size();
    switch (level) {
    case 1:
        return Answer<JOB_INFO_1W>(reply, n, [&](auto& r, std::size_t i, Packer& k) {
            FillJobCommon(r, jobs[i], p, static_cast<DWORD>(first + i + 1), k);
        });
    case 2:
        return Answer<JOB_INFO_2W>(reply, n, [&](auto& r, std::size_t i, Packer& k) {
            FillJobCommon(r, jobs[i], p, static_cast<DWORD>(first + i + 1), k);
            r.pNotifyName = k.String(jobs[i].user);
            r.pPrintProcessor = k.String(p.processor);
            r.pParameters = k.String(u"");
            r.pDriverName = k.String(p.driver);
            r.pDevMode = k.DevMode(CurrentDevMode(p));
            r.pSecurityDescriptor = nullptr;
            r.StartTime = p.startTime;
            r.UntilTime = p.untilTime;
            r.Size = jobs[i].size;
            r.Time = 0;
        });
    default:
        return Fail(ERROR_INVALID_LEVEL);
    }
}

// The printer of a handle, read afresh; FALSE (with the error set) when it is gone.
bool PrinterOf(HANDLE h, std::shared_ptr<PrinterHandle>& handle, PrinterRecord& printer) {
    // The shared pointer keeps the handle object alive for the rest of the call, even if another
    // thread closes the handle meanwhile.
    handle = LookupHandleAs<PrinterHandle>(h);
    if (handle == nullptr || handle->IsServer()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const LONG e = LoadPrinter(handle->m_name, printer);
    if (e != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(e));
        return false;
    }
    return true;
}

bool IsOwnEnvironment(const WCHAR* environment) {
    return environment == nullptr || environment[0] == 0 || EqualNoCase(WideView(environment), kEnvironment);
}

// The driver's own device mode for the printer: the record, then its private bytes.
std::vector<BYTE> DriverDevMode(const PrinterRecord& p, WORD extra) {
    DEVMODEW dm{};
    // Cut to one less than the field holds, so the zeros the record starts with leave a terminator
    // after the longest name.
    const std::u16string_view name = std::u16string_view(p.name).substr(0, CCHDEVICENAME - 1);
    std::memcpy(dm.dmDeviceName, name.data(), name.size() * 2);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = extra;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLOR | DM_PRINTQUALITY;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmCopies = 1;
    dm.dmColor = DMCOLOR_COLOR;
    dm.dmPrintQuality = 600;
    // The private bytes follow the record and start as zeros. dmDriverExtra states their number,
    // so the two must agree.
    std::vector<BYTE> bytes(sizeof dm + extra, 0);
    std::memcpy(bytes.data(), &dm, sizeof dm);
    return bytes;
}

// Lays `from` (a whole device mode) over the driver's: the public part as far as both reach,
// then the private bytes as far as both reach.
void Merge(std::vector<BYTE>& into, const std::vector<BYTE>& from) {
    // `into` must hold at least a full DEVMODEW and `from` its whole dmSize + dmDriverExtra bytes,
    // as the copies go by these sizes. The head is saved first because the public copy overwrites
    // it.
    DEVMODEW head{};
    std::memcpy(&head, into.data(), sizeof head);
    DEVMODEW src{};
    std::memcpy(&src, from.data(), std::min(from.size(), sizeof src));
    // A shorter record covers its own length and leaves the driver's values behind it; a longer
    // one is cut at the size known here. With dmSize 200 against 220 bytes, the last 20 stay the
    // driver's.
    const std::size_t pub = std::min<std::size_t>(src.dmSize, sizeof head);
    std::memcpy(into.data(), from.data(), pub);
    // Private bytes start after each side's own public part, so the two offsets differ when the
    // sizes do. With 100 offered and 64 held, 64 are copied.
    const std::size_t extra = std::min<std::size_t>(src.dmDriverExtra, head.dmDriverExtra);
    std::memcpy(into.data() + head.dmSize, from.data() + src.dmSize, extra);
    // The record keeps the driver's sizes.
    std::memcpy(into.data() + offsetof(DEVMODEW, dmSize), &head.dmSize, sizeof(WORD));
    // The public copy brought the sizes and version of `from` with it. Left in place, they would
    // send a reader to the wrong offset for the private bytes and mislead a later Merge.
    std::memcpy(into.data() + offsetof(DEVMODEW, dmDriverExtra), &head.dmDriverExtra, sizeof(WORD));
    std::memcpy(into.data() + offsetof(DEVMODEW, dmSpecVersion), &head.dmSpecVersion, sizeof(WORD));
}

// A caller's device mode: none (null) or its bytes; false for one whose size is below the fixed
// part, which no reader could take back.
bool CallerDevMode(const DEVMODEW* devMode, std::vector<BYTE>& bytes) {
    bytes = DevModeBytes(devMode);
    return devMode == nullptr || !bytes.empty();
}

// Stores or (for none) deletes a device mode value; a value already missing is no failure.
LONG StoreDevMode(RegKey& key, LPCWSTR value, const std::vector<BYTE>& bytes) {
    // Empty bytes mean delete, so a caller that wants to keep the stored value must not call at
    // all, as level 2 of SetPrinterW does.
    if (!bytes.empty()) {
        return key.SetBinary(value, bytes.data(), bytes.size());
    }
    const LONG e = RegDeleteValueW(key.Handle(), value);
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}

// Kept under the current user's key, in a value named after the printer, so one user's choice does
// not reach another.
LONG StoreUserDevMode(const std::u16string& printer, const std::vector<BYTE>& bytes) {
    RegKey user;
    const LONG e = user.Create(HKEY_CURRENT_USER, kUserDevModes);
    return e == ERROR_SUCCESS ? StoreDevMode(user, printer.c_str(), bytes) : e;
}

} // namespace
} // namespace ikw::spooler

using namespace ikw::spooler;
using ikw::WideView;

BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    if (phPrinter == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *phPrinter = nullptr;
    ACCESS_MASK access =
        pDefault != nullptr && pDefault->DesiredAccess != 0 ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    const std::u16string_view name = WideView(pPrinterName);
    if (name.empty()) { // the print server itself
        *phPrinter = ikw::InsertHandle(std::make_shared<PrinterHandle>(std::u16string(), access));
        return TRUE;
    }
    // Asked before the store, so a failure set for a name takes effect whether or not such a
    // printer exists.
    if (const DWORD e = InjectedOpenFailure(name); e != ERROR_SUCCESS) {
        return Fail(e);
    }
    PrinterRecord printer;
    if (const LONG e = LoadPrinter(name, printer); e != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(e));
    }
    // The record can carry an error of its own, with which a printer that exists still refuses to
    // open.
    if (printer.openError != ERROR_SUCCESS) {
        return Fail(printer.openError);
    }
    if ((access & PRINTER_ACCESS_ADMINISTER) != 0 && !IsUserAnAdmin()) {
        return Fail(ERROR_ACCESS_DENIED); // a standard user may only use the printer
    }
    *phPrinter = ikw::InsertHandle(std::make_shared<PrinterHandle>(printer.name, access));
    return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
    // The type is checked first, so a handle of another kind is refused rather than removed.
    // RemoveHandle can still fail when another thread closed the same handle in between.
    if (ikw::LookupHandleAs<PrinterHandle>(hPrinter) == nullptr || !ikw::RemoveHandle(hPrinter)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    return AnswerPrinters({printer}, Level, {pPrinter, cbBuf, pcbNeeded, nullptr});
}

BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    // Level 0 carries a command and no record, so a null pointer is fine there.
    if (Level != 0 && pPrinter == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Level 9 writes to the user's own key alone, so plain use is enough. This comes before the
    // level is checked: without the administering bit, an unknown level gives access denied too.
    if (Level != 9 && !handle->CanAdminister()) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The device mode of levels 2, 8 and 9 (the same place in each record). Level 2 keeps the
    // stored one for none; levels 8 and 9 delete theirs, and the readers then give none.
    std::vector<BYTE> devMode;
    if ((Level == 2 || Level == 8 || Level == 9) &&
        !CallerDevMode(Level == 2   ? reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter)->pDevMode
                       : Level == 8 ? reinterpret_cast<const PRINTER_INFO_8W*>(pPrinter)->pDevMode
                                    : reinterpret_cast<const PRINTER_INFO_9W*>(pPrinter)->pDevMode,
                       devMode)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (Level == 9) {
        const LONG e = StoreUserDevMode(printer.name, devMode);
        return e == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(e));
    }
    RegKey key;
    if (const LONG e = key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer.name), KEY_ALL_ACCESS);
        e != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(e));
    }
    // The writes below count as one change. Commit is reached only while `e` is still success, and
    // the returns for a bad command or level go out before it.
    ikw::registry::Transaction transaction;
    LONG e = ERROR_SUCCESS;
    // Holds on to the first error. Later writes are still tried, but the error keeps Commit from
    // being called.
    const auto keep = [&e](LONG r) { e = e == ERROR_SUCCESS ? r : e; };
    switch (Level) {
    case 0:
        // Changes the paused bit and keeps the others: the bit is 1, so a status of 0x400 becomes
        // 0x401 on pause and 0x400 again on resume.
        if (Command == PRINTER_CONTROL_PAUSE || Command == PRINTER_CONTROL_RESUME) {
            keep(key.SetDword(u"Status", Command == PRINTER_CONTROL_PAUSE
                                             ? printer.status | PRINTER_STATUS_PAUSED
                                             : printer.status & ~PRINTER_STATUS_PAUSED));
        } else if (Command == PRINTER_CONTROL_PURGE) {
            for (const JobRecord& j : LoadJobs(printer.name)) {
                keep(RemoveJob(printer.name, j.id));
            }
        } else {
            return Fail(ERROR_INVALID_PRINTER_COMMAND);
        }
        break;
    case 2: {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter);
        const std::pair<const char16_t*, const WCHAR*> strings[] = {
            {u"Share Name", info->pShareName},
            {u"Port", info->pPortName},
            {u"Printer Driver", info->pDriverName},
            {u"Description", info->pComment},
            {u"Location", info->pLocation},
            {u"Separator File", info->pSepFile},
            {u"Print Processor", info->pPrintProcessor},
            {u"Datatype", info->pDatatype},
            {u"Parameters", info->pParameters},
        };
        for (const auto& [value, text] : strings) {
            // Null leaves the stored value as it is; a pointer to an empty string overwrites it
            // with empty text.
            if (text != nullptr) {
                keep(key.SetString(value, WideView(text)));
            }
        }
        // A number has no way to say "unchanged", so these are written as they stand. A caller
        // should fill the record with GetPrinterW first and then change what it wants.
        keep(key.SetDword(u"Attributes", info->Attributes));
        keep(key.SetDword(u"Priority", info->Priority));
        keep(key.SetDword(u"Default Priority", info->DefaultPriority));
        keep(key.SetDword(u"StartTime", info->StartTime));
        keep(key.SetDword(u"UntilTime", info->UntilTime));
        if (!devMode.empty()) {
            keep(StoreDevMode(key, u"Default DevMode", devMode));
        }
        break;
    }
    case 8:
        keep(StoreDevMode(key, u"Default DevMode", devMode));
        break;
    default:
        return Fail(ERROR_INVALID_LEVEL);
    }
    if (e == ERROR_SUCCESS) {
        e = transaction.Commit();
    }
    return e == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(e));
}

BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
    const std::u16string_view server = WideView(Name);
    // No name, or this machine's name after two backslashes, means the local store. Another
    // server's name gives an empty list and, for a known level, success.
    const bool thisMachine =
        server.empty() || ikw::EqualNoCase(server, u"\\\\" + ikw::FromUtf8(ikw::ComputerName()));
    std::vector<PrinterRecord> list;
    for (const std::u16string& name : thisMachine ? PrinterNames() : std::vector<std::u16string>{}) {
        PrinterRecord p;
        // A printer may vanish between the listing of names and the loading; it is left out
        // instead of failing the call.
        if (LoadPrinter(name, p) != ERROR_SUCCESS) {
            continue;
        }
        // A connection needs PRINTER_ENUM_CONNECTIONS, even when it is the default printer. Others
        // come with the local or name flag, or with the default flag if they are marked default.
        const bool wanted = p.IsConnection() ? (Flags & PRINTER_ENUM_CONNECTIONS) != 0
                                             : (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) != 0 ||
                                                   ((Flags & PRINTER_ENUM_DEFAULT) != 0 &&
                                                    (p.attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0);
        if (wanted) {
            list.push_back(std::move(p));
        }
    }
    // Local printers first, then the connections, as the two come from apart on Windows.
    std::stable_partition(list.begin(), list.end(), [](const PrinterRecord& p) { return !p.IsConnection(); });
    return AnswerPrinters(list, Level, {pPrinterEnum, cbBuf, pcbNeeded, pcReturned});
}

BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    if (!IsOwnEnvironment(pEnvironment)) {
        return Fail(ERROR_INVALID_ENVIRONMENT);
    }
    DriverRecord driver;
    if (const LONG e = LoadDriver(printer.driver, driver); e != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(e));
    }
    return AnswerDrivers({driver}, Level, {pDriverInfo, cbBuf, pcbNeeded, nullptr});
}

BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                DWORD cbBuf, LPDWORD pcbNeeded) {
    (void)pName;
    if (!IsOwnEnvironment(pEnvironment)) {
        return Fail(ERROR_INVALID_ENVIRONMENT);
    }
    if (Level != 1) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    // In bytes, with the terminator: 10 characters need (10 + 1) * 2 = 22.
    const DWORD size = static_cast<DWORD>((kDriverDirectory.size() + 1) * 2);
    if (pcbNeeded != nullptr) {
        *pcbNeeded = size;
    }
    if (pDriverDirectory == nullptr || cbBuf < size) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(pDriverDirectory, kDriverDirectory.data(), size - 2);
    std::memset(pDriverDirectory + size - 2, 0, 2);
    return TRUE;
}

BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned) {
    (void)pName;
    if (!IsOwnEnvironment(pEnvironment)) {
        return Fail(ERROR_INVALID_ENVIRONMENT);
    }
    std::vector<DriverRecord> list;
    // A driver that cannot be loaded is skipped, where GetPrinterDriverW fails with the error.
    for (const std::u16string& name : DriverNames()) {
        DriverRecord d;
        if (LoadDriver(name, d) == ERROR_SUCCESS) {
            list.push_back(std::move(d));
        }
    }
    return AnswerDrivers(list, Level, {pDriverInfo, cbBuf, pcbNeeded, pcReturned});
}

DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        // This call returns its error instead of FALSE, so the code PrinterOf left as the last
        // error is handed on.
        return GetLastError();
    }
    if (pcbNeeded == nullptr || pKeyName == nullptr || pKeyName[0] == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    RegKey key;
    if (const LONG e = key.Open(HKEY_LOCAL_MACHINE,
                                PrinterKeyPath(printer.name) + u"\\" + std::u16string(WideView(pKeyName)));
        e != ERROR_SUCCESS) {
        return static_cast<DWORD>(e);
    }
    DWORD size = 0;
    DWORD type = 0;
    // Asks for type and size alone. Both reach the caller before the buffer is judged, so one with
    // too little room learns what to allocate. That answer is ERROR_MORE_DATA, not the
    // ERROR_INSUFFICIENT_BUFFER of the record calls.
    LONG e = RegQueryValueExW(key.Handle(), pValueName, nullptr, &type, nullptr, &size);
    if (e != ERROR_SUCCESS) {
        return static_cast<DWORD>(e);
    }
    *pcbNeeded = size;
    if (pType != nullptr) {
        *pType = type;
    }
    if (size > nSize || (pData == nullptr && size > 0)) {
        return ERROR_MORE_DATA;
    }
    // `size` goes in as the room offered: the size first seen, at most `nSize`. A value that has
    // grown since is refused rather than written past it.
    e = RegQueryValueExW(key.Handle(), pValueName, nullptr, nullptr, pData, &size);
    return static_cast<DWORD>(e);
}

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
    return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return GetLastError();
    }
    // Reading printer data takes no special access, but these values are machine-wide, so writing
    // them needs the administering bit.
    if (!handle->CanAdminister()) {
        return ERROR_ACCESS_DENIED;
    }
    RegKey key;
    LONG e = key.Create(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer.name) + u"\\PrinterDriverData");
    if (e == ERROR_SUCCESS) {
        e = RegSetValueExW(key.Handle(), pValueName, 0, Type, pData, cbData);
    }
    return static_cast<DWORD>(e);
}

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    std::vector<JobRecord> jobs = LoadJobs(printer.name);
    // Clamped first so that the subtraction below cannot go under zero. With 5 jobs, FirstJob 3
    // and NoJobs 10, `first` is 3 and `count` 2, and the jobs report positions 4 and 5. A FirstJob
    // past the end gives an empty answer, not an error.
    const std::size_t first = std::min<std::size_t>(FirstJob, jobs.size());
    const std::size_t count = std::min<std::size_t>(NoJobs, jobs.size() - first);
    jobs = std::vector<JobRecord>(jobs.begin() + static_cast<std::ptrdiff_t>(first),
                                  jobs.begin() + static_cast<std::ptrdiff_t>(first + count));
    return AnswerJobs(jobs, first, printer, Level, {pJob, cbBuf, pcbNeeded, pcReturned});
}

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    // Set before the printer is looked up, so a failure that comes before the size is known leaves
    // 0 rather than an old value.
    if (pcbNeeded != nullptr) {
        *pcbNeeded = 0;
    }
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    const std::vector<JobRecord> jobs = LoadJobs(printer.name);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].id == JobId) {
            // Passes the index in the full queue, so the position matches the one EnumJobsW gives
            // for the same job.
            return AnswerJobs({jobs[i]}, i, printer, Level, {pJob, cbBuf, pcbNeeded, nullptr});
        }
    }
    return Fail(ERROR_INVALID_PARAMETER); // no such job (any more)
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
    std::shared_ptr<PrinterHandle> handle;
    PrinterRecord printer;
    if (!PrinterOf(hPrinter, handle, printer)) {
        return FALSE;
    }
    JobRecord job;
    bool found = false;
    for (const JobRecord& j : LoadJobs(printer.name)) {
        if (j.id == JobId) {
            job = j;
            found = true;
        }
    }
    if (!found) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Only the job's owner or an administering handle may change a job.
    if (!handle->CanAdminister() && !ikw::EqualNoCase(job.user, ikw::FromUtf8(ikw::UserName()))) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    RegKey key;
    if (const LONG e = key.Open(HKEY_LOCAL_MACHINE, JobKeyPath(printer.name, JobId), KEY_ALL_ACCESS);
        e != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(e));
    }
    LONG e = ERROR_SUCCESS;
    // Level 1 takes the document name, when one is given, and the priority; the rest of the record
    // is not read. Level 1 without a record falls to the branch that refuses the level.
    if (Level == 1 && pJob != nullptr) {
        const auto* info = reinterpret_cast<const JOB_INFO_1W*>(pJob);
        if (info->pDocument != nullptr) {
            e = key.SetString(u"Document", WideView(info->pDocument));
        }
        if (e == ERROR_SUCCESS) {
            e = key.SetDword(u"Priority", info->Priority);
        }
    } else if (Level != 0) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    switch (Command) {
    case 0:
        break;
    case JOB_CONTROL_PAUSE:
        e = key.SetDword(u"Status", job.status | JOB_STATUS_PAUSED);
        break;
    case JOB_CONTROL_RESUME:
        e = key.SetDword(u"Status", job.status & ~JOB_STATUS_PAUSED);
        break;
    // Adds its bit to those loaded above, so a paused job that is restarted stays marked as paused
    // until it is resumed.
    case JOB_CONTROL_RESTART:
        e = key.SetDword(u"Status", job.status | JOB_STATUS_RESTART);
        break;
    // A job reported as sent or fully ejected is treated like a cancelled one: it is removed from
    // the queue.
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
        e = RemoveJob(printer.name, JobId);
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return e == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(e));
}

namespace {

// The driver's document dialog over the device mode (changed in place when confirmed): its
// answer, IDOK for a driver without a configuration file that offers the dialog.
LONG PromptWithDriverDialog(HWND owner, const PrinterRecord& printer, std::vector<BYTE>& devMode) {
    DriverRecord driver;
    // Without a driver record, a configuration file or a full device mode to edit there is nothing
    // to ask, and the unchanged settings count as confirmed.
    if (LoadDriver(printer.driver, driver) != ERROR_SUCCESS || driver.configFile.empty() ||
        devMode.size() < sizeof(DEVMODEW)) {
        return IDOK;
    }
    const HMODULE library = LoadLibraryW(driver.configFile.c_str());
    if (library == nullptr) {
        return IDOK;
    }
    LONG answer = IDOK;
    if (const auto dialog = reinterpret_cast<ikw::driverui::DocumentDialog>(
            GetProcAddress(library, ikw::driverui::kDocumentDialogEntry))) {
        auto* dm = reinterpret_cast<DEVMODEW*>(devMode.data());
        // The dialog works on the vector's own bytes, so it must stay within the sizes the record
        // states.
        answer = dialog(owner, printer.name.c_str(), dm);
    }
    // Unloaded only once the answer is in; `dialog` must not be called after this.
    FreeLibrary(library);
    return answer;
}

} // namespace

LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode) {
    PrinterRecord printer;
    std::shared_ptr<PrinterHandle> handle;
    // The device name is used only when the handle is null. A handle that fails is not retried by
    // name and is reported as ERROR_INVALID_HANDLE, whatever error PrinterOf set.
    const bool byHandle = hPrinter != nullptr && PrinterOf(hPrinter, handle, printer);
    if (!byHandle) {
        const LONG e =
            hPrinter == nullptr ? LoadPrinter(WideView(pDeviceName), printer) : ERROR_INVALID_HANDLE;
        if (e != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(e));
            return -1;
        }
    }
    bool scripted = false;
    // Called for the size query too, since the script states the number of private bytes, on which
    // the size depends.
    const DocumentPropertiesScript script = RecordDocumentProperties(printer.name, fMode, scripted);
    // The result is built in layers, later ones winning: the driver's defaults, the stored device
    // mode, the caller's input, then the dialog's changes.
    std::vector<BYTE> result = DriverDevMode(printer, script.driverExtra);
    // Mode 0 asks how much to allocate: with 64 private bytes, sizeof(DEVMODEW) + 64.
    if (fMode == 0) {
        return static_cast<LONG>(result.size());
    }
    if (const auto& stored = CurrentDevMode(printer)) {
        Merge(result, *stored);
    }
    // The flag without a pointer is ignored, while a pointer to a malformed record fails the call.
    if ((fMode & DM_IN_BUFFER) != 0 && pDevModeInput != nullptr) {
        const std::vector<BYTE> input = DevModeBytes(pDevModeInput);
        if (input.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        Merge(result, input);
    }
    if ((fMode & DM_IN_PROMPT) != 0) {
        LONG answer = script.answer;
        if (!scripted) {
            answer = PromptWithDriverDialog(hWnd, printer, result);
        }
        // A cancelled dialog leaves before the output steps, so neither the caller's buffer nor
        // the user's stored settings change.
        if (answer != IDOK) {
            return answer;
        }
    }
    if ((fMode & DM_OUT_BUFFER) != 0) {
        if (pDevModeOutput == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // Writes the full size that mode 0 reports, which Merge does not change. There is no size
        // parameter, so the caller must have allocated that much.
        std::memcpy(pDevModeOutput, result.data(), result.size());
    }
    if ((fMode & DM_OUT_DEFAULT) != 0) {
        // The older road: the settings become the user's own for the printer.
        if (const LONG e = StoreUserDevMode(printer.name, result); e != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(e));
            return -1;
        }
    }
    return IDOK;
}
