#include "foundation/TextHelpers.h"

#include <string>
#include <vector>

#include "win/codepage.h"
#include "win/error.h"
#include "win/string.h"

namespace {

std::u16string WidenAnsi(LPCSTR text) {
    if (text == nullptr || *text == '\0') {
        return {};
    }
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
    wide.resize(static_cast<size_t>(needed - 1));
    return wide;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

BOOL IsChmFile(LPCWSTR path) {
    if (path == nullptr || *path == u'\0') {
        return FALSE;
    }
    const std::u16string_view text(path);
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        return FALSE;
    }
    constexpr std::u16string_view kChm = u".chm";
    const std::u16string_view tail = text.substr(dot);
    if (tail.size() < kChm.size()) {
        return FALSE;
    }
    for (size_t i = 0; i < kChm.size(); ++i) {
        if (FoldAscii(tail[i]) != kChm[i]) {
            return FALSE;
        }
    }
    return TRUE;
}

int CompareAnsiNoCase(LPCSTR left, LPCSTR right, int count) {
    const std::u16string a = WidenAnsi(left);
    const std::u16string b = WidenAnsi(right);
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(i);
        const char16_t ca = n < a.size() ? FoldAscii(a[n]) : u'\0';
        const char16_t cb = n < b.size() ? FoldAscii(b[n]) : u'\0';
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == u'\0') {
            break;
        }
    }
    return 0;
}

BOOL HasRightToLeftText(LPCWSTR text) {
    if (text == nullptr || *text == u'\0') {
        return FALSE;
    }
    const int length = lstrlenW(text);
    std::vector<WORD> types(static_cast<size_t>(length) + 1, 0);
    if (!GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE2, text, length, types.data())) {
        return FALSE;
    }
    for (int i = 0; i < length; ++i) {
        if (types[static_cast<size_t>(i)] == C2_RIGHTTOLEFT) {
            return TRUE;
        }
    }
    return FALSE;
}

int WideToAnsi(LPSTR out, LPCWSTR wide, int outSize) {
    if (out != nullptr && outSize <= 0) {
        return 0;
    }
    if (wide == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0) {
        return 0;
    }
    if (usedDefault) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out == nullptr) {
        return needed;
    }
    if (needed > outSize) {
        out[0] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, out, outSize, nullptr, nullptr);
}

std::u16string FillTemplate(std::u16string_view templ, std::initializer_list<std::u16string_view> texts) {
    std::u16string out;
    out.reserve(templ.size());
    const std::u16string_view* next = texts.begin();
    std::size_t pos = 0;
    for (std::size_t at = templ.find(u"%s"); at != std::u16string_view::npos; at = templ.find(u"%s", pos)) {
        out.append(templ.substr(pos, at - pos));
        if (next != texts.end()) {
            out.append(*next++);
        }
        pos = at + 2;
    }
    out.append(templ.substr(pos));
    return out;
}

std::u16string FillTemplateInOrder(std::u16string_view templ,
                                   std::initializer_list<std::u16string_view> markers,
                                   std::initializer_list<std::u16string_view> texts) {
    std::u16string out;
    out.reserve(templ.size());
    const std::u16string_view* text = texts.begin();
    std::size_t pos = 0;
    for (const std::u16string_view marker : markers) {
        const std::size_t at = marker.empty() ? std::u16string_view::npos : templ.find(marker, pos);
        if (at == std::u16string_view::npos) {
            break;
        }
        out.append(templ.substr(pos, at - pos));
        if (text != texts.end()) {
            out.append(*text++);
        }
        pos = at + marker.size();
    }
    out.append(templ.substr(pos));
    return out;
}
