/*
 * Turns a printer's raw status reply into a status number, its table row with buttons, and a
 * CPrinterStatus. CreateStatusObject leads: the channel's kind picks the coded or text parser or
 * the tag lookup, the parsers fill a StatusBuff, and GetStatusNo matches that record against a
 * table whose first fitting row wins. The row is then copied, its buttons are adjusted to the
 * channel and the print queue, and a troubleshooting action is looked for when SetTroubleFile has
 * named a file beforehand. A parser failure ends the call with null, whatever was filled in by
 * then.
 */
#include "engine/CStatusInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/CTwApiChannel.h"
#include "engine/StatusReply.h"
#include "foundation/CDriverUtility.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "foundation/TextHelpers.h"
#include "ikw/registry.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/spooler.h"

namespace {

constexpr std::string_view kCodedPrefix{"@BDC ST2\r\n"};
constexpr std::string_view kTextPrefix{"@BDC ST\r\n"};
constexpr int kCodedHeaderLength = 12; // prefix and the 16-bit body length
constexpr BYTE kStatusTag = 0xFE;

// Codes of the coded reply's fields.
enum : BYTE {
    FIELD_STATE = 0x01,
    FIELD_ERROR = 0x02,
    FIELD_WARNINGS = 0x04,
    FIELD_SKIPPED_06 = 0x06,
    FIELD_RC_CODE = 0x0E,
    FIELD_INKS = 0x0F,
    FIELD_CANCEL = 0x13,
    FIELD_JOB = 0x19,
    FIELD_EXT = 0x1F,
    FIELD_LOGO = 0x24,
};
constexpr BYTE kCancelRequested = 0x81;
constexpr BYTE kMaxJobKind = 3;
constexpr int kJobHeaderLength = 5; // kind and the 32-bit job id
constexpr BYTE kLongInkEntry = 4;   // element size that adds the extra byte
constexpr int kMaxTextInkCodes = 20;

struct InkPair {
    BYTE inkCode;
    BYTE colorCode;
};
constexpr InkPair kInkPairs[] = {{3, 1}, {5, 3}, {4, 2}, {1, 0}};

struct LevelMark {
    BYTE mark;
    BYTE level;
};
// The letters 'i', 'n', 'r' and 'w' are 105, 110, 114 and 119, above the highest percentage, so
// one byte can carry either a mark or a level from 0 to 100.
constexpr LevelMark kCodedLevelMarks[] = {{'n', INK_LEVEL_UNKNOWN},
                                          {'r', INK_LEVEL_REPLACE},
                                          {'w', INK_LEVEL_REPLACE},
                                          {'i', INK_LEVEL_OTHER_KIND}};

struct LevelWord {
    const char* word;
    BYTE level;
};
constexpr LevelWord kTextLevelWords[] = {{"NA", INK_LEVEL_UNKNOWN},
                                         {"RE", INK_LEVEL_REPLACE},
                                         {"WE", INK_LEVEL_REPLACE},
                                         {"CI", INK_LEVEL_OTHER_KIND}};

BYTE ClampPercent(BYTE value) {
    return std::min<BYTE>(value, 100);
}

// Folds the bytes most significant first: 0x12, 0x34 gives 0x1234. With more than four bytes the
// earlier ones are shifted out, so the last four remain; a count of 0 gives 0.
DWORD BigEndianTail(const BYTE* data, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | data[i];
    }
    return value;
}

// One {ink code, colour code, level[, extra]} entry of field 0x0F.
bool ParseInkEntry(CTraceLog& log, StatusBuff* out, const BYTE* entry, bool withExtra) {
    // An ink code found in the table is taken as sent. Otherwise the colour code decides: an entry
    // {9, 2, 50} has no known code, and colour 2 yields ink code 4. When neither is known the
    // entry fails, and with it the whole reply.
    BYTE inkCode = 0;
    const BYTE colorCode = entry[1];
    for (const InkPair& pair : kInkPairs) {
        if (entry[0] == pair.inkCode) {
            inkCode = pair.inkCode;
        }
    }
    if (inkCode == 0) {
        for (const InkPair& pair : kInkPairs) {
            if (colorCode == pair.colorCode) {
                inkCode = pair.inkCode;
            }
        }
        if (inkCode == 0) {
            return false;
        }
    }
    // Entries are appended after those already stored, so a second ink field in the same reply
    // continues the list; one entry more than the record holds fails the parse.
    const int index = out->bInkCount;
    if (index >= STATUSBUFF_MAX_INKS) {
        return false;
    }
    // The mark test reads the raw byte, not the clamped level: 'r' (114) is clamped to 100 and
    // then replaced by INK_LEVEL_REPLACE, while an unlisted 120 stays 100.
    BYTE level = ClampPercent(entry[2]);
    for (const LevelMark& mark : kCodedLevelMarks) {
        if (entry[2] == mark.mark) {
            level = mark.level;
        }
    }
    log.Print(u"ink %d: code %d colour %d level %d\n", index, inkCode, colorCode, level);
    out->wInkCode[index] = inkCode;
    out->wInkColor[index] = colorCode;
    out->bInkLevel[index] = level;
    if (withExtra) {
        out->bInkExtra[index] = entry[3];
    }
    out->bInkCount = static_cast<BYTE>(index + 1);
    out->bInkCodeCount = static_cast<BYTE>(index + 1);
    return true;
}

