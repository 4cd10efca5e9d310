// The spooler keeps its printers and jobs in the registry, where any program with the machine
// hive can write them: whatever a printer's and its jobs' values hold (strings without an end or
// of odd size, numbers of the wrong size, device modes whose sizes lie), the printer and job
// calls answer with a size, then fill a buffer of exactly that size and no byte more, with every
// string and device mode inside it, and refuse one byte less; the device mode calls merge any
// stored or given mode into the driver's. Input: a list of values, each a slot byte (which
// printer, user or job value), a type byte, a u16 length and the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "win/devmode.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/windows.h"

namespace {

// Every key the target writes lies under this one or kUserKey, so removing the two trees at the
// end of a run clears all values it stored.
constexpr const char16_t* kPrinterKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Fuzz Printer";
constexpr const char16_t* kUserKey = u"Printers\\DevModePerUser";
// The index in this array is the slot byte of the input, so inserting or reordering names changes
// what existing inputs mean.
constexpr const char16_t* kPrinter[] = {u"Name",           u"Server",           u"Share Name",
                                        u"Port",           u"Printer Driver",   u"Description",
                                        u"Location",       u"Separator File",   u"Print Processor",
                                        u"Datatype",       u"Parameters",       u"Attributes",
                                        u"Priority",       u"Default Priority", u"StartTime",
                                        u"UntilTime",      u"Status",           u"Open Error",
                                        u"Default DevMode"};
constexpr const char16_t* kJob[] = {u"Document", u"Datatype",   u"User",         u"Machine", u"Status",
                                    u"Priority", u"TotalPages", u"PagesPrinted", u"Size",    u"Submitted"};
// Names for the job subkeys: padded and unpadded numbers, one that is no number, the largest
// 32-bit value and zero.
constexpr const char16_t* kJobKeys[] = {u"0000000001", u"0000000002", u"12",
                                        u"x",          u"4294967295", u"0000000000"};
constexpr DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE, 0x1234};
constexpr std::size_t kPrinterSlots = sizeof kPrinter / sizeof kPrinter[0];
constexpr std::size_t kJobSlots = sizeof kJob / sizeof kJob[0];
constexpr std::size_t kJobKeyCount = sizeof kJobKeys / sizeof kJobKeys[0];

// Removes a key with everything below it, children first, because RegDeleteKeyW refuses a key that
// still has subkeys. A key that can't be opened, such as one never created, is left alone.
void DeleteTree(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return;
    }
    // The names are gathered before anything is deleted, since removing a subkey during the
    // enumeration would shift the indexes and skip some.
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // Reset on each pass: the call takes the room in characters here and overwrites it with
        // the name's length, without the terminator.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        children.emplace_back(name, chars);
    }
    RegCloseKey(key);
    for (const auto& child : children) {
        DeleteTree(root, path + u"\\" + child);
    }
    RegDeleteKeyW(root, path.c_str());
}

// Stores the bytes as they are under the given type, creating missing keys on the way. Nothing
// makes the bytes fit the type, so a REG_DWORD of three bytes or a REG_SZ without a terminator can
// be written. When the key can't be created, the value is just absent.
void Set(HKEY root, const std::u16string& path, const char16_t* name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
}

// Whether [p, p + bytes) lies in the buffer.
bool Within(const std::vector<BYTE>& buffer, const void* p, std::size_t bytes) {
    const auto* b = static_cast<const BYTE*>(p);
    // The length is compared with the room left after p instead of adding it to p, so a huge
    // length can't wrap. In a 100-byte buffer with p at offset 96, 4 bytes fit and 5 don't.
    return b >= buffer.data() && b <= buffer.data() + buffer.size() &&
           bytes <= static_cast<std::size_t>(buffer.data() + buffer.size() - b);
}

// A null pointer passes, as a field may have no string. Otherwise the first character must lie in
// the buffer before the scan for the terminator starts.
void CheckString(const std::vector<BYTE>& buffer, const char16_t* s) {
    if (s == nullptr) {
        return;
    }
    FUZZ_CHECK(Within(buffer, s, sizeof(char16_t)));
    const auto* end = reinterpret_cast<const char16_t*>(buffer.data() + buffer.size());
    const char16_t* c = s;
    while (c < end && *c != 0) {
        ++c;
    }
    FUZZ_CHECK(c < end); // terminated inside the buffer
}

