/*
 * Turns registry keys under the machine's Print branch into printer, driver and job records, and
 * builds the key paths that readers and writers share. RegKey wraps one handle and hides the size,
 * type and termination quirks of raw values behind fallbacks, so the Load functions mostly choose
 * value names and defaults. A load goes from a name to a key path, opens the key, then fills the
 * caller's record field by field. Device modes pass through CheckedDevMode on the way in. Nothing
 * is cached here, so each load reflects the registry at that moment.
 */
#include "SpoolerStore.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ikw/spooler.h"
#include "ikw/text.h"

namespace ikw::spooler {
namespace {

constexpr std::u16string_view kPrinters = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr std::u16string_view kDrivers =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3";
// The smallest device mode accepted: everything up to and including dmFields, which is 72 + 4 = 76
// bytes. Both size members lie inside this part, so they can be read once a buffer is at least
// this long.
constexpr std::size_t kDevModeFixedPart = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// Completes a bare file name such as "a.dll" to C:\Windows\System32\spool\drivers\w32x86\3\a.dll.
// A name with a colon or a leading backslash counts as a path already and stays as it is, and an
// empty name stays empty so that "no file" does not turn into the directory.
std::u16string FullDriverPath(std::u16string_view file) {
    if (file.empty() || file.find(u':') != std::u16string_view::npos || file.front() == u'\\') {
        return std::u16string(file);
    }
    return std::u16string(kDriverDirectory) + u"\\3\\" + std::u16string(file);
}

// The spelling a subkey was first written with (keys compare without case).
std::u16string StoredSpelling(std::u16string_view parentPath, std::u16string_view name) {
    // Opening a key by name does not tell how its name was first written, so the parent's subkeys
    // are listed and compared. If the parent cannot be opened or nothing matches, the caller's own
    // spelling comes back.
    RegKey parent;
    if (parent.Open(HKEY_LOCAL_MACHINE, parentPath) == ERROR_SUCCESS) {
        for (const std::u16string& stored : parent.SubKeys()) {
            if (EqualNoCase(stored, name)) {
                return stored;
            }
        }
    }
    return std::u16string(name);
}

} // namespace

RegKey::~RegKey() {
    if (m_key != nullptr) {
        RegCloseKey(m_key);
    }
}

// Use Open or Create once per object: the new handle overwrites m_key, and the destructor closes
// just the handle held last. The path is copied because a view need not end with the NUL that the
// registry call relies on.
LONG RegKey::Open(HKEY root, std::u16string_view path, REGSAM access) {
    const std::u16string p(path);
    return RegOpenKeyExW(root, p.c_str(), 0, access, &m_key);
}

// Opens the key if it already exists, keeping its values and subkeys; the caller is not told which
// of the two happened.
LONG RegKey::Create(HKEY root, std::u16string_view path) {
    const std::u16string p(path);
    return RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
}

// Asks for the size first, then reads into a buffer of that size. The fallback stands in for a
// value that is missing, of another type or unreadable; a stored empty string is returned as
// empty. REG_EXPAND_SZ text comes back with its variables unexpanded.
std::u16string RegKey::String(const char16_t* name, std::u16string_view fallback) const {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::u16string(fallback);
    }
    // The size is in bytes and is rounded up to whole characters, so an odd 5 bytes get 3
    // characters and the second read cannot overrun the buffer.
    std::u16string text((size + 1) / 2, u'\0');
    if (RegQueryValueExW(m_key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return std::u16string(fallback);
    }
    // Stored strings need not end with a NUL, nor be of even size.
    text.resize(WideLength(text.c_str()) < text.size() ? WideLength(text.c_str()) : text.size());
    return text;
}

// Both type and size must match, so a string or a shorter value under this name gives the fallback
// instead of a half-filled number.
DWORD RegKey::Dword(const char16_t* name, DWORD fallback) const {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return fallback;
    }
    return value;
}

