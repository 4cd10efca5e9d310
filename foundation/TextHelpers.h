// Text tests and conversions shared by the windows and the engine.
#pragma once

#include "win/types.h"

// TRUE when the text from the last "." begins with ".chm" (case ignored; only those four
// characters count).
BOOL IsChmFile(LPCWSTR path);
// 0 when the first `count` characters of both texts agree with A-Z folded to a-z, compared
// after widening through the ANSI code page; otherwise the sign of the first difference. A
// NULL text counts as empty.
int CompareAnsiNoCase(LPCSTR left, LPCSTR right, int count);
// TRUE when a character of the text is of the right-to-left type in the system locale.
BOOL HasRightToLeftText(LPCWSTR text);
// Narrows a name through the ANSI code page into `out` of `outSize` bytes, terminated; with a
// NULL `out` the size needed. 0 for a size of 0 with a buffer, a buffer too small, or a
// character the code page cannot hold (ERROR_NO_UNICODE_TRANSLATION): an outside library
// must never be given a name with "?" in place of a character.
int WideToAnsi(LPSTR out, LPCWSTR wide, int outSize);
