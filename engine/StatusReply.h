// Byte-level helpers of the printer's status replies, shared by the reply parsers.
#pragma once

#include "win/types.h"

// Looks for a tag in a short-form reply ("hbm" and {tag, length, data} fields up to tag 0xFF).
// -1 when the reply is not of the short form, 1 when the tag is missing or carries no data,
// 0 when found, with its first data byte copied to destination.
int FindHbmTag(const char* reply, int length, BYTE tag, BYTE* destination);

// Two hexadecimal digits (either case) to one byte: 1 and the byte, or 0 on any other character.
int HexPairToByte(const char* pair, BYTE* out);

// TRUE when the first count bytes of text are those of prefix, A-Z and a-z counted equal (the
// printers' prefixes and field names are ASCII, so no code page is involved).
bool StartsWithAnsiNoCase(const char* text, int length, const char* prefix, int count);
