/*
 * Keeps one interpreted printer status and turns it into answers and display texts. The
 * constructor copies what the caller supplies, and the plain getters read those copies alone. For
 * the sub-message, the status row gives a string id, the ink table tells which condition bits
 * matter for that id, and the marked slots are turned into names by CPrnInkInfoEx and filled into
 * the loaded template. The static functions need no object: one asks the spooler for a job's data
 * type, the others build the ink status text from levels and the monitoring context.
 */
#include "engine/CPrinterStatus.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/CPrnInkInfoEx.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/WinVersion.h"
#include "ikw/text.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/spooler.h"

namespace {

constexpr BYTE kPrinting = 3;
constexpr int kNamedInkSlots = 4;

// Which bits of a slot's nibble name the slot, in which condition word.
struct InkMessageRow {
    int nSubMsgId;
    DWORD dwErrorBits;   // any of these set in dwErrorCondition
    DWORD dwWarningBits; // any of these set in dwWarningCondition
    DWORD dwErrorVeto;   // and none of these in dwErrorCondition
};
// A slot's nibble is tested against the masks of one row. An error nibble of 0x8 marks the slot
// for 3103 and 3026 but not for 3024, whose mask is 0x7. The last row works on warnings: bit 0x1
// marks the slot unless the same slot has error bit 0x8.
constexpr InkMessageRow kInkMessages[] = {
    {3024, 0x7, 0, 0}, {3029, 0x7, 0, 0}, {3032, 0x7, 0, 0},
    {3103, 0x8, 0, 0}, {3026, 0xE, 0, 0}, {3051, 0, 0x1, 0x8},
};

// IsInkMessage and MarkedInkSlots both search here, so they agree on which ids have a row; null
// means the id names no inks.
const InkMessageRow* FindInkMessage(int subMsgId) {
    const auto* row = std::find_if(std::begin(kInkMessages), std::end(kInkMessages),
                                   [subMsgId](const InkMessageRow& r) { return r.nSubMsgId == subMsgId; });
    return row != std::end(kInkMessages) ? row : nullptr;
}

} // namespace

IKW_POLL_PATH CPrinterStatus::CPrinterStatus(const StatusClassInfo* pStatusClassInfo) {
    CTraceLog log(u"CPrinterStatus::CPrinterStatus");
    std::memset(static_cast<void*>(&m_StatusBuff), 0, sizeof(m_StatusBuff));
    // Without a source the object stays at its defaults: not valid, not reset, with a zeroed
    // record.
    if (pStatusClassInfo == nullptr) {
        return;
    }
    log.Print(u"pStatusClassInfo->pStatusBuff = %#x\n",
              static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pStatusClassInfo->pStatusBuff)));
    // Only a parsed record makes the object valid. The status row and display type are copied
    // independently, so they can be filled while IsValid() is FALSE. The structures are copied,
    // and the pointers to them are not kept.
    if (pStatusClassInfo->pStatusBuff != nullptr) {
        m_StatusBuff = *pStatusClassInfo->pStatusBuff;
        m_bValid = TRUE;
    }
    if (pStatusClassInfo->pStatusInfo != nullptr) {
        m_StatusInfo = *pStatusClassInfo->pStatusInfo;
    }
    if (pStatusClassInfo->pDispType != nullptr) {
        m_DispType = *pStatusClassInfo->pDispType;
    }
    m_TsInfo = pStatusClassInfo->tsInfo;
    m_bReset = pStatusClassInfo->bReset;
}

int CPrinterStatus::GetStatusBuff(StatusBuff* out) const {
    if (!m_bValid || out == nullptr) {
        return 0;
    }
    *out = m_StatusBuff;
    return 1;
}

IKW_POLL_PATH int CPrinterStatus::GetPrintingState() const {
    if (!m_bValid) {
        return 0;
    }
    return m_StatusBuff.bStatus == kPrinting ? 2 : 1;
}

int CPrinterStatus::GetDispTypeInfo(DispTypeRow* out) const {
    if (out == nullptr) {
        return 0;
    }
    *out = m_DispType;
    return 1;
}

DWORD CPrinterStatus::GetTsInfo(TsInfo* out) const {
    if (out != nullptr) {
        *out = m_TsInfo;
    }
    // The kind is returned whether or not a record came with the status, and a null out simply
    // skips the copy.
    return m_TsInfo.dwType;
}

