/*
 * Reads two forms of a printer reply as counted bytes, never as a terminated string. Both have the
 * 9-byte header, three form letters at offset 9 and their own data from offset 12.
 * ParseChipInfoReply walks tagged fields with the help of kChipFields until an end byte, while
 * ParseVornRemainReply takes two groups of four digits from fixed places. ParseChipInfoReply does
 * not test the header itself, so its caller has to use HasChipReplyHeader first.
 */
#include "windows/ChipReply.h"

#include <cstring>

#include "engine/StatusReply.h"
#include "foundation/CTraceLog.h"
#include "ikw/text.h"

namespace {

constexpr int kFormAt = 9;
constexpr int kFormSize = 3;
constexpr int kVersionAt = 12;
constexpr int kFirstSeparatorAt = 14;
constexpr int kTagSize = 4;
constexpr int kRemainFirstAt = 12;
constexpr int kRemainSecondAt = 16;
constexpr int kRemainEndAt = 20;

// The fields of the "II:" form: two or four hexadecimal digits, or text up to the next ";".
struct ChipField {
    char tag[kTagSize + 1];
    int digits;
    BYTE InkChipInfo::*byteField;
    WORD InkChipInfo::*wordField;
};
// A row with 0 digits takes its length from the reply, and a row with neither member set goes to
// LOG. A new numeric field needs only a row here.
constexpr ChipField kChipFields[] = {
    {"PDY:", 2, &InkChipInfo::PDY, nullptr}, {"PDM:", 2, &InkChipInfo::PDM, nullptr},
    {"IC1:", 4, nullptr, &InkChipInfo::IC1}, {"IC2:", 4, nullptr, &InkChipInfo::IC2},
    {"IK1:", 2, &InkChipInfo::IK1, nullptr}, {"IK2:", 2, &InkChipInfo::IK2, nullptr},
    {"LOG:", 0, nullptr, nullptr},
};

// Four digits as two bytes, high first, each converted on its own.
void ReadHexWord(const char* four, WORD* value) {
    // Both halves start from the present value, because a bad first digit leaves its byte alone.
    // Starting from 0xFFFF, "12G4" gives 0x12FF and "1G34" gives 0x1034.
    auto high = static_cast<unsigned char>(*value >> 8);
    auto low = static_cast<unsigned char>(*value & 0xFF);
    ChipHexToByte(four, &high);
    ChipHexToByte(four + 2, &low);
    *value = static_cast<WORD>((high << 8) | low);
}

const ChipField* MatchField(const char* at, int available) {
    for (const ChipField& field : kChipFields) {
        if (StartsWithAnsiNoCase(at, available, field.tag, kTagSize)) {
            return &field;
        }
    }
    return nullptr;
}

bool IsUnavailableGroup(const char* group) {
    return StartsWithAnsiNoCase(group, 4, "NAVL", 4) || StartsWithAnsiNoCase(group, 4, "BUSY", 4);
}

} // namespace

// The header must match in case too, unlike the form letters and the field tags.
BOOL HasChipReplyHeader(const char* reply, int length) {
    return reply != nullptr && length >= kChipReplyHeaderSize &&
                   std::memcmp(reply, kChipReplyHeader, kChipReplyHeaderSize) == 0
               ? TRUE
               : FALSE;
}

BOOL ChipHexToByte(const char* two, unsigned char* out) {
    if (two == nullptr || out == nullptr) {
        return FALSE;
    }
    const int high = ikw::HexDigitValue(two[0]);
    if (high < 0) {
        return FALSE;
    }
    // "4G" stores 0x40 and still returns FALSE.
    const int low = ikw::HexDigitValue(two[1]);
    *out = static_cast<unsigned char>(high * 16 + (low < 0 ? 0 : low));
    return low < 0 ? FALSE : TRUE;
}