void CheckDevMode(const std::vector<BYTE>& buffer, const DEVMODEW* dm) {
    if (dm != nullptr) {
        // dmSize and dmDriverExtra stand before dmFields, so this check must come first: it makes
        // sure that both can be read for the next one.
        FUZZ_CHECK(Within(buffer, dm, offsetof(DEVMODEW, dmFields)));
        FUZZ_CHECK(Within(buffer, dm, static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra));
    }
}

// Size, then exactly that size, then one byte less.
template <class Call, class Check>
void Sized(Call call, Check check) {
    // The call gets a buffer, its size, and where to put the needed size and the entry count. The
    // check runs only on the exactly sized answer and gets that call's count, which stays 0 for
    // calls that report none.
    DWORD needed = 0;
    DWORD returned = 0;
    if (call(nullptr, 0, &needed, &returned)) {
        return; // nothing to answer
    }
    // A refusal for another reason is a valid answer to damaged values, and sizes above 4 MiB are
    // left out to bound the allocation.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0 || needed > (1u << 22)) {
        return;
    }
    std::vector<BYTE> buffer(needed);
    DWORD again = 0;
    FUZZ_CHECK(call(buffer.data(), needed, &again, &returned) && again == needed);
    check(buffer, returned);
    std::vector<BYTE> small(needed - 1);
    // With needed at 1 the smaller buffer is empty, so null is passed explicitly with size 0.
    FUZZ_CHECK(!call(needed > 1 ? small.data() : nullptr, needed - 1, &again, &returned) &&
               GetLastError() == ERROR_INSUFFICIENT_BUFFER);
}

// Each level goes through the size contract in Sized, but only the level 2 structures have their
// strings and device modes followed.
void AskPrinter(HANDLE printer) {
    for (DWORD level : {1u, 2u, 4u, 5u, 8u, 9u}) {
        Sized([&](BYTE* b, DWORD n, DWORD* needed,
                  DWORD*) { return GetPrinterW(printer, level, b, n, needed) != FALSE; },
              [&](const std::vector<BYTE>& b, DWORD) {
                  if (level == 2) {
                      const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(b.data());
                      for (const char16_t* s : {p->pServerName, p->pPrinterName, p->pShareName, p->pPortName,
                                                p->pDriverName, p->pComment, p->pLocation, p->pSepFile,
                                                p->pPrintProcessor, p->pDatatype, p->pParameters}) {
                          CheckString(b, s);
                      }
                      CheckDevMode(b, p->pDevMode);
                  }
              });
    }
    for (DWORD level : {1u, 2u}) {
        Sized(
            [&](BYTE* b, DWORD n, DWORD* needed, DWORD* returned) {
                // Asking for 64 jobs leaves room for more than the six job keys an input can
                // create, so the count check below isn't met merely because of the limit.
                return EnumJobsW(printer, 0, 64, level, b, n, needed, returned) != FALSE;
            },
            [&](const std::vector<BYTE>& b, DWORD count) {
                FUZZ_CHECK(count <= kJobKeyCount);
                for (DWORD i = 0; i < count && level == 2; ++i) {
                    const auto& j = reinterpret_cast<const JOB_INFO_2W*>(b.data())[i];
                    for (const char16_t* s :
                         {j.pPrinterName, j.pMachineName, j.pUserName, j.pDocument, j.pNotifyName,
                          j.pDatatype, j.pPrintProcessor, j.pParameters, j.pDriverName, j.pStatus}) {
                        CheckString(b, s);
                    }
                    CheckDevMode(b, j.pDevMode);
                    // Each listed job is asked for again by its own id. This nested run has its
                    // own buffers, so b and j stay valid, and it tests the size contract alone.
                    Sized([&](BYTE* jb, DWORD jn, DWORD* needed,
                              DWORD*) { return GetJobW(printer, j.JobId, 2, jb, jn, needed) != FALSE; },
                          [](const std::vector<BYTE>&, DWORD) {});
                }
            });
    }
}

