// registry_child set <root> <key> <name> <dword>   writes a DWORD (creating the key)
// registry_child get <root> <key> <name> [times]   prints the DWORD, or "error <code>" (of the
//                                                  last of `times` reads, each opening the key)
// registry_child fill <root> <key> <prefix> <n>    writes n DWORD values <prefix>0 .. <prefix>n-1
// registry_child batch <root> <key> <prefix> <n>   the same in one transaction
// registry_child delete-key <root> <key>           deletes the key (it has no subkeys)
// registry_child delete-tree <root> <key>          deletes the key and every key below it
// registry_child rounds <root> <key> <n>           per round i = 1..n: writes i to "A\v" and
//                                                  "B\v", every 20th round makes "Made<i>" with
//                                                  v = i and deletes "Made<i-20>", then prints i
// registry_child delete <root> <key> <name>        deletes the value
// registry_child serve <root> <key> <name>         per line of input: "r" prints the DWORD (read
//                                                  through the key held open) or "error <code>",
//                                                  "w N" writes N and prints "ok" or the error,
//                                                  "h N" the same, held after it told other
//                                                  processes of it and before it commits: it
//                                                  prints "published" and goes on at the next line
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ikw/registry.h"
#include "ikw/text.h"

namespace {

LONG DeleteTree(HKEY root, const std::u16string& key) {
    HKEY h = nullptr;
    LONG e = RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &h);
    std::vector<std::u16string> subkeys;
    for (DWORD i = 0; e == ERROR_SUCCESS; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        const LONG r = RegEnumKeyExW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) {
            e = r == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : r;
            break;
        }
        subkeys.emplace_back(name, chars);
    }
    RegCloseKey(h);
    for (const std::u16string& sub : subkeys) {
        e = e == ERROR_SUCCESS ? DeleteTree(root, key + u"\\" + sub) : e;
    }
    return e == ERROR_SUCCESS ? RegDeleteKeyW(root, key.c_str()) : e;
}

LONG SetDword(HKEY root, const std::u16string& key, const std::u16string& name, DWORD v) {
    HKEY h = nullptr;
    LONG e = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (e == ERROR_SUCCESS) {
        e = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(h);
    }
    return e;
}

// The hook of a held write: says that it is held, and waits for the line that lets it go on.
void HoldWrite() {
    std::printf("published\n");
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        std::exit(1);
    }
}

std::u16string Number(DWORD n) {
    return ikw::FromUtf8(std::to_string(n));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    const std::string verb = argv[1];
    HKEY root = ikw::registry::RootFromName(ikw::FromUtf8(argv[2]));
    const std::u16string key = ikw::FromUtf8(argv[3]);
    if (verb == "delete-key" || verb == "delete-tree") {
        const LONG e = verb == "delete-key" ? RegDeleteKeyW(root, key.c_str()) : DeleteTree(root, key);
        if (e != ERROR_SUCCESS) {
            std::printf("error %d\n", static_cast<int>(e));
        }
        return e == ERROR_SUCCESS ? 0 : 1;
    }
    if (argc < 5) {
        return 2;
    }
    if (verb == "rounds") {
        LONG e = ERROR_SUCCESS;
        const DWORD rounds = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
        for (DWORD i = 1; i <= rounds && e == ERROR_SUCCESS; ++i) {
            e = SetDword(root, key + u"\\A", u"v", i);
            e = e == ERROR_SUCCESS ? SetDword(root, key + u"\\B", u"v", i) : e;
            if (e == ERROR_SUCCESS && i % 20 == 0) {
                e = SetDword(root, key + u"\\Made" + Number(i), u"v", i);
                if (e == ERROR_SUCCESS && i > 20) {
                    e = RegDeleteKeyW(root, (key + u"\\Made" + Number(i - 20)).c_str());
                }
            }
            std::printf(e == ERROR_SUCCESS ? "%u\n" : "error\n", i);
            std::fflush(stdout);
        }
        return e == ERROR_SUCCESS ? 0 : 1;
    }
    const std::u16string name = ikw::FromUtf8(argv[4]);
    HKEY h = nullptr;
    for (int i = verb == "get" && argc > 5 ? std::atoi(argv[5]) : 1; i > 1; --i) {
        DWORD v = 0;
        DWORD size = sizeof v;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
            RegCloseKey(h);
        }
    }
    LONG e = verb == "get"
                 ? RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h)
                 : RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (e == ERROR_SUCCESS && verb == "set" && argc > 5) {
        const DWORD v = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0));
        e = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    } else if (e == ERROR_SUCCESS && verb == "get") {
        DWORD v = 0;
        DWORD size = sizeof v;
        e = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        if (e == ERROR_SUCCESS) {
            std::printf("%u\n", v);
        }
    } else if (e == ERROR_SUCCESS && verb == "delete") {
        e = RegDeleteValueW(h, name.c_str());
    } else if (e == ERROR_SUCCESS && verb == "serve") {
        for (char line[64]; std::fgets(line, sizeof line, stdin) != nullptr;) {
            DWORD v = 0;
            DWORD size = sizeof v;
            const bool writes = line[0] == 'w' || line[0] == 'h';
            if (writes) {
                v = static_cast<DWORD>(std::strtoul(line + 1, nullptr, 0));
                ikw::registry::SetChangeHooks(nullptr, line[0] == 'h' ? &HoldWrite : nullptr);
                e = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                                   sizeof v);
                ikw::registry::SetChangeHooks(nullptr, nullptr);
            } else {
                e = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
            }
            if (e != ERROR_SUCCESS) {
                std::printf("error %d\n", static_cast<int>(e));
            } else if (writes) {
                std::printf("ok\n");
            } else {
                std::printf("%u\n", v);
            }
            std::fflush(stdout);
        }
        e = ERROR_SUCCESS;
    } else if (e == ERROR_SUCCESS && (verb == "fill" || verb == "batch") && argc > 5) {
        ikw::registry::Transaction batch;
        if (verb == "fill") {
            batch.Commit(); // each value a write of its own
        }
        const int n = std::atoi(argv[5]);
        for (int i = 0; i < n && e == ERROR_SUCCESS; ++i) {
            const std::u16string valueName = name + ikw::FromUtf8(std::to_string(i));
            const DWORD v = static_cast<DWORD>(i);
            e = RegSetValueExW(h, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                               sizeof v);
        }
        if (e == ERROR_SUCCESS) {
            e = batch.Commit();
        }
    }
    if (e != ERROR_SUCCESS) {
        std::printf("error %d\n", static_cast<int>(e));
    }
    RegCloseKey(h);
    return e == ERROR_SUCCESS ? 0 : 1;
}
