// The printer's "@BDC PS" replies to the "ii" command: the chip information form ("II:") and
// the remaining pages form ("IR:"), 8-bit text read byte by byte with every length checked
// against the bytes that are really there.
#pragma once

#include "win/types.h"
#include "windows/InkChipInfo.h"

class CTraceLog;

inline constexpr char kChipReplyHeader[] = "@BDC PS\r\n";
inline constexpr int kChipReplyHeaderSize = 9;
// A chip reply ends with one of these directly after a field's ";" or a skipped byte.
inline constexpr unsigned char kChipReplyEnd = 0xFF;
inline constexpr unsigned char kChipReplyFormFeed = 0x0C;

BOOL HasChipReplyHeader(const char* reply, int length);
// Two hexadecimal digits (either case) to a byte; the conversion stops at the first character
// that is not one: a bad first digit leaves *out as it was, a bad second leaves the first digit
// times 16. TRUE only when both are digits.
BOOL ChipHexToByte(const char* two, unsigned char* out);
// The "II:" form of a reply that starts with the header, into a record reset to unknown: 1
// parsed, -1 not (each refusal traced). Fields keep what they were given before a refusal.
int ParseChipInfoReply(const char* reply, int length, InkChipInfo& info, CTraceLog& trace);
// The "IR:" form: 1 with both page counts; 0 for another form, or a group that reads "NAVL" or
// "BUSY"; -1 for no reply, a reply without the header, or one cut short or not closed by ";".
int ParseVornRemainReply(const char* reply, int length, int* first, int* second);
