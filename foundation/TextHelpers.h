// Text tests and conversions shared by the windows and the engine.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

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
// Widens an outside caller's name through the ANSI code page; FALSE (and `out` empty) when a
// byte has no mapping, as the name would then reach another printer.
BOOL AnsiToWideName(LPCSTR name, std::u16string* out);

// TRUE when both texts agree with only A-Z folded to a-z (no other letter is folded).
BOOL EqualAsciiNoCase(std::u16string_view left, std::u16string_view right);
// TRUE when the text begins with the prefix, A-Z folded to a-z.
BOOL StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view prefix);
// TRUE for a web address, the only kind of address the system hands to the shell: "http://" or
// "https://" first, without case.
BOOL IsWebAddress(std::u16string_view address);
// The address as the shell gets it when it is a web address: an "http://" or "https://" address
// as it is, or a bare host name with an optional port and path ("www.shop.example/ink") with
// "http://" in front. Empty for anything else (a file, a program, another scheme).
std::u16string WebAddressForShell(std::u16string_view address);
// The name of a named kernel object made from a printer name: the prefix and the name, each "\"
// of the name replaced by "/" (a "\" outside a namespace prefix would make the name invalid).
std::u16string MakeMutexName(std::u16string_view prefix, LPCWSTR name);
// The model field of a device ID: the text after "MDL:" up to the next ";". FALSE when there is
// none (no "MDL:", or no ";" after it).
BOOL GetDeviceIdModel(std::u16string_view deviceId, std::u16string* pModel);
// A decimal number at the start of the text (blanks and a sign allowed); FALSE when no digit.
BOOL ParseDecimal(std::u16string_view text, int* pValue);
// `prefix` and the number as "%03d" writes it, into `out` of `chars` characters (terminated);
// the text's length, or -1 (and `out` empty) when it does not fit.
int FormatNumbered(LPWSTR out, std::size_t chars, std::u16string_view prefix, int number);

// Fills a template that comes from outside the program (a resource string, a profile or
// registry value) without ever handing it to printf: each "%s" in turn takes the next text, an
// empty one once the texts run out; any other "%" stays as it is.
std::u16string FillTemplate(std::u16string_view templ, std::initializer_list<std::u16string_view> texts);
// The same for markers expected in a fixed order ("%d" then "%s", say): text i replaces the
// first markers[i] after the previous replacement. Markers that do not follow in that order,
// and markers beyond the list, stay as text.
std::u16string FillTemplateInOrder(std::u16string_view templ,
                                   std::initializer_list<std::u16string_view> markers,
                                   std::initializer_list<std::u16string_view> texts);
