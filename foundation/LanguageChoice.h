// Choosing the language section of a model's profile for the current user, reading keys from
// it, and finding the language resource library.
#pragma once

#include "foundation/CLanguageSection.h"
#include "win/types.h"

// The entry for a language id (primary language in the low 10 bits, sub-language in the high
// 6): the exact match, else the first with the same primary language, else the first English
// one, else the first entry; NULL when there are none.
const LanguageEntry* PickLanguageEntry(const LanguageEntry* entries, int count, LANGID languageId);

// Chooses the section: the user's language, else English (United States), else the first
// language in file order, each only when its "ResDll" exists in the profile's folder. `size`
// is the output's size in BYTES. Answers the name's length in characters (0: no usable
// language, the name is empty); -1 bad arguments or a name longer than a section name may be,
// -3 out of memory, -4 output too small, with the characters needed (terminator included)
// stored through `size`.
int GetLanguageSectionName(LPWSTR out, LPDWORD size, LPCWSTR profilePath);
// 0 when the chosen section has a non-empty value for the key, -1 otherwise (output emptied).
// `size` is in BYTES.
int GetLanguageString(LPCWSTR key, LPWSTR out, LPDWORD size, LPCWSTR profilePath);
// The same with every argument checked for NULL first.
int GetLanguageStringChecked(LPCWSTR key, LPWSTR out, LPDWORD size, LPCWSTR profilePath);
// The key's integer in the chosen section, `defaultValue` when there is no usable section; -1
// only when the choice itself fails (callers must guard against it).
int GetCurLangInt(LPCWSTR key, int defaultValue, LPCWSTR profilePath);

// Full path of the language resource library: what the driver's language module answers when
// that file exists, else the install folder joined with the chosen section's "ResDll". `size`
// is in characters. FALSE (output emptied) without a profile, a "ResDll" or an install folder:
// a library is never taken from the current folder. The "ResDll" was found beside the profile
// during the choice; an installation keeps the profile in its install folder.
BOOL GetResPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