BOOL CPrinterStatus::GetStatusJobID(DWORD* out) const {
    CTraceLog log(u"CPrinterStatus::GetStatusJobID");
    if (out == nullptr || !m_bValid) {
        return FALSE;
    }
    *out = m_StatusBuff.dwJobId;
    log.Print(u"Status Reply Job ID = 0x%x\n", static_cast<unsigned>(*out));
    return TRUE;
}

bool CPrinterStatus::IsInkMessage(int subMsgId) {
    return FindInkMessage(subMsgId) != nullptr;
}

// Each slot owns four bits of both condition words, slot 0 the lowest. For id 3051 with
// dwWarningCondition 0x0011 and dwErrorCondition 0x0080, slots 0 and 1 both have the warning bit,
// but the error nibble 0x8 rules slot 1 out, so the result is 1. For id 3103 the same error word
// marks slot 1 and gives 2.
unsigned CPrinterStatus::MarkedInkSlots(int subMsgId, const StatusBuff& buff) {
    const InkMessageRow* row = FindInkMessage(subMsgId);
    if (row == nullptr) {
        return 0;
    }
    unsigned slots = 0;
    for (int slot = 0; slot < kNamedInkSlots; ++slot) {
        const int shift = 4 * slot;
        const DWORD error = (buff.dwErrorCondition >> shift) & 0xF;
        const DWORD warning = (buff.dwWarningCondition >> shift) & 0xF;
        const bool named = ((error & row->dwErrorBits) != 0 || (warning & row->dwWarningBits) != 0) &&
                           (error & row->dwErrorVeto) == 0;
        if (named) {
            slots |= 1u << slot;
        }
    }
    return slots;
}

BOOL CPrinterStatus::IsEMFSpool(DWORD jobId, LPCWSTR printerName, LPCWSTR portName) {
    CTraceLog log(u"CPrinterStatus::IsEMFSpool");
    log.Print(u"JobID : %d, PrinterName : %s, PortName : %s\n", static_cast<int>(jobId),
              printerName != nullptr ? printerName : u"", portName != nullptr ? portName : u"");
    const LPCWSTR name = printerName != nullptr ? printerName : portName;
    HANDLE printer = nullptr;
    if (name == nullptr || !OpenPrinterForUse(name, &printer, nullptr)) {
        return FALSE;
    }
    BOOL emf = FALSE;
    DWORD needed = 0;
    // This call has no buffer and only asks for the size, so its result is not checked. If the job
    // cannot be found, needed stays too small and the answer remains FALSE.
    GetJobW(printer, jobId, 1, nullptr, 0, &needed);
    if (needed >= sizeof(JOB_INFO_1W)) {
        // The size covers the structure and the strings behind it. pDatatype points into this
        // buffer, so it may be used only while the buffer lives.
        std::vector<BYTE> buffer(needed);
        if (GetJobW(printer, jobId, 1, buffer.data(), needed, &needed)) {
            const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
            const std::u16string_view type = job->pDatatype != nullptr ? job->pDatatype : u"";
            log.Print(u"DataType : %s\n", job->pDatatype != nullptr ? job->pDatatype : u"");
            // A substring search, because EMF data types carry a version, as in "NT EMF 1.008";
            // "RAW" does not match.
            emf = type.find(u"EMF") != std::u16string_view::npos ? TRUE : FALSE;
        }
    }
    ClosePrinter(printer);
    log.Print(u"bEMFSpool : %d\n", emf);
    return emf;
}

namespace {

// A string of the language resource library, whatever its length; empty when it is missing.
std::u16string LoadResourceString(int id) {
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself instead of
    // copying it. That text need not end in a null, so the string is built from the returned
    // length.
    LPCWSTR text = nullptr;
    const HINSTANCE module = GetMonitorContext()->GetResourceInstance();
    const int length = id > 0 && id <= 0xFFFF && module != nullptr
                           ? LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0)
                           : 0;
    return length > 0 && text != nullptr ? std::u16string(text, static_cast<std::size_t>(length))
                                         : std::u16string();
}

} // namespace

void CPrinterStatus::GetMainMessage(std::u16string* out) const {
    if (out != nullptr) {
        *out = LoadResourceString(m_StatusInfo.MainMsgId);
    }
}