// Asks for the driver's mode size, then its default mode, then a merge with the input's mode. Both
// filled results must declare exactly the size reported first.
void AskDevMode(HANDLE printer, const std::string& input) {
    char16_t name[] = u"Fuzz Printer";
    const LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
    // Two WORD sizes add up to at most 131070, which is below this limit of 131072.
    if (size <= 0 || size > 0x20000) {
        return;
    }
    std::vector<BYTE> out(static_cast<std::size_t>(size));
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    if (DocumentPropertiesW(nullptr, printer, name, dm, nullptr, DM_OUT_BUFFER) == IDOK) {
        FUZZ_CHECK(dm->dmSize + dm->dmDriverExtra == static_cast<DWORD>(size));
    }
    // A caller's mode whose sizes agree with its bytes, merged in.
    if (input.size() >= sizeof(DEVMODEW) / 2) {
        std::vector<BYTE> given(input.begin(), input.end());
        WORD dmSize = 0;
        WORD extra = 0;
        std::memcpy(&dmSize, given.data() + offsetof(DEVMODEW, dmSize), 2);
        std::memcpy(&extra, given.data() + offsetof(DEVMODEW, dmDriverExtra), 2);
        // The mode is passed on only if its declared sizes fit the bytes given, and then cut to
        // them. Of 120 bytes, sizes 100 and 10 leave 110, while 100 and 30 are not tried.
        if (static_cast<std::size_t>(dmSize) + extra <= given.size()) {
            given.resize(static_cast<std::size_t>(dmSize) + extra);
            const LONG r =
                DocumentPropertiesW(nullptr, printer, name, dm, reinterpret_cast<DEVMODEW*>(given.data()),
                                    DM_IN_BUFFER | DM_OUT_BUFFER);
            if (r == IDOK) {
                FUZZ_CHECK(dm->dmSize + dm->dmDriverExtra == static_cast<DWORD>(size));
            }
        }
    }
}

} // namespace

// Writes the input's values to the registry, opens the printer, runs the queries and removes both
// trees. The removal also happens when the printer can't be opened, so that no input depends on
// the one before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzzroot::OwnRoot("spooler-store");
    std::size_t at = 0;
    std::string devModeInput;
    // The length is explicit because the text contains zero bytes: these 8 bytes are "USB" and its
    // terminator in UTF-16. Written before the loop, the port can still be replaced by a value for
    // slot 3.
    Set(HKEY_LOCAL_MACHINE, kPrinterKey, u"Port", REG_SZ, std::string("U\0S\0B\0\0\0", 8));
    // A tail shorter than the four header bytes is ignored, which also keeps the subtraction for
    // the length from going below zero.
    while (at + 4 <= size) {
        const std::uint8_t slot = data[at];
        const DWORD type = kTypes[data[at + 1] % (sizeof kTypes / sizeof kTypes[0])];
        const std::size_t length = std::min<std::size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        const std::string bytes(reinterpret_cast<const char*>(data + at + 4), length);
        at += 4 + length;
        if (slot < kPrinterSlots) {
            // Slots 0 to 18 are printer values, 19 the user's device mode, 20 the mode handed to
            // AskDevMode, and the rest job values. A repeated slot replaces the earlier value.
            Set(HKEY_LOCAL_MACHINE, kPrinterKey, kPrinter[slot], type, bytes);
        } else if (slot == kPrinterSlots) {
            Set(HKEY_CURRENT_USER, kUserKey, u"Fuzz Printer", type, bytes);
        } else if (slot == kPrinterSlots + 1) {
            devModeInput = bytes;
        } else {
            // Job slots start at 21, ten values to a job. Slot 47 gives 26, so job index 2 (key
            // "12") and value index 6 (TotalPages). From slot 81 on the pairs repeat.
            const std::size_t job = (slot - kPrinterSlots - 2) / kJobSlots % kJobKeyCount;
            Set(HKEY_LOCAL_MACHINE, std::u16string(kPrinterKey) + u"\\Jobs\\" + kJobKeys[job],
                kJob[(slot - kPrinterSlots - 2) % kJobSlots], type, bytes);
        }
    }
    HANDLE printer = nullptr;
    char16_t name[] = u"Fuzz Printer";
    if (OpenPrinterW(name, &printer, nullptr)) {
        AskPrinter(printer);
        AskDevMode(printer, devModeInput);
        ClosePrinter(printer);
    }
    // The next input starts without the printer.
    DeleteTree(HKEY_LOCAL_MACHINE, kPrinterKey);
    DeleteTree(HKEY_CURRENT_USER, kUserKey);
    return 0;
}
