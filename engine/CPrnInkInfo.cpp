/*
 * Builds cartridge names from two sources: a colour name in a resource module and a type text in
 * the printer driver's data file. The spooler is asked for the data file through the printer name,
 * and a file once found is kept in the object. The type text is then read from the file by the key
 * of the cartridge kind. It is either appended to the colour name in a buffer owned by the object,
 * or copied to the caller's buffer, with its slashes turned into line breaks if asked.
 */
#include "engine/CPrnInkInfo.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/spooler.h"

namespace {

// Indexed by enCardridgeNum, so the order must follow the enum. A kind added there without a key
// here would leave a null pointer in the array.
constexpr std::array<const char16_t*, CARDRIDGE_NUM> kInkInfoKeys = {
    u"BK", u"CL", u"CY", u"MA", u"YE", u"LC",  u"LM", u"DY",
    u"PK", u"LK", u"MK", u"RD", u"BL", u"LLK", u"CB", u"OR"};

constexpr char16_t kInkInfoSection[] = u"InkInfo";

} // namespace

CPrnInkInfo::CPrnInkInfo(HINSTANCE hInst) : m_hInst(hInst) {}

CPrnInkInfo::~CPrnInkInfo() {
    delete[] m_pszJoined;
}

HINSTANCE CPrnInkInfo::GetNameModule() const {
    return m_hInst != nullptr ? m_hInst : GetMonitorContext()->GetResourceInstance();
}

BOOL CPrnInkInfo::GetVifInkKey(LPCWSTR dataFile, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]) {
    if (out == nullptr) {
        return FALSE;
    }
    // Emptied before the other checks, so a refused kind or file leaves an empty text and not old
    // content.
    out[0] = u'\0';
    if (dataFile == nullptr || *dataFile == u'\0' || cardridgeNum < 0 || cardridgeNum >= CARDRIDGE_NUM) {
        return FALSE;
    }
    // The default is empty, so a missing key and an empty value both end in FALSE.
    GetPrivateProfileStringW(kInkInfoSection, kInkInfoKeys[static_cast<std::size_t>(cardridgeNum)], u"", out,
                             PRNINK_TEXT_CHARS, dataFile);
    return out[0] != u'\0' ? TRUE : FALSE;
}