// The value's type is not checked, which lets MultiString read through here too. nullopt means the
// value could not be read, while an empty vector means it exists with no bytes.
std::optional<std::vector<BYTE>> RegKey::Binary(const char16_t* name) const {
    DWORD size = 0;
    if (RegQueryValueExW(m_key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(m_key, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call reports how much it really wrote, which is less than the first size if the
    // value shrank in between.
    data.resize(size);
    return data;
}

std::vector<std::u16string> RegKey::MultiString(const char16_t* name) const {
    std::vector<std::u16string> list;
    const auto data = Binary(name);
    if (!data) {
        return list;
    }
    // Halving the byte count drops an odd last byte, so the copy stays within both buffers.
    std::u16string all(data->size() / 2, u'\0');
    std::memcpy(all.data(), data->data(), all.size() * 2);
    for (std::u16string_view rest = all; !rest.empty();) {
        const std::size_t nul = rest.find(u'\0');
        // An empty string marks the end of the list: "a", NUL, "b", NUL, NUL gives a and b and
        // stops at the third NUL. A last string without a NUL is still taken whole, since find
        // then returns npos and the rest becomes empty.
        if (nul == 0) {
            break;
        }
        list.emplace_back(rest.substr(0, nul));
        rest = nul == std::u16string_view::npos ? std::u16string_view() : rest.substr(nul + 1);
    }
    return list;
}

// Returns a finished copy of the names, so a caller may delete the subkeys while walking the list
// without shifting the enumeration index.
std::vector<std::u16string> RegKey::SubKeys() const {
    std::vector<std::u16string> names;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        // Must be set anew on each round: the call takes the buffer size in it and leaves the
        // name's length there, without the NUL. Key names have at most 255 characters, so 256 is
        // enough.
        DWORD cch = 256;
        if (RegEnumKeyExW(m_key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, cch);
    }
}

LONG RegKey::SetString(const char16_t* name, std::u16string_view text, DWORD type) {
    const std::u16string t(text);
    // The size counts bytes and includes the terminating NUL, so "ab" is stored as 6 bytes.
    return RegSetValueExW(m_key, name, 0, type, reinterpret_cast<const BYTE*>(t.c_str()),
                          static_cast<DWORD>((t.size() + 1) * 2));
}

LONG RegKey::SetDword(const char16_t* name, DWORD value) {
    return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG RegKey::SetBinary(const char16_t* name, const void* data, std::size_t size) {
    return RegSetValueExW(m_key, name, 0, REG_BINARY, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size));
}

// Writes the layout MultiString reads: a NUL after each string and one more at the end, so {"a",
// "b"} takes 5 characters or 10 bytes. The strings must not be empty, because reading stops at the
// first empty one.
LONG RegKey::SetMultiString(const char16_t* name, const std::vector<std::u16string>& list) {
    std::u16string all;
    for (const auto& s : list) {
        all += s;
        all += u'\0';
    }
    all += u'\0';
    return RegSetValueExW(m_key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                          static_cast<DWORD>(all.size() * 2));
}

// Maps character for character, so "\\srv\p" becomes ",,srv,p" and UnescapeName can turn it back.
// The round trip holds for names without a comma, which is why AddPrinter refuses them.
std::u16string EscapeName(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& c : key) {
        c = c == u'\\' ? u',' : c;
    }
    return key;
}

std::u16string UnescapeName(std::u16string_view key) {
    std::u16string name(key);
    for (char16_t& c : name) {
        c = c == u',' ? u'\\' : c;
    }
    return name;
}

std::u16string PrinterKeyPath(std::u16string_view printer) {
    return std::u16string(kPrinters) + u"\\" + EscapeName(printer);
}

// Driver names are not escaped, so a backslash in one would lead into a deeper key; LoadDriver and
// AddDriver reject such names before they come here.
std::u16string DriverKeyPath(std::u16string_view driver) {
    return std::u16string(kDrivers) + u"\\" + std::u16string(driver);
}

std::u16string JobKeyPath(std::u16string_view printer, DWORD id) {
    char digits[16];
    // Ten digits hold the largest DWORD, 4294967295, and the padding makes job 42 "0000000042",
    // which sorts before "0000000100".
    std::snprintf(digits, sizeof digits, "%010u", id); // key order is id order
    return PrinterKeyPath(printer) + u"\\Jobs\\" + FromUtf8(digits);
}

std::optional<std::vector<BYTE>> CheckedDevMode(std::optional<std::vector<BYTE>> bytes) {
    if (!bytes || bytes->size() < kDevModeFixedPart) {
        return std::nullopt;
    }
    WORD size = 0;
    WORD extra = 0;
    // Copied out with memcpy because the bytes are a plain buffer, not a DEVMODEW object.
    std::memcpy(&size, bytes->data() + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, bytes->data() + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    // The two sizes must account for each stored byte: a dmSize of 220 with a dmDriverExtra of 100
    // needs exactly 320 bytes. Otherwise code that trusts the sizes would read past the end or
    // miss driver data.
    if (size < kDevModeFixedPart || static_cast<std::size_t>(size) + extra != bytes->size()) {
        std::fprintf(stderr, "spooler: a stored device mode of %zu bytes says %u + %u: ignored\n",
                     bytes->size(), size, extra);
        return std::nullopt;
    }
    return bytes;
}

// The caller vouches that dmSize + dmDriverExtra bytes can be read at the pointer; the driver's
// private data follows the public part directly. Null or a too small dmSize gives an empty vector.
std::vector<BYTE> DevModeBytes(const DEVMODEW* devMode) {
    if (devMode == nullptr || devMode->dmSize < kDevModeFixedPart) {
        return {};
    }
    const auto* p = reinterpret_cast<const BYTE*>(devMode);
    return std::vector<BYTE>(p, p + devMode->dmSize + devMode->dmDriverExtra);
}

// Pass a fresh record: userDevMode is left untouched when the user's key cannot be opened. Apart
// from the name and the key itself, missing values are no error and take the defaults below.
LONG LoadPrinter(std::u16string_view name, PrinterRecord& r) {
    RegKey key;
    if (name.empty()) {
        return ERROR_INVALID_PRINTER_NAME;
    }
    const LONG e = key.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name));
    if (e != ERROR_SUCCESS) {
        return e == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME : e;
    }
    // Without a Name value the name is rebuilt from the key, in its stored spelling and not in the
    // caller's.
    if ((r.name = key.String(u"Name")).empty()) {
        r.name = UnescapeName(StoredSpelling(kPrinters, EscapeName(name)));
    }
    r.server = key.String(u"Server");
    r.share = key.String(u"Share Name");
    r.port = key.String(u"Port");
    r.driver = key.String(u"Printer Driver");
    r.comment = key.String(u"Description");
    r.location = key.String(u"Location");
    r.sepFile = key.String(u"Separator File");
    r.processor = key.String(u"Print Processor", u"WinPrint");
    r.datatype = key.String(u"Datatype", u"RAW");
    r.parameters = key.String(u"Parameters");
    r.attributes = key.Dword(u"Attributes");
    r.priority = key.Dword(u"Priority", 1);
    r.defaultPriority = key.Dword(u"Default Priority");
    r.startTime = key.Dword(u"StartTime");
    r.untilTime = key.Dword(u"UntilTime");
    r.status = key.Dword(u"Status");
    r.openError = key.Dword(u"Open Error");
    r.globalDevMode = CheckedDevMode(key.Binary(u"Default DevMode"));
    RegKey jobs;
    r.jobs =
        jobs.Open(key.Handle(), u"Jobs") == ERROR_SUCCESS ? static_cast<DWORD>(jobs.SubKeys().size()) : 0;
    RegKey user;
    if (user.Open(HKEY_CURRENT_USER, kUserDevModes) == ERROR_SUCCESS) {
        // Value names, unlike key names, may contain backslashes, so the printer's name is used
        // here unescaped.
        r.userDevMode = CheckedDevMode(user.Binary(r.name.c_str()));
    }
    return ERROR_SUCCESS;
}

std::vector<std::u16string> PrinterNames() {
    RegKey printers;
    std::vector<std::u16string> names;
    if (printers.Open(HKEY_LOCAL_MACHINE, kPrinters) != ERROR_SUCCESS) {
        return names;
    }
    for (const std::u16string& keyName : printers.SubKeys()) {
        RegKey key;
        // A printer whose key cannot be opened, for example because it was deleted after the
        // listing, is left out.
        if (key.Open(printers.Handle(), keyName) == ERROR_SUCCESS) {
            names.push_back(key.String(u"Name", UnescapeName(keyName)));
        }
    }
    return names;
}

// Each failure to open the key is reported as an unknown driver, whereas LoadPrinter passes on
// errors other than a missing key. Dependent files are appended, so the record should be fresh.
LONG LoadDriver(std::u16string_view name, DriverRecord& r) {
    RegKey key;
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
        key.Open(HKEY_LOCAL_MACHINE, DriverKeyPath(name)) != ERROR_SUCCESS) {
        return ERROR_UNKNOWN_PRINTER_DRIVER;
    }
    r.name = StoredSpelling(kDrivers, name);
    r.driverPath = FullDriverPath(key.String(u"Driver"));
    r.dataFile = FullDriverPath(key.String(u"Data File"));
    r.configFile = FullDriverPath(key.String(u"Configuration File"));
    r.helpFile = FullDriverPath(key.String(u"Help File"));
    r.monitor = key.String(u"Monitor");
    r.defaultDatatype = key.String(u"Datatype");
    r.version = key.Dword(u"Version", 3);
    for (const auto& file : key.MultiString(u"Dependent Files")) {
        r.dependentFiles.push_back(FullDriverPath(file));
    }
    return ERROR_SUCCESS;
}

