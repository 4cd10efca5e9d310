// The .reg text of registry editors ("Windows Registry Editor Version 5.00"): parsed into
// operations, imported in one transaction, and written back out from the registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"

namespace ikw::regtool {

struct RegOp {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = CreateKey;
    int line = 0;
    HKEY root = nullptr;
    std::u16string subKey;
    std::u16string valueName; // empty: the default value (@)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegError {
    int line = 0; // 0: not a line's fault (file missing, registry refusal before any line)
    std::string message;
};

// Parses the text: UTF-16LE or UTF-8 after a byte-order mark; without one, a "REGEDIT4" file in
// the ANSI code page (its hex text data too) and a "Windows Registry Editor Version 5.00" file in
// UTF-8. False on the first malformed or undecodable line, with its number, and no operations.
bool ParseRegText(std::string_view bytes, std::vector<RegOp>& ops, RegError& error);

// Imports the text as one transaction: on any failure nothing of it is stored. ERROR_SUCCESS,
// ERROR_INVALID_DATA for a malformed line, or the registry's error code.
LONG ImportText(std::string_view bytes, RegError* error = nullptr);
LONG ImportFile(const std::string& hostPath, RegError* error = nullptr);

enum class Encoding { Utf16, Utf8 };
// The key (a full path such as "HKEY_CURRENT_USER\Software\Norva") with its subkeys as .reg
// text. ERROR_FILE_NOT_FOUND when the key is missing.
LONG ExportKey(std::u16string_view keyPath, std::string& out, Encoding encoding = Encoding::Utf16);

// Deletes a key with all its subkeys (missing: ERROR_FILE_NOT_FOUND).
LONG DeleteTree(HKEY root, std::u16string_view subKey);

} // namespace ikw::regtool
