#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikw/text.h"
#include "win/error.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/process.h"

namespace ikw {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

// The Windows rules: the program token ends at the closing quote or the first blank, with no
// backslash rules; in the other arguments 2n backslashes before a quote give n and the quote
// opens or closes a quoted part, 2n+1 give n and a literal quote, other backslashes are
// literal; a doubled quote inside a quoted part gives a quote and ends the part.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    std::u16string program;
    if (i < n && line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') {
            program.push_back(line[i++]);
        }
        if (i < n) {
            ++i;
        }
    } else {
        while (i < n && !IsBlank(line[i])) {
            program.push_back(line[i++]);
        }
    }
    args.push_back(program);
    for (;;) {
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t count = 0;
                while (i < n && line[i] == u'\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(count / 2, u'\\');
                    if (count % 2 == 1) {
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(count, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                    quoted = false;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        args.push_back(arg);
    }
    return args;
}

} // namespace ikw

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    if (lpCmdLine == nullptr || pNumArgs == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> args;
    if (*lpCmdLine == 0) {
        // An empty line stands for the program alone.
        WCHAR exe[MAX_PATH];
        const DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        args.emplace_back(exe, len < MAX_PATH ? len : 0);
    } else {
        args = ikw::SplitCommandLine(ikw::WideView(lpCmdLine));
    }
    std::size_t chars = 0;
    for (const auto& a : args) {
        chars += a.size() + 1;
    }
    const std::size_t pointers = (args.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, pointers + chars * sizeof(WCHAR)));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* argv = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointers);
    for (std::size_t k = 0; k < args.size(); ++k) {
        argv[k] = text;
        std::memcpy(text, args[k].data(), args[k].size() * sizeof(WCHAR));
        text[args[k].size()] = 0;
        text += args[k].size() + 1;
    }
    argv[args.size()] = nullptr;
    *pNumArgs = static_cast<int>(args.size());
    return argv;
}