// The first byte gives the element size and the entries follow it. Only 4 selects the longer form;
// other values are read as three-byte entries. With data[0] of 3 and a length of 8, two entries
// use bytes 1 to 6 and byte 7 is left over.
bool ParseInkBlock(CTraceLog& log, StatusBuff* out, const BYTE* data, int length) {
    if (length < 1) {
        return true;
    }
    const bool withExtra = data[0] == kLongInkEntry;
    const int entrySize = withExtra ? 4 : 3;
    // Only whole entries are read; a short tail is ignored rather than read past the field.
    for (int offset = 1; length - offset >= entrySize; offset += entrySize) {
        if (!ParseInkEntry(log, out, data + offset, withExtra)) {
            return false;
        }
    }
    return true;
}

// One field of the coded reply; false fails the whole parse.
bool ParseCodedField(CTraceLog& log, StatusBuff* out, BYTE code, const BYTE* data, int length,
                     bool* sawState) {
    switch (code) {
    case FIELD_STATE:
        if (length != 1) {
            return false;
        }
        out->bStatus = data[0];
        *sawState = true;
        return true;
    case FIELD_ERROR:
        if (length != 1) {
            return false;
        }
        out->bError = data[0];
        return true;
    case FIELD_WARNINGS: {
        // A later list replaces an earlier one whole, so the count always describes the array.
        const int count = std::min(length, STATUSBUFF_MAX_WARNINGS);
        std::memset(out->bWarning, 0, sizeof(out->bWarning));
        std::memcpy(out->bWarning, data, static_cast<size_t>(count));
        out->bWarningCount = static_cast<BYTE>(count);
        return true;
    }
    case FIELD_SKIPPED_06:
        return length >= 1;
    case FIELD_RC_CODE:
        out->dwRCCode = BigEndianTail(data, length);
        return true;
    case FIELD_INKS:
        return ParseInkBlock(log, out, data, length);
    case FIELD_CANCEL:
        if (length != 1) {
            return false;
        }
        out->dwCancelRequest = data[0] == kCancelRequested ? 1 : 0;
        return true;
    case FIELD_JOB: {
        // A short field or a kind above 3 is passed over and leaves the job id and name as they
        // were; it does not fail the reply.
        if (length < kJobHeaderLength || data[0] > kMaxJobKind) {
            return true;
        }
        // The job id comes least significant byte first, the opposite of the codes read by
        // BigEndianTail: 0x10 0x02 0x00 0x00 is job 528.
        out->dwJobId = static_cast<DWORD>(data[1]) | (static_cast<DWORD>(data[2]) << 8) |
                       (static_cast<DWORD>(data[3]) << 16) | (static_cast<DWORD>(data[4]) << 24);
        const int nameLength = std::min(length - kJobHeaderLength, STATUSBUFF_JOBNAME_CHARS);
        std::memset(out->szJobName, 0, sizeof(out->szJobName));
        std::memcpy(out->szJobName, data + kJobHeaderLength, static_cast<size_t>(nameLength));
        return true;
    }
    case FIELD_EXT:
        // The count keeps the length as sent, while the copy stops at STATUSBUFF_EXTDATA_BYTES, so
        // the count alone is no bound for reading the array.
        out->dwExtCount = static_cast<DWORD>(length);
        std::memcpy(out->bExtData, data, static_cast<size_t>(std::min(length, STATUSBUFF_EXTDATA_BYTES)));
        return true;
    case FIELD_LOGO:
        out->dwLogoResult = BigEndianTail(data, length);
        return true;
    default:
        return true;
    }
}

// ---- text reply ----

bool IsTextTerminator(BYTE c) {
    return c == 0xFF || c == 0x0C;
}

// Reading position in a text reply. The Take methods move it only when they succeed, so a caller
// can try another reading at the same place; `statusFields` counts the state fields and becomes
// the result of ConvertAsciiStatus.
struct TextCursor {
    StatusBuff* out;
    const char* text;
    int length;
    int pos;
    int statusFields;

    int Left() const { return length - pos; }
    bool TakeHexByte(BYTE* value) {
        if (Left() < 2 || HexPairToByte(text + pos, value) == 0) {
            return false;
        }
        pos += 2;
        return true;
    }
    bool TakeChar(char c) {
        if (Left() < 1 || text[pos] != c) {
            return false;
        }
        ++pos;
        return true;
    }
    bool AtChar(char c) const { return Left() >= 1 && text[pos] == c; }
};

