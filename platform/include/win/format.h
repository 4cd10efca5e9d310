// The formatters with Windows rules: wsprintfW/wsprintfA, swprintf, _snwprintf and swprintf_s.
//
// In a wide format %s and %c take wide text and %S/%C narrow (ANSI code page) text; in a narrow
// format the other way round; %hs/%hc are always narrow and %ls/%ws/%lc always wide. Integers
// have the Windows sizes: %d, %u, %x, %ld, %lx are 32 bits, %hd 16, %I64d/%lld 64.
//
// The front ends are templates that capture each argument with its type, so the formatter
// checks what it was given instead of trusting the format: a conversion without an argument
// prints nothing, and an argument of another kind is converted (a number for %s prints
// nothing, a pointer for %x prints its value, a narrow string for %s is widened). %n writes
// nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "win/types.h"

namespace ikw {

// One argument of a checked format call.
class FormatArg {
public:
    enum class Kind : unsigned char { Signed, Unsigned, Pointer, Wide, Narrow, Double };

    template <class T>
    requires std::is_integral_v<T> FormatArg(T value) {
        if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Signed;
            m_int = static_cast<long long>(value);
        } else {
            m_kind = Kind::Unsigned;
            m_int = static_cast<long long>(static_cast<unsigned long long>(value));
        }
    }
    template <class T>
    requires std::is_enum_v<T> FormatArg(T value)
        : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}
    FormatArg(double value) : m_kind(Kind::Double), m_double(value) {}
    FormatArg(const char16_t* text) : m_kind(Kind::Wide), m_wide(text), m_length(WideLengthOf(text)) {}
    FormatArg(const char* text) : m_kind(Kind::Narrow), m_narrow(text), m_length(NarrowLengthOf(text)) {}
    FormatArg(std::u16string_view text) : m_kind(Kind::Wide), m_wide(text.data()), m_length(text.size()) {
        if (m_wide == nullptr) {
            m_wide = u"";
        }
    }
    FormatArg(const std::u16string& text) : FormatArg(std::u16string_view(text)) {}
    FormatArg(std::string_view text) : m_kind(Kind::Narrow), m_narrow(text.data()), m_length(text.size()) {
        if (m_narrow == nullptr) {
            m_narrow = "";
        }
    }
    FormatArg(const std::string& text) : FormatArg(std::string_view(text)) {}
    FormatArg(std::nullptr_t) : m_kind(Kind::Pointer) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char16_t> && !std::is_same_v<std::remove_cv_t<T>, char>)
        FormatArg(T* pointer)
        : m_kind(Kind::Pointer), m_pointer(pointer) {}

    Kind kind() const { return m_kind; }
    long long integer() const { return m_int; }
    double real() const { return m_double; }
    const void* pointer() const { return m_pointer; }
    const char16_t* wide() const { return m_wide; }
    const char* narrow() const { return m_narrow; }
    std::size_t length() const { return m_length; }

private:
    static std::size_t WideLengthOf(const char16_t* text) {
        std::size_t n = 0;
        while (text != nullptr && text[n] != 0) {
            ++n;
        }
        return n;
    }
    static std::size_t NarrowLengthOf(const char* text) {
        return text != nullptr ? std::char_traits<char>::length(text) : 0;
    }

    Kind m_kind{Kind::Signed};
    long long m_int{0};
    double m_double{0.0};
    const void* m_pointer{nullptr};
    const char16_t* m_wide{nullptr};
    const char* m_narrow{nullptr};
    std::size_t m_length{0};
};

using FormatArgs = std::span<const FormatArg>;

// The whole result of a format, at most `limit` characters (more are cut off; *truncated tells).
IKW_API std::u16string FormatWide(const char16_t* format, FormatArgs args, std::size_t limit = 0x100000,
                                  bool* truncated = nullptr);
IKW_API std::string FormatNarrow(const char* format, FormatArgs args, std::size_t limit = 0x100000,
                                 bool* truncated = nullptr);

template <class... A>
std::u16string Format(const char16_t* format, const A&... args) {
    const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
    return FormatWide(format, FormatArgs(list, sizeof...(A)));
}
template <class... A>
std::string Format(const char* format, const A&... args) {
    const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
    return FormatNarrow(format, FormatArgs(list, sizeof...(A)));
}

} // namespace ikw

// The checked forms that the template front ends call. wsprintf writes at most 1024 characters
// with the terminator.
IKW_API int wvsprintfW(LPWSTR buffer, LPCWSTR format, ikw::FormatArgs args);
IKW_API int wvsprintfA(LPSTR buffer, LPCSTR format, ikw::FormatArgs args);
// wsprintf into a buffer of `capacity` characters (at most 1024 are used).
IKW_API int IkwWsprintfW(LPWSTR buffer, std::size_t capacity, LPCWSTR format, ikw::FormatArgs args);
IKW_API int IkwWsprintfA(LPSTR buffer, std::size_t capacity, LPCSTR format, ikw::FormatArgs args);
// ISO swprintf: at most count characters with the terminator; -1 when the text was cut.
IKW_API int IkwSwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ikw::FormatArgs args);
// _snwprintf: the terminator only when there is room; -1 when the text was cut.
IKW_API int IkwSnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ikw::FormatArgs args);
// swprintf_s: -1 and an empty buffer when the text does not fit.
IKW_API int IkwSwprintfS(WCHAR* buffer, std::size_t size, const WCHAR* format, ikw::FormatArgs args);

// The C-variadic forms for callers that hand on a va_list. They cannot check their arguments:
// the format alone decides what is read.
WINUSERAPI int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arglist);
WINUSERAPI int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arglist);

#define IKW_FORMAT_ARGS(args)                                                                                \
    const ikw::FormatArg ikwList[sizeof...(args) + 1] = {ikw::FormatArg(args)..., ikw::FormatArg(0)};        \
    const ikw::FormatArgs ikwArgs(ikwList, sizeof...(args))

// A buffer that is an array is never written past its end, even below the 1024 characters
// Windows allows.
template <class B, class... A>
int wsprintfW(B&& buffer, LPCWSTR format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    using T = std::remove_reference_t<B>;
    if constexpr (std::is_array_v<T>) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, WCHAR>, "a WCHAR buffer");
        return IkwWsprintfW(buffer, std::extent_v<T>, format, ikwArgs);
    } else {
        return wvsprintfW(buffer, format, ikwArgs);
    }
}
template <class B, class... A>
int wsprintfA(B&& buffer, LPCSTR format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    using T = std::remove_reference_t<B>;
    if constexpr (std::is_array_v<T>) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>, "a char buffer");
        return IkwWsprintfA(buffer, std::extent_v<T>, format, ikwArgs);
    } else {
        return wvsprintfA(buffer, format, ikwArgs);
    }
}
// The old swprintf without a count, kept for arrays only, where the count is known.
template <std::size_t N, class... A>
int swprintf(WCHAR (&buffer)[N], const WCHAR* format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    return IkwSwprintf(buffer, N, format, ikwArgs);
}
template <class... A>
int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    return IkwSwprintf(buffer, count, format, ikwArgs);
}
template <class... A>
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    return IkwSnwprintf(buffer, count, format, ikwArgs);
}
template <class... A>
int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    return IkwSwprintfS(buffer, size, format, ikwArgs);
}
template <std::size_t N, class... A>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, const A&... args) {
    IKW_FORMAT_ARGS(args);
    return IkwSwprintfS(buffer, N, format, ikwArgs);
}
