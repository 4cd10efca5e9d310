/*
 * Applies .reg text to the registry. ImportFile reads the bytes and ImportText parses them into a
 * list of operations, which it then runs in order inside one transaction. Value operations act on
 * the key opened by the latest CreateKey, so their order must be kept. The first refusal stops the
 * run and is reported with its line through Refused.
 */
#include <fstream>
#include <sstream>

#include "RegTool.h"
#include "ikw/registry.h"

namespace ikw::regtool {
namespace {

LONG Refused(RegError* error, int line, LONG code) {
    if (error != nullptr) {
        error->line = line;
        error->message = "the registry refused the line (error " + std::to_string(code) + ")";
    }
    return code;
}

} // namespace

// Removes the subkeys first, since RegDeleteKeyW refuses a key that still has any. An error midway
// returns at once, with the subkeys handled so far already deleted.
LONG DeleteTree(HKEY root, std::u16string_view subKey) {
    const std::u16string sub(subKey);
    HKEY h = nullptr;
    LONG e = RegOpenKeyExW(root, sub.c_str(), 0, KEY_ALL_ACCESS, &h);
    if (e != ERROR_SUCCESS) {
        return e;
    }
    WCHAR name[256];
    for (;;) {
        DWORD cch = 256;
        // The index stays 0 because each pass deletes the subkey it found and the next one moves
        // into its place; counting up would skip some.
        e = RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (e == ERROR_SUCCESS) {
            e = DeleteTree(h, std::u16string_view(name, cch));
        }
        if (e != ERROR_SUCCESS) {
            RegCloseKey(h);
            return e;
        }
    }
    RegCloseKey(h);
    return RegDeleteKeyW(root, sub.c_str());
}

LONG ImportText(std::string_view bytes, RegError* error) {
    std::vector<RegOp> ops;
    RegError parseError;
    // The whole text is parsed before the first change, so a syntax error leaves the registry
    // untouched.
    if (!ParseRegText(bytes, ops, parseError)) {
        if (error != nullptr) {
            *error = parseError;
        }
        return ERROR_INVALID_DATA;
    }
    registry::Transaction transaction;
    HKEY current = nullptr;
    const auto closeCurrent = [&current] {
        if (current != nullptr) {
            RegCloseKey(current);
            current = nullptr;
        }
    };
    for (const RegOp& op : ops) {
        LONG e = ERROR_SUCCESS;
        switch (op.kind) {
        case RegOp::CreateKey:
            closeCurrent();
            e = RegCreateKeyExW(op.root, op.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &current, nullptr);
            break;
        case RegOp::DeleteKey:
            // The open key may lie inside the tree about to be deleted, so its handle is released
            // first.
            closeCurrent();
            e = DeleteTree(op.root, op.subKey);
            // A key that is already absent counts as deleted, so importing the same file twice
            // works.
            e = e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
            break;
        case RegOp::SetValue:
            e = RegSetValueExW(current, op.valueName.c_str(), 0, op.type, op.data.data(),
                               static_cast<DWORD>(op.data.size()));
            break;
        case RegOp::DeleteValue:
            e = RegDeleteValueW(current, op.valueName.c_str());
            e = e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
            break;
        }
        if (e != ERROR_SUCCESS) {
            closeCurrent();
            return Refused(error, op.line, e); // the transaction drops everything
        }
    }
    // The last key is still open here, and its handle is released before the commit.
    closeCurrent();
    const LONG e = transaction.Commit();
    return e == ERROR_SUCCESS ? e : Refused(error, 0, e);
}

LONG ImportFile(const std::string& hostPath, RegError* error) {
    // Binary mode hands the bytes to the parser unchanged, without newline translation.
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        if (error != nullptr) {
            error->line = 0;
            error->message = "cannot read " + hostPath;
        }
        return ERROR_FILE_NOT_FOUND;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ImportText(text.str(), error);
}

} // namespace ikw::regtool