BOOL CPrnInkInfo::GetCardridgeTypeName(UINT stringId, WCHAR out[PRNINK_TEXT_CHARS]) {
    if (out == nullptr) {
        return FALSE;
    }
    CTraceLog trace(u"CPrnInkInfo::GetCardridgeTypeName");
    const HINSTANCE module = GetNameModule();
    trace.Print(u"hInst = %#x\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(module)));
    return LoadStringW(module, stringId, out, PRNINK_TEXT_CHARS) > 0 ? TRUE : FALSE;
}

BOOL CPrnInkInfo::GetDataFile(LPCWSTR printerName) {
    // Once a file is known, printerName is no longer looked at. Only a success is kept: after a
    // failure the next call asks the spooler again.
    if (!m_strDataFile.empty()) {
        return TRUE;
    }
    CTraceLog trace(u"CPrnInkInfo::GetDataFile");
    HANDLE printer = nullptr;
    if (printerName == nullptr || *printerName == u'\0' ||
        !OpenPrinterForUse(printerName, &printer, nullptr)) {
        trace.Print(u"OpenPrinter failed\n");
        return FALSE;
    }
    DWORD needed = 0;
    // Asks for the size only; a failure leaves needed below the structure's size, which the test
    // below catches.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    BOOL ok = FALSE;
    if (needed >= sizeof(DRIVER_INFO_2W) &&
        GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
        if (driver->pDataFile != nullptr && *driver->pDataFile != u'\0') {
            // pDataFile points into the local buffer, so the path is copied into the member before
            // the buffer goes.
            m_strDataFile = driver->pDataFile;
            trace.Print(u"Vif Name = %s\n", m_strDataFile.c_str());
            ok = TRUE;
        }
    }
    if (!ok) {
        trace.Print(u"no driver data file\n");
    }
    ClosePrinter(printer);
    return ok;
}

LPCWSTR CPrnInkInfo::GetCardridgeTypeNum(LPCWSTR printerName, UINT stringId, int cardridgeNum) {
    CTraceLog trace(u"CPrnInkInfo::GetCardridgeTypeNum");
    trace.Print(u"lpPrnName = %s, uiCartNameID = %#x, enCardridgeNum = %d\n",
                printerName != nullptr ? printerName : u"", stringId, cardridgeNum);
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    if (!GetDataFile(printerName)) {
        return nullptr;
    }
    WCHAR name[PRNINK_TEXT_CHARS] = {};
    WCHAR type[PRNINK_TEXT_CHARS] = {};
    if (!GetCardridgeTypeName(stringId, name) || !GetVifInkKey(m_strDataFile.c_str(), cardridgeNum, type)) {
        trace.Print(u"no colour name or type text\n");
        return nullptr;
    }
    const std::u16string_view nameText(name);
    const std::u16string_view typeText(type);
    // Equality is refused as well, because one character is needed for the terminator. Two full
    // texts of 127 make 254 and fit.
    if (nameText.size() + typeText.size() >= PRNINK_JOINED_CHARS) {
        return nullptr;
    }
    // The braces zero the array, and that supplies the terminator, since the copies below move
    // characters only.
    auto* joined = new (std::nothrow) WCHAR[PRNINK_JOINED_CHARS]{};
    if (joined == nullptr) {
        return nullptr;
    }
    std::memcpy(joined, nameText.data(), nameText.size() * sizeof(WCHAR));
    std::memcpy(joined + nameText.size(), typeText.data(), typeText.size() * sizeof(WCHAR));
    // The old buffer is released only when the new text is complete, so a call that fails earlier
    // leaves the previously returned text usable.
    delete[] m_pszJoined;
    m_pszJoined = joined;
    return m_pszJoined;
}

BOOL CPrnInkInfo::GetCardridgeType(LPCWSTR printerName, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]) {
    if (out == nullptr) {
        return FALSE;
    }
    out[0] = u'\0';
    return GetDataFile(printerName) && GetVifInkKey(m_strDataFile.c_str(), cardridgeNum, out) ? TRUE : FALSE;
}

BOOL CPrnInkInfo::GetVifInkInfoVertical(LPCWSTR printerName, int cardridgeNum, WCHAR out[PRNINK_TEXT_CHARS]) {
    return GetCardridgeType(printerName, cardridgeNum, out) && MakeVertical(out) ? TRUE : FALSE;
}

// Works in a growing string and writes back at the end. Each slash adds one character: "A/B/C"
// grows from 5 to 7. A text of 126 characters with one slash becomes 127 and just fits with its
// terminator; with two slashes it reaches 128, so the text is emptied and FALSE returned.
BOOL CPrnInkInfo::MakeVertical(WCHAR text[PRNINK_TEXT_CHARS]) {
    if (text == nullptr) {
        return FALSE;
    }
    // The text is the caller's buffer of 128 characters: read no further, terminated or not.
    std::size_t length = 0;
    while (length < PRNINK_TEXT_CHARS - 1 && text[length] != u'\0') {
        ++length;
    }
    std::u16string lines(text, length);
    for (std::size_t slash = lines.find(u'/'); slash != std::u16string::npos;
         slash = lines.find(u'/', slash)) {
        lines.replace(slash, 1, u"\r\n");
        slash += 2;
        if (lines.size() >= PRNINK_TEXT_CHARS) {
            text[0] = u'\0';
            return FALSE;
        }
    }
    // The extra character is the terminator.
    std::memcpy(text, lines.c_str(), (lines.size() + 1) * sizeof(WCHAR));
    return TRUE;
}