int CPrinterStatus::GetSubMessage(std::u16string* out) const {
    CTraceLog log(u"CPrinterStatus::GetSubMessage");
    if (out == nullptr) {
        return 0;
    }
    const std::u16string text = LoadResourceString(m_StatusInfo.SubMsgId);
    // Ids without ink names, and ink messages whose template is missing, go out as loaded; the
    // printer's driver is not consulted for them.
    if (!IsInkMessage(m_StatusInfo.SubMsgId) || text.empty()) {
        *out = text;
        return static_cast<int>(out->size());
    }
    const unsigned slots = MarkedInkSlots(m_StatusInfo.SubMsgId, m_StatusBuff);
    std::u16string names;
    // One object serves the whole loop, so a driver data file found for one slot is reused for the
    // next.
    CPrnInkInfoEx inks(GetMonitorContext()->m_BaseInfo.m_strPrinterName.c_str());
    for (int slot = 0; slot < kNamedInkSlots; ++slot) {
        std::u16string name;
        // A slot whose name cannot be built is left out and the others are still listed. Names
        // follow slot order, each ending in its own line break.
        if ((slots & (1u << slot)) != 0 && inks.GetStatusInkName(m_StatusBuff, slot, &name) != 0 &&
            !name.empty()) {
            names += name;
            names += u"\r\n";
        }
    }
    // The template comes from the language library: its leading marker is filled, nothing else.
    *out = FillTemplateInOrder(text, {u"%s"}, {names});
    log.Print(u"csSubMsg = %s\n", out->c_str());
    return static_cast<int>(out->size());
}

IKW_POLL_PATH void DeleteStatusObject(CPrinterStatus* pStatus) {
    delete pStatus;
}

std::u16string CPrinterStatus::GetInkStatusURL(const int* levels, int count, BOOL bHeader) {
    CTraceLog trace(u"CPrinterStatus::GetInkStatusURL");
    if (levels == nullptr) {
        return {};
    }
    std::u16string format;
    // The address format is fetched first because the header is of no use without it: when it is
    // missing, the result is empty even if a header was asked for.
    if (!GetStatusUrlText(FALSE, &format)) {
        trace.Print(u"IDS_INKSTATUSURL not found\n");
        return {};
    }
    std::u16string header;
    std::u16string headerFormat;
    // The comparison is with TRUE itself, so another nonzero value gives no header. A missing
    // header format is no failure; the levels then stand alone.
    if (bHeader == TRUE && GetStatusUrlText(TRUE, &headerFormat)) {
        const CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
        WCHAR model[261] = {};
        GetPrivateProfileStringW(info.m_strModelID.c_str(), u"IOURLMDL", u"", model, 261,
                                 info.m_strProfileName.c_str());
        // A nation code of -1 is written as 0, as is the code on systems where IsWinNT() is false.
        int nation = IsWinNT() ? GetNationCode() : 0;
        nation = nation == -1 ? 0 : nation;
        header =
            FillTemplateInOrder(headerFormat, {u"%s", u"%d"}, {model, ikw::FromUtf8(std::to_string(nation))});
        trace.Print(u"InkStatusURL(header) = %s\n", (header + format).c_str());
    }
    constexpr int kTexts = 6;
    constexpr int kLevels = 4;
    // Six texts are prepared but only the first four can receive a level; the last two stay "NA".
    // Levels 80, 252, 0 with a count of 3 give "80", "NA", "0", "NA", "NA", "NA".
    std::u16string texts[kTexts] = {u"NA", u"NA", u"NA", u"NA", u"NA", u"NA"};
    for (int i = 0; i < kLevels; ++i) {
        // A level past count becomes 0xFC, which is 252 and so just above the limit tested below.
        // Only the low byte counts: 286 reads as 30, and -1 reads as 255, hence "NA".
        const int level = i < count ? (levels[i] & 0xFF) : 0xFC;
        if (level <= 251) {
            texts[i] = ikw::FromUtf8(std::to_string(level));
        }
    }
    // The header is filled already: only the address format takes the levels, so that a
    // placeholder in the header's texts stays as it is.
    const std::u16string url =
        header + FillTemplateInOrder(format, {u"%d", u"%s", u"%s", u"%s", u"%s", u"%s", u"%s"},
                                     {u"4", texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
    trace.Print(u"InkStatusURL = %s\n", url.c_str());
    return url;
}

std::u16string CPrinterStatus::GetInkStatusURL(const StatusBuff* buff, BOOL bHeader) {
    if (buff == nullptr) {
        return {};
    }
    // Slots the record does not report keep 252 and read "NA". The count is capped at 4, the size
    // of this array, so further inks are ignored. An ink count of 2 with levels 70 and 40 gives
    // 70, 40, 252, 252.
    int levels[4] = {252, 252, 252, 252};
    const int count = std::min<int>(buff->bInkCount, 4);
    for (int i = 0; i < count; ++i) {
        levels[i] = buff->bInkLevel[i];
    }
    return GetInkStatusURL(levels, 4, bHeader);
}