int ParseChipInfoReply(const char* reply, int length, InkChipInfo& info, CTraceLog& trace) {
    // Each length test stands before the read it covers: the form letters end at offset 11, the
    // version digits at 13.
    if (length < kVersionAt) {
        trace.Print(u"error 1\n");
        return -1;
    }
    if (!StartsWithAnsiNoCase(reply + kFormAt, length - kFormAt, "II:", kFormSize)) {
        trace.Print(u"error 6\n");
        return -1;
    }
    if (length < kVersionAt + 2) {
        trace.Print(u"error 2\n");
        return -1;
    }
    // The result is not used: a version with a bad first digit keeps the record's earlier value
    // and parsing goes on.
    ChipHexToByte(reply + kVersionAt, &info.FormatVersion);
    if (length < kFirstSeparatorAt + 1) {
        trace.Print(u"error 3\n");
        return -1;
    }
    if (reply[kFirstSeparatorAt] != ';') {
        trace.Print(u"error 4\n");
        return -1;
    }
    // The ";" after the version counts as a skipped byte.
    int pos = kFirstSeparatorAt + 1;
    for (;;) {
        if (pos >= length) {
            trace.Print(u"no end byte after offset %d\n", pos - 1);
            return -1;
        }
        const auto byte = static_cast<unsigned char>(reply[pos]);
        // The end bytes are looked for only between fields, so a form feed inside the LOG text is
        // part of that text.
        if (byte == kChipReplyEnd || byte == kChipReplyFormFeed) {
            return 1;
        }
        const ChipField* field = MatchField(reply + pos, length - pos);
        // Unknown text is passed over one byte at a time, so in "XIC1:" the tag is found after one
        // step.
        if (field == nullptr) {
            ++pos;
            continue;
        }
        const int valueAt = pos + kTagSize;
        int end = valueAt + field->digits;
        if (field->digits == 0) {
            const void* semicolon =
                std::memchr(reply + valueAt, ';', static_cast<std::size_t>(length - valueAt));
            // Without a semicolon the end becomes the length, which the next test refuses.
            end =
                semicolon != nullptr ? static_cast<int>(static_cast<const char*>(semicolon) - reply) : length;
        }
        // For a PDY tag at offset 15 the digits stand at 19 and 20 and the semicolon must be at
        // 21. Testing this first also keeps the digit reads below inside the reply.
        if (end >= length || reply[end] != ';') {
            trace.Print(u"field at offset %d not closed\n", pos);
            return -1;
        }
        if (field->byteField != nullptr) {
            ChipHexToByte(reply + valueAt, &(info.*field->byteField));
        } else if (field->wordField != nullptr) {
            ReadHexWord(reply + valueAt, &(info.*field->wordField));
        } else {
            // Cleared first so that a repeated LOG field replaces the earlier text instead of
            // adding to it.
            info.LOG.clear();
            for (int i = valueAt; i < end; ++i) {
                info.LOG.push_back(static_cast<char16_t>(static_cast<unsigned char>(reply[i])));
            }
        }
        pos = end + 1;
    }
}

int ParseVornRemainReply(const char* reply, int length, int* first, int* second) {
    const auto refuse = [](LPCWSTR why, int result) {
        CTraceLog trace(u"ParseVornRemainReply");
        trace.Print(why);
        return result;
    };
    if (first == nullptr || second == nullptr || !HasChipReplyHeader(reply, length) ||
        length < kRemainFirstAt) {
        return refuse(u"no remaining pages reply\n", -1);
    }
    if (!StartsWithAnsiNoCase(reply + kFormAt, length - kFormAt, "IR:", kFormSize)) {
        return 0;
    }
    if (length < kRemainEndAt) {
        return refuse(u"remaining pages reply cut short\n", -1);
    }
    // This must come before the conversion, which would take "BUSY" for 0xB000, as B is a
    // hexadecimal digit and the others are not.
    if (IsUnavailableGroup(reply + kRemainFirstAt) || IsUnavailableGroup(reply + kRemainSecondAt)) {
        return 0;
    }
    WORD value = 0;
    ReadHexWord(reply + kRemainFirstAt, &value);
    *first = value;
    // Back to 0 so that bad digits in the second group do not let the first count show through.
    value = 0;
    ReadHexWord(reply + kRemainSecondAt, &value);
    *second = value;
    // Both counts are already written at this point, so a caller may use them only when the result
    // is 1.
    if (length <= kRemainEndAt || reply[kRemainEndAt] != ';') {
        return refuse(u"remaining pages reply not closed\n", -1);
    }
    return 1;
}
