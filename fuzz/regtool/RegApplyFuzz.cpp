// Applying a .reg file: any file that parses is imported as one transaction into a registry of
// the fuzzer's own, or refused whole; what its last line sets reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzRoot.h"
#include "regtool/RegTool.h"
#include "win/registry.h"

namespace {

void UseOwnRoot() {
    (void)fuzzroot::OwnRoot("reg-apply");
}

// The next input starts from an empty registry again: every key the file reached goes.
void Clean(const std::vector<ikw::regtool::RegOp>& ops) {
    std::set<std::pair<HKEY, std::u16string>> tops;
    for (const auto& op : ops) {
        const std::u16string top = op.subKey.substr(0, op.subKey.find(u'\\'));
        if (!top.empty()) {
            tops.emplace(op.root, top);
        } else if (op.kind == ikw::regtool::RegOp::SetValue) {
            RegDeleteValueW(op.root, op.valueName.c_str());
        }
    }
    for (const auto& [root, top] : tops) {
        ikw::regtool::DeleteTree(root, top);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseOwnRoot();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ikw::regtool::RegOp> ops;
    ikw::regtool::RegError error;
    if (!ikw::regtool::ParseRegText(text, ops, error)) {
        return 0;
    }
    const LONG imported = ikw::regtool::ImportText(text, &error);
    if (imported == ERROR_SUCCESS && !ops.empty() && ops.back().kind == ikw::regtool::RegOp::SetValue) {
        const auto& last = ops.back();
        HKEY key = nullptr;
        if (RegOpenKeyExW(last.root, last.subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            __builtin_trap();
        }
        std::vector<BYTE> stored(last.data.size() + 1);
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(stored.size());
        const LONG e = RegQueryValueExW(key, last.valueName.c_str(), nullptr, &type, stored.data(), &bytes);
        RegCloseKey(key);
        stored.resize(bytes);
        if (e != ERROR_SUCCESS || type != last.type || stored != last.data) {
            __builtin_trap();
        }
    }
    Clean(ops);
    return 0;
}