std::vector<std::u16string> DriverNames() {
    RegKey drivers;
    return drivers.Open(HKEY_LOCAL_MACHINE, kDrivers) == ERROR_SUCCESS ? drivers.SubKeys()
                                                                       : std::vector<std::u16string>{};
}

std::vector<JobRecord> LoadJobs(std::u16string_view printer) {
    std::vector<JobRecord> list;
    RegKey jobs;
    if (jobs.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer) + u"\\Jobs") != ERROR_SUCCESS) {
        return list;
    }
    for (const std::u16string& keyName : jobs.SubKeys()) {
        RegKey key;
        if (key.Open(jobs.Handle(), keyName) != ERROR_SUCCESS) {
            continue;
        }
        JobRecord j;
        // Base 10 is given explicitly because the padded key names start with zeros, which base 0
        // would read as octal.
        j.id = static_cast<DWORD>(std::strtoul(ToUtf8(keyName).c_str(), nullptr, 10));
        j.document = key.String(u"Document");
        j.datatype = key.String(u"Datatype");
        j.user = key.String(u"User");
        j.machine = key.String(u"Machine");
        j.status = key.Dword(u"Status");
        j.priority = key.Dword(u"Priority", 1);
        j.totalPages = key.Dword(u"TotalPages");
        j.pagesPrinted = key.Dword(u"PagesPrinted");
        j.size = key.Dword(u"Size");
        // A value of any other size is ignored, leaving the submission time all zero.
        if (const auto t = key.Binary(u"Submitted"); t && t->size() == sizeof(SYSTEMTIME)) {
            std::memcpy(&j.submitted, t->data(), sizeof(SYSTEMTIME));
        }
        list.push_back(std::move(j));
    }
    return list;
}

} // namespace ikw::spooler