// Needs two hex digits and the semicolon behind them. The value is already stored when the
// semicolon is missing, so a failed parse can leave a partly filled record.
bool ParseTextByte(TextCursor& cur, BYTE* value) {
    return cur.TakeHexByte(value) && cur.TakeChar(';');
}

bool ParseTextState(TextCursor& cur) {
    if (!ParseTextByte(cur, &cur.out->bStatus)) {
        return false;
    }
    ++cur.statusFields;
    return true;
}

bool ParseTextError(TextCursor& cur) {
    return ParseTextByte(cur, &cur.out->bError);
}

bool ParseTextRC(TextCursor& cur) {
    return ParseTextByte(cur, &cur.out->bRC);
}

bool ParseTextCancel(TextCursor& cur) {
    BYTE value = 0;
    if (!ParseTextByte(cur, &value)) {
        return false;
    }
    cur.out->dwCancelRequest = value == kCancelRequested ? 1 : 0;
    return true;
}

// Levels follow each other without a separator: "32RE64;" gives 50, INK_LEVEL_REPLACE and 100. A
// list that runs out of text before its semicolon fails on the Left test, which also ends the
// loop.
bool ParseTextLevels(TextCursor& cur) {
    int count = 0;
    std::memset(cur.out->bInkLevel, 0, sizeof(cur.out->bInkLevel));
    while (!cur.AtChar(';')) {
        if (count == STATUSBUFF_MAX_INKS || cur.Left() < 2) {
            return false;
        }
        BYTE level = 0;
        bool isWord = false;
        for (const LevelWord& word : kTextLevelWords) {
            if (StartsWithAnsiNoCase(cur.text + cur.pos, 2, word.word, 2)) {
                level = word.level;
                isWord = true;
            }
        }
        if (isWord) {
            cur.pos += 2;
        } else if (cur.TakeHexByte(&level)) {
            level = ClampPercent(level);
        } else {
            return false;
        }
        cur.out->bInkLevel[count++] = level;
        cur.out->bInkCount = static_cast<BYTE>(count);
    }
    cur.out->bInkCount = static_cast<BYTE>(count);
    return cur.TakeChar(';');
}

bool ParseTextWarnings(TextCursor& cur) {
    int count = 0;
    std::memset(cur.out->bWarning, 0, sizeof(cur.out->bWarning));
    while (!cur.AtChar(';')) {
        BYTE code = 0;
        if (count == STATUSBUFF_MAX_WARNINGS || !cur.TakeHexByte(&code)) {
            return false;
        }
        cur.out->bWarning[count++] = code;
        cur.out->bWarningCount = static_cast<BYTE>(count);
        // The comma is optional, so "1011,12;" yields 0x10, 0x11 and 0x12.
        cur.TakeChar(',');
    }
    cur.out->bWarningCount = static_cast<BYTE>(count);
    return cur.TakeChar(';');
}

// Items beyond the tenth are checked but not kept: the record has room for ten ink codes.
bool ParseTextInkCodes(TextCursor& cur) {
    int count = 0;
    std::memset(cur.out->wInkCode, 0, sizeof(cur.out->wInkCode));
    while (!cur.AtChar(';')) {
        BYTE high = 0;
        BYTE low = 0;
        if (count == kMaxTextInkCodes || !cur.TakeHexByte(&high) || !cur.TakeHexByte(&low)) {
            return false;
        }
        if (count < STATUSBUFF_MAX_INKS) {
            cur.out->wInkCode[count] = static_cast<WORD>((high << 8) | low);
            cur.out->bInkCodeCount = static_cast<BYTE>(count + 1);
        }
        ++count;
        cur.TakeChar(',');
    }
    cur.out->bInkCodeCount = static_cast<BYTE>(std::min(count, STATUSBUFF_MAX_INKS));
    return cur.TakeChar(';');
}

struct TextField {
    std::string_view name;
    bool (*parse)(TextCursor&);
};
constexpr TextField kTextFields[] = {
    {"ST:", ParseTextState},    {"ER:", ParseTextError}, {"IQ:", ParseTextLevels},
    {"WR:", ParseTextWarnings}, {"RC:", ParseTextRC},    {"INK:", ParseTextInkCodes},
    {"CA:", ParseTextCancel},
};

const TextField* MatchTextField(const TextCursor& cur) {
    for (const TextField& field : kTextFields) {
        if (StartsWithAnsiNoCase(cur.text + cur.pos, cur.Left(), field.name.data(),
                                 static_cast<int>(field.name.size()))) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace

// Recognises the reply by its prefix and hands it to the matching parser. The result is non-zero
// only for a reply that parsed and held a state field. The record is reset first, so a null reply
// or an unknown prefix leaves nothing from an earlier poll in it.
IKW_POLL_PATH int CStatusInfo::ConvertStatusInfo(StatusBuff* out, const char* reply, int length) {
    CTraceLog log(u"CStatusInfo::ConvertStatusInfo");
    log.Print(u"iBuffSize = %d\n", length);
    if (out == nullptr) {
        return 0;
    }
    *out = StatusBuff{};
    if (reply == nullptr) {
        return 0;
    }
    if (StartsWithAnsiNoCase(reply, length, kCodedPrefix.data(), static_cast<int>(kCodedPrefix.size()))) {
        return ConvertBinaryStatus(out, reply, length);
    }
    if (StartsWithAnsiNoCase(reply, length, kTextPrefix.data(), static_cast<int>(kTextPrefix.size()))) {
        return ConvertAsciiStatus(out, reply, length);
    }
    return 0;
}

// Walks the body as code, length and value behind the 12-byte header. The bytes 01 01 05 set
// bStatus to 5 and move the position from 12 to 15. The record is filled field by field, so on
// FALSE it may hold the fields read before the bad one.
IKW_POLL_PATH BOOL CStatusInfo::ConvertBinaryStatus(StatusBuff* out, const char* reply, int length) {
    CTraceLog log(u"CStatusInfo::ConvertBinaryStatus");
    if (out == nullptr || reply == nullptr) {
        return FALSE;
    }
    log.DumpStatusReply(reply, length);
    const auto failAt = [&log](int offset) {
        log.Print(u"bad coded reply at offset %d\n", offset);
        return FALSE;
    };
    if (length < kCodedHeaderLength) {
        return failAt(length);
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(reply);
    // The body length is stored low byte first: 0x2C 0x01 is 300. A zero length, or one larger
    // than what follows the header, rejects the reply.
    const int bodyLength = bytes[10] | (bytes[11] << 8);
    if (bodyLength == 0 || bodyLength > length - kCodedHeaderLength) {
        return failAt(10);
    }
    const int bodyEnd = kCodedHeaderLength + bodyLength;
    bool sawState = false;
    for (int pos = kCodedHeaderLength; pos < bodyEnd;) {
        if (length - pos < 2) {
            return failAt(pos);
        }
        const BYTE code = bytes[pos];
        const int fieldLength = bytes[pos + 1];
        if (fieldLength > length - pos - 2 ||
            !ParseCodedField(log, out, code, bytes + pos + 2, fieldLength, &sawState)) {
            return failAt(pos);
        }
        pos += 2 + fieldLength;
    }
    // A reply without a state field fails even when its fields parsed, since GetStatusNo would
    // otherwise match on a state that was not sent.
    return sawState ? TRUE : FALSE;
}

// Starts right behind the prefix, which ConvertStatusInfo has compared before; it is not tested
// again here. After "ST:04;ER:00;" and a form feed the result is 1 and bStatus is 4. Without a
// state field the result is 0, the same as a failure.
int CStatusInfo::ConvertAsciiStatus(StatusBuff* out, const char* reply, int length) {
    CTraceLog log(u"CStatusInfo::ConvertAsciiStatus");
    if (out == nullptr || reply == nullptr) {
        return 0;
    }
    TextCursor cur{out, reply, length, static_cast<int>(kTextPrefix.size()), 0};
    while (cur.Left() > 0) {
        if (const TextField* field = MatchTextField(cur)) {
            cur.pos += static_cast<int>(field->name.size());
            if (!field->parse(cur)) {
                log.Print(u"bad text reply at offset %d\n", cur.pos);
                return 0;
            }
        } else if (!IsTextTerminator(static_cast<BYTE>(cur.text[cur.pos]))) {
            // Text between fields that names no field is passed over.
            ++cur.pos;
            continue;
        }
        // Reached after a field and also when the cursor stands on an end mark. A reply that stops
        // without 0xFF or 0x0C gives 0, even if its fields were good.
        if (cur.Left() >= 1 && IsTextTerminator(static_cast<BYTE>(cur.text[cur.pos]))) {
            return cur.statusFields;
        }
    }
    log.Print(u"text reply without its end mark\n");
    return 0;
}

// FindHbmTag answers 0 when it found the tag, the reverse of this method's 1 for success. On
// failure the target is left unchanged.
int CStatusInfo::ConvertHbmStatus(int* statusNo, const char* reply, int length) {
    CTraceLog log(u"CStatusInfo::ConvertHbmStatus");
    BYTE value = 0;
    if (FindHbmTag(reply, length, kStatusTag, &value) != 0) {
        return 0;
    }
    if (statusNo != nullptr) {
        *statusNo = value;
    }
    return 1;
}

// ---- interpretation ----

namespace {

constexpr DWORD kLocalCommandChannel = 0x10000005;
constexpr int kStepTableBase = 11010;
constexpr int kStatusPaperJam = 6;
constexpr int kStatusInstallCartridge = 19;

// Warning classes by the code's high nibble, in the order they win.
constexpr BYTE kWarningPriority[] = {0x2, 0x4, 0x3, 0x1};

// Answers 0 for an unlisted channel; CreateStatusObject then leaves the reply unparsed and still
// searches the table with kind 0.
int ChannelKind(DWORD channelId) {
    for (const StatusChannelRow& row : g_StatusChannelTable) {
        if (row.dwChannel == channelId) {
            return row.wKind;
        }
    }
    return 0;
}

int WarningCount(const StatusBuff* buff) {
    return std::min<int>(buff->bWarningCount, STATUSBUFF_MAX_WARNINGS);
}

int ConditionSlots(int inkColorNum) {
    return std::clamp(inkColorNum, 0, CONDITION_INK_SLOTS);
}

// A row with type 0 matches everything and ends the search, so rows behind it are not reached.
// Without one the last row serves, and the result is never null.
const DispTypeRow* FindDispType(int dispType) {
    for (const DispTypeRow& row : g_DispTypeTable) {
        if (row.DispType == dispType || row.DispType == 0) {
            return &row;
        }
    }
    return &g_DispTypeTable[std::size(g_DispTypeTable) - 1];
}

template <class LevelBits>
bool RowMatches(const StatusCodeRow& row, const StatusBuff* buff, bool hasWarnings, BYTE priority,
                LevelBits& levelBits) {
    // State, error, warning and ink condition must all agree, with STATUS_CODE_ANY or a zero mask
    // leaving a column open. The warning column is compared with the one priority warning, not
    // with the whole list, and one common bit is enough for the condition mask.
    if (row.sStatus != STATUS_CODE_ANY && row.sStatus != buff->bStatus) {
        return false;
    }
    if (row.sError != STATUS_CODE_ANY && static_cast<BYTE>(row.sError) != buff->bError) {
        return false;
    }
    const bool warningMatches = row.sWarning == STATUS_CODE_ANY ||
                                (row.sWarning == STATUS_CODE_NONE && !hasWarnings) ||
                                (hasWarnings && row.sWarning == priority);
    if (!warningMatches) {
        return false;
    }
    return row.dwConditionMask == 0 || (row.dwConditionMask & levelBits()) != 0;
}

// FALSE when the spooler cannot tell; *hasJob otherwise.
BOOL PrinterHasJob(LPCWSTR printerName, bool* hasJob) {
    HANDLE printer = nullptr;
    if (printerName == nullptr || printerName[0] == 0 || !OpenPrinterForUse(printerName, &printer, nullptr)) {
        return FALSE;
    }
    DWORD needed = 0;
    DWORD returned = 0;
    // With no buffer the call succeeds on an empty queue and otherwise reports the size needed.
    // Two jobs at most are asked for, as the caller only wants to know whether there is one. If
    // the queue changes in between, the second call can fail and the answer is then unknown.
    BOOL answered = EnumJobsW(printer, 0, 1, 2, nullptr, 0, &needed, &returned);
    if (!answered && needed > 0) {
        std::vector<BYTE> buffer(needed);
        answered = EnumJobsW(printer, 0, 1, 2, buffer.data(), needed, &needed, &returned);
    }
    ClosePrinter(printer);
    if (!answered) {
        return FALSE;
    }
    *hasJob = returned > 0;
    return TRUE;
}

// The status channel's local command channel: selected and not on the network.
bool HasLocalCommandChannel(const StatusEnvironment& env) {
    const bool byPrinter = !env.strPrinterName.empty();
    CTwApiChannel channel(byPrinter ? TW_NAME_PRINTER : TW_NAME_PORT,
                          byPrinter ? env.strPrinterName.c_str() : env.strPortName.c_str(),
                          kLocalCommandChannel, TW_MODE_COMMAND);
    return channel.IsChannelSelected() && (channel.GetSelectedMode() & TW_MODE_NETWORK) == 0;
}

// The driver utility's action for a status; the type stays none when it offers none.
void PickUtilityAction(CTraceLog& log, const StatusEnvironment& env, const StatusInfoRow& row, bool local,
                       TsInfo* info) {
    const CDriverUtility utility(env.strUtilityDllName.c_str());
    if (!utility.IsLoaded()) {
        return;
    }
    const auto supports = [&](int kind) {
        WORD answer = 0;
        return utility.IsSupportType(env.strPrinterName.c_str(), env.strDriverName.c_str(), kind, answer) &&
               answer != 0;
    };
    const auto choose = [&](DWORD type, DWORD param, LPCWSTR trace) {
        info->dwType = type;
        info->dwParam = param;
        log.Print(trace);
    };
    // The first condition that holds decides, even if its entry turns out to be absent: a paper
    // jam without the jam window gets no ink replacement offer. The setup and ink replacement
    // utilities need the local channel; the two windows do not.
    if (local && row.StatusNo == kStatusInstallCartridge && env.nSetupUtility != 0) {
        if (utility.HasEntry(UT_SETUPFROMIKW)) {
            choose(TROUBLESHOOT_TYPE_SETUP, 0, u"Setup Utility\n");
        }
    } else if (row.StatusNo == kStatusPaperJam) {
        if (supports(UT_SUPPORT_PAPER_JAM) && utility.HasEntry(WND_METHODPAPERJAM)) {
            choose(TROUBLESHOOT_TYPE_PAPERJAM, 0, u"Paper Jam Window\n");
        }
    } else if (local && (!utility.HasEntry(UT_ISSUPPORTTYPE) || supports(UT_SUPPORT_INK_REPLACEMENT)) &&
               utility.HasEntry(UT_INKREPLACEMENT)) {
        choose(TROUBLESHOOT_TYPE_UTILITY, 0, u"Ink Replacement Utility\n");
    } else if (utility.HasEntry(WND_INKREPLACEMENT)) {
        choose(TROUBLESHOOT_TYPE_WINDOW, static_cast<WORD>(row.TsParam), u"Ink Replacement Window\n");
    }
}

// Whether the machine's classes have an ".HTM" key; the answer is kept while no process of the
// machine writes its hive.
bool HasHtmAssociation() {
    static std::mutex lock;
    static ikw::registry::ReadStamp keptAt;
    static bool kept = false;
    static bool associated = false;
    ikw::registry::ReadStamp now;
    // The stamp is taken before the key is looked up. A write that falls in between leaves the
    // older stamp with the answer, so the next call looks again. Without a stamp nothing is kept
    // and the key is opened each time.
    const bool stamped = ikw::registry::CurrentReadStamp(HKEY_CLASSES_ROOT, now);
    if (stamped) {
        std::lock_guard guard(lock);
        if (kept && keptAt == now) {
            return associated;
        }
    }
    HKEY key = nullptr;
    const bool found = RegOpenKeyExW(HKEY_CLASSES_ROOT, u".HTM", 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (found) {
        RegCloseKey(key);
    }
    if (stamped) {
        std::lock_guard guard(lock);
        kept = true;
        keptAt = now;
        associated = found;
    }
    return found;
}

} // namespace

IKW_POLL_PATH int CStatusInfo::SetTroubleFile(LPCWSTR profilePath) {
    if (profilePath == nullptr) {
        m_strTroubleFile.clear();
        return 1;
    }
    m_strTroubleFile = profilePath;
    // Looked at when asked for: a poll gives its profile every time, and never asks.
    m_htmToLook = true;
    return 1;
}

// Does the look that SetTroubleFile postponed, once per path given, which is why a const method
// changes members. It only raises the flag: a look that finds nothing leaves the earlier value.
BOOL CStatusInfo::IsHtmAssoc() const {
    if (m_htmToLook) {
        m_htmToLook = false;
        if (HasHtmAssociation()) {
            bHtmAssoc = TRUE;
        }
    }
    return bHtmAssoc;
}

// Only the work-offline attribute decides; the status word is just logged. 0 stands for online and
// also for a printer that cannot be opened or queried.
int CStatusInfo::CheckPrinterOffline(LPCWSTR printerName) {
    CTraceLog log(u"CStatusInfo::CheckPrinterOffline");
    HANDLE printer = nullptr;
    if (printerName == nullptr || !OpenPrinterForUse(printerName, &printer, nullptr)) {
        return 0;
    }
    int offline = 0;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
            log.Print(u"Printer Attributes : %08X\n", static_cast<unsigned>(info->Attributes));
            log.Print(u"Printer Status : %08X\n", static_cast<unsigned>(info->Status));
            if ((info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0) {
                log.Print(u"Printer is Offline !!\n");
                offline = 1;
            }
        }
    }
    ClosePrinter(printer);
    return offline;
}

IKW_POLL_PATH int CStatusInfo::SearchStatusInfo(int kind, int statusNo) {
    for (std::size_t i = 0; i < std::size(g_StatusInfoTable); ++i) {
        if (g_StatusInfoTable[i].ChannelType == kind && g_StatusInfoTable[i].StatusNo == statusNo) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The class order decides before the position in the list: for 0x10, 0x31, 0x42 the classes 2, 4,
// 3, 1 are tried in turn and 0x42 wins. Codes of other classes count only when none of these four
// is present, and then the first in the list is taken. 0 means no warning.
BYTE CStatusInfo::GetPriorityWarning(const StatusBuff* buff) {
    const int count = WarningCount(buff);
    for (const BYTE nibble : kWarningPriority) {
        for (int i = 0; i < count; ++i) {
            if ((buff->bWarning[i] >> 4) == nibble) {
                return buff->bWarning[i];
            }
        }
    }
    return count > 0 ? buff->bWarning[0] : 0;
}

// The table is read from the top and the first matching row gives the number, so specific rows
// have to stand above general ones. 0 is also the answer when no row matched or the record was
// null.
IKW_POLL_PATH int CStatusInfo::GetStatusNo(const StatusBuff* buff, int inkColorNum) {
    CTraceLog log(u"CStatusInfo::GetStatusNo");
    if (buff == nullptr) {
        return 0;
    }
    const bool hasWarnings = WarningCount(buff) > 0;
    const BYTE priority = GetPriorityWarning(buff);
    bool levelKnown = false;
    DWORD level = 0;
    auto levelBits = [&]() {
        if (!levelKnown) {
            level = GetLevelConditionBits(buff, inkColorNum);
            levelKnown = true;
        }
        return level;
    };
    for (std::size_t i = 0; i < std::size(g_StatusCodeTable); ++i) {
        if (RowMatches(g_StatusCodeTable[i], buff, hasWarnings, priority, levelBits)) {
            log.Print(u"StatusCode Table index : %d\n", static_cast<int>(i));
            return g_StatusCodeTable[i].wStatusNo;
        }
    }
    return 0;
}

DWORD CStatusInfo::GetLevelConditionBits(const StatusBuff* buff, int inkColorNum) {
    DWORD bits = 0;
    // The profile's count is not bounded; the condition words hold eight slots.
    const int slots = ConditionSlots(inkColorNum);
    for (int slot = 0; slot < slots; ++slot) {
        for (const ConditionBitTable& table : g_ConditionBitTables) {
            if (buff->bInkLevel[slot] == table.bLevel) {
                bits |= table.dwBits[slot];
            }
        }
    }
    return bits;
}

DWORD CStatusInfo::GetWarningConditionBits(const StatusBuff* buff) {
    DWORD bits = 0;
    const int count = WarningCount(buff);
    for (int i = 0; i < count; ++i) {
        for (const WarningBitRow& row : g_WarningBitTable) {
            // Code 0 never matches, so neither a table row with code 0 nor a zero warning sets a
            // bit.
            if (row.bWarning != 0 && row.bWarning == buff->bWarning[i]) {
                bits |= row.dwBit;
            }
        }
    }
    return bits;
}

// Stores both condition words for the record. Despite its name, dwErrorCondition takes the ink
// level bits, not anything derived from bError.
IKW_POLL_PATH void CStatusInfo::SetConditionBits(StatusBuff* buff, int inkColorNum) {
    if (buff == nullptr) {
        return;
    }
    buff->dwWarningCondition = GetWarningConditionBits(buff);
    buff->dwErrorCondition = GetLevelConditionBits(buff, inkColorNum);
}

IKW_POLL_PATH void CStatusInfo::AdjustButtons(StatusInfoRow* row, DWORD channelId, BOOL remote, BOOL reset,
                                              LPCWSTR printerName) {
    CTraceLog log(u"CStatusInfo::AdjustButtons");
    if (row->Button2Id == STATUS_BUTTON_CANCEL_JOBS) {
        log.Print(u"Status is Offline\n");
        // Starts as true so that the cancel button goes away only when the spooler has answered
        // and the queue is empty.
        bool hasJob = true;
        if (PrinterHasJob(printerName, &hasJob) && !hasJob) {
            log.Print(u"Job Not found\n");
            row->Button2Id = 0;
        }
        return;
    }
    // Channel id 0 and the local command channel do not count as shared. A row with OK as its
    // single button is left alone.
    const bool shared = remote || (channelId != 0 && channelId != kLocalCommandChannel);
    if (shared && !(row->Button1Id == STATUS_BUTTON_OK && row->Button2Id == 0)) {
        log.Print(u"Button info changing\n");
        // With `reset` set the first button stays, unless it is the eject button; without it, the
        // first button becomes stop. The second goes in both cases.
        if (!reset || row->Button1Id == STATUS_BUTTON_EJECT) {
            row->Button1Id = STATUS_BUTTON_STOP;
        }
        row->Button2Id = 0;
    }
}

// Fills `info` with one action: a utility action if one is found, else a wizard resource, else
// type none. The section's switch in the trouble file must be positive before either is tried.
IKW_POLL_PATH void CStatusInfo::SetTroubleDialogInfo(const StatusEnvironment& env, const StatusInfoRow& row,
                                                     TsInfo* info) const {
    CTraceLog log(u"CStatusInfo::SetTroubleDialogInfo");
    *info = TsInfo{};
    WCHAR key[24] = {};
    FormatNumbered(key, std::size(key), u"TSS", row.TsSection);
    // The language choice answers -1 when it fails; only a positive switch turns it on.
    if (GetCurLangInt(key, 0, m_strTroubleFile.c_str()) <= 0) {
        log.Print(u"CStatusInfo::SetTroubleDialogInfo GetCurLangInt() == 0\n");
        return;
    }
    // Read as signed 16-bit: 0xFFFF is -1 and goes straight to the wizard, without loading the
    // driver utility.
    if (static_cast<SHORT>(row.TsParam) >= 0) {
        PickUtilityAction(log, env, row, HasLocalCommandChannel(env), info);
        if (info->dwType != TROUBLESHOOT_TYPE_NONE) {
            return;
        }
    }
    // Section 5 looks for resource 11015. The range test matters because a resource number has 16
    // bits, and MAKEINTRESOURCEW would cut a larger one down to a different resource.
    const int stepTable = kStepTableBase + row.TsSection;
    HRSRC resource = env.hResInstance != nullptr && stepTable > 0 && stepTable <= 0xFFFF
                         ? FindResourceW(env.hResInstance, MAKEINTRESOURCEW(stepTable), RT_RCDATA)
                         : nullptr;
    if (resource == nullptr) {
        log.Print(u"CStatusInfo::SetTroubleDialogInfo pTsInfo->dwType = 0 return\n");
        return;
    }
    info->dwType = TROUBLESHOOT_TYPE_WIZARD;
    info->hResource = resource;
}

// Returns a new object that the method keeps no hold of, or null when the reply cannot be parsed
// or the table has no row. On a channel of kind 1 or 2 the reply is parsed even with a forced
// number, so a bad reply gives null in that case as well.
IKW_POLL_PATH CPrinterStatus* CStatusInfo::CreateStatusObject(const StatusEnvironment& env, DWORD channelId,
                                                              const char* reply, int length,
                                                              int forcedStatusNo, BOOL remote, BOOL reset) {
    CTraceLog log(u"CStatusInfo::CreateStatusObject");
    log.Print(u"Channel : %08x\n", static_cast<unsigned>(channelId));
    const int kind = ChannelKind(channelId);
    StatusBuff buff;
    std::memset(static_cast<void*>(&buff), 0, sizeof(buff));
    int statusNo = -1;
    const int size = std::max(length, 0);
    if (reply != nullptr) {
        if (kind == 1) {
            if (ConvertStatusInfo(&buff, reply, size) == 0) {
                log.Print(u"not a status reply\n");
                return nullptr;
            }
            statusNo = GetStatusNo(&buff, env.nInkColorNum);
            SetConditionBits(&buff, env.nInkColorNum);
        } else if (kind == 2) {
            if (ConvertHbmStatus(&statusNo, reply, size) == 0) {
                log.Print(u"no status tag in the reply\n");
                return nullptr;
            }
        }
    }
    if (forcedStatusNo != 0) {
        statusNo = forcedStatusNo;
        log.Print(u"StatusNo : %d\n", statusNo);
    }
    int index = SearchStatusInfo(kind, statusNo);
    // A number without a row of its own falls back to the kind's general row.
    if (index < 0) {
        index = SearchStatusInfo(kind, STATUS_NO_ANY);
        if (index < 0) {
            log.Print(u"no status row for kind %d\n", kind);
            return nullptr;
        }
    }
    // A copy, because AdjustButtons edits the buttons and the table serves later calls too.
    StatusInfoRow row = g_StatusInfoTable[index];
    AdjustButtons(&row, channelId, remote, reset, env.strPrinterName.c_str());
    StatusClassInfo classInfo;
    // The record and row pointers lead to locals of this call and end with it. The record is
    // offered only for kind 1, the one kind that fills it.
    classInfo.pStatusBuff = kind == 1 && reply != nullptr ? &buff : nullptr;
    classInfo.pStatusInfo = &row;
    classInfo.pDispType = FindDispType(row.DispType);
    classInfo.bReset = reset;
    if (!m_strTroubleFile.empty()) {
        SetTroubleDialogInfo(env, row, &classInfo.tsInfo);
    }
    auto* status = new CPrinterStatus(&classInfo);
    log.Print(u"CreateStatusObject success\n");
    return status;
}

StatusEnvironment CStatusInfo::CurrentEnvironment() {
    StatusEnvironment env;
    FillEnvironment(env);
    return env;
}

// Reads the printer's settings from the monitor context, which must exist by then.
IKW_POLL_PATH void CStatusInfo::FillEnvironment(StatusEnvironment& env) {
    const CMonitorContext* context = GetMonitorContext();
    env.nInkColorNum = context->m_nInkColorNum;
    env.nSetupUtility = context->m_nSetupUtility;
    env.strPrinterName = context->m_BaseInfo.m_strPrinterName;
    env.strDriverName = context->m_BaseInfo.m_strDriverName;
    env.strPortName = context->m_BaseInfo.m_strPortName;
    env.strUtilityDllName = context->m_BaseInfo.m_strUtilityDllName;
    env.hResInstance = context->GetResourceInstance();
}

// Does the same work with the environment of the monitor context at the time of the call; the
// other overload lets the caller supply its own.
CPrinterStatus* CStatusInfo::CreateStatusObject(DWORD channelId, const char* reply, int length,
                                                int forcedStatusNo, BOOL remote, BOOL reset) {
    return CreateStatusObject(CurrentEnvironment(), channelId, reply, length, forcedStatusNo, remote, reset);
}
