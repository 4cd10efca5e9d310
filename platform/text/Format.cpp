/*
 * Formats printf-style text, narrow or wide, from a list of typed arguments. A Formatter parses
 * the format one conversion at a time, takes arguments in order and appends to an output capped at
 * a limit; a value that is missing or of an unsuitable kind prints nothing. The public functions
 * differ in how they size the buffer and report a text that did not fit. The va_list versions
 * first walk the format once to turn the C arguments into such a list, so that walk must consume
 * arguments exactly as the parser does.
 */
#include "win/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ikw/codepage.h"

namespace {

using ikw::FormatArg;
using ikw::FormatArgs;
using Kind = FormatArg::Kind;

constexpr std::size_t kWsprintfLimit = 1024; // characters with the terminator
constexpr int kMaxFloatPrecision = 400;

enum class Size { Default, Char, Short, Long, LongLong, Native, Wide, Narrow };

// A precision of -1 means none was given, which differs from 0: the value 0 prints as "0" under %d
// and as nothing under %.0d. A conversion of 0 means the format ended before its letter.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
    char conversion = 0;
};

// Serves one Run, since the argument position, the full flag and the output are not reset. The
// limit counts characters without a terminator, which the callers allow for themselves.
template <class CharT>
class Formatter {
public:
    Formatter(FormatArgs args, std::size_t limit) : m_args(args), m_limit(limit) {}

    // Stops at the first character that does not fit; a null format gives an empty text. The
    // truncated flag becomes true only when a character was refused, so a text of exactly m_limit
    // characters still counts as complete.
    std::basic_string<CharT> Run(const CharT* format, bool* truncated) {
        const CharT* p = format;
        while (p != nullptr && *p != 0 && !m_full) {
            if (*p != '%') {
                Put(*p++);
                continue;
            }
            ++p;
            if (*p == '%') {
                Put(*p++);
                continue;
            }
            Conversion conv;
            p = ParseConversion(p, conv);
            if (conv.conversion == 0) {
                break; // a format that ends inside a conversion
            }
            Convert(conv);
        }
        if (truncated != nullptr) {
            *truncated = m_full;
        }
        return m_out;
    }

private:
    void Put(CharT c) {
        if (m_out.size() >= m_limit) {
            m_full = true;
            return;
        }
        m_out.push_back(c);
    }
    void PutText(std::basic_string_view<CharT> text) {
        for (CharT c : text) {
            Put(c);
        }
    }
    void Pad(int n, CharT c) {
        for (int i = 0; i < n && !m_full; ++i) {
            Put(c);
        }
    }

    const FormatArg* Next() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

    // Limits width and precision to the output size, so a huge number in a format cannot make the
    // digit string in ConvertInteger grow far beyond what can be shown.
    int ClampWidth(long long w) const {
        return static_cast<int>(
            std::min<long long>(w, static_cast<long long>(std::min<std::size_t>(m_limit, 0x7FFFFFF))));
    }

    // Leaves p at the first non-digit. No digits give 0, so "%.f" has precision 0, and large
    // numbers stop at 0x7FFFFFFF; long long keeps n * 10 from overflowing.
    static int ReadNumber(const CharT*& p) {
        long long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = std::min<long long>(n * 10 + (*p - '0'), 0x7FFFFFFF);
            ++p;
        }
        return static_cast<int>(n);
    }

    // An argument of the wrong kind is still used up and counts as 0. The lower bound is
    // -0x7FFFFFFF rather than the smallest int, so that the caller can negate the result.
    int StarArgument() {
        const FormatArg* a = Next();
        if (a == nullptr || (a->kind() != Kind::Signed && a->kind() != Kind::Unsigned)) {
            return 0;
        }
        return static_cast<int>(std::clamp<long long>(a->integer(), -0x7FFFFFFF, 0x7FFFFFFF));
    }

    // Expects p just after the '%' and returns the position after the conversion letter. For
    // "%-8.3lx" it stores left, width 8, precision 3, Size::Long and 'x'. Star arguments are taken
    // here, so the list must hold them before the value: width, precision, value.
    const CharT* ParseConversion(const CharT* p, Conversion& conv) {
        for (;; ++p) {
            if (*p == '-') {
                conv.left = true;
            } else if (*p == '+') {
                conv.plus = true;
            } else if (*p == ' ') {
                conv.space = true;
            } else if (*p == '#') {
                conv.alternate = true;
            } else if (*p == '0') {
                conv.zero = true;
            } else {
                break;
            }
        }
        if (*p == '*') {
            ++p;
            int w = StarArgument();
            // A negative star width means left alignment: -6 acts like "%-6".
            if (w < 0) {
                conv.left = true;
                w = -w;
            }
            conv.width = w;
        } else {
            conv.width = ReadNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int pr = StarArgument();
                conv.precision = pr < 0 ? -1 : pr;
            } else {
                conv.precision = ReadNumber(p);
            }
        }
        conv.width = ClampWidth(conv.width);
        // 0 and -1 have their own meanings and are left as they are.
        if (conv.precision > 0) {
            conv.precision = ClampWidth(conv.precision);
        }
        if (*p == 'h') {
            ++p;
            conv.size = Size::Short;
            if (*p == 'h') {
                ++p;
                conv.size = Size::Char;
            }
        } else if (*p == 'l') {
            ++p;
            conv.size = Size::Long;
            if (*p == 'l') {
                ++p;
                conv.size = Size::LongLong;
            }
        } else if (*p == 'w') {
            ++p;
            conv.size = Size::Wide;
        } else if (*p == 'L' || *p == 'q') {
            ++p;
            conv.size = Size::LongLong;
        } else if (*p == 'z' || *p == 'j' || *p == 't') {
            ++p;
            conv.size = Size::Native;
        } else if (*p == 'I') {
            // The && chain stops at the first mismatch, so a format ending in "%I6" is not read
            // past its terminator.
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                conv.size = Size::LongLong;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
                conv.size = Size::Long;
            } else {
                ++p;
                conv.size = Size::Native;
            }
        }
        if (*p == 0) {
            return p;
        }
        // In a wide format a letter outside ASCII becomes '?', which Convert prints as an unknown
        // conversion.
        conv.conversion = static_cast<char>(*p < 0x80 ? *p : '?');
        return p + 1;
    }

    // The bits of an integer conversion, as a 32-bit Windows program sees them.
    static unsigned Bits(Size size) {
        switch (size) {
        case Size::Char:
            return 8;
        case Size::Short:
            return 16;
        case Size::LongLong:
        case Size::Native:
            return 64;
        default:
            return 32;
        }
    }

    // The value of a number conversion; false when the argument is missing or is text.
    static bool IntegerOf(const FormatArg* a, unsigned long long& value) {
        if (a == nullptr) {
            return false;
        }
        switch (a->kind()) {
        case Kind::Signed:
        case Kind::Unsigned:
            value = static_cast<unsigned long long>(a->integer());
            return true;
        case Kind::Pointer:
            value = reinterpret_cast<std::uintptr_t>(a->pointer());
            return true;
        case Kind::Double:
            value = static_cast<unsigned long long>(static_cast<long long>(a->real()));
            return true;
        default:
            return false;
        }
    }

    // Zero padding goes between prefix and body, spaces outside both. With width 6, prefix "-" and
    // body "42", three pad characters give "-00042" for zero padding; otherwise three spaces go
    // after the number for left alignment or before it.
    void Emit(std::basic_string_view<CharT> prefix, std::basic_string_view<CharT> body,
              const Conversion& conv, bool zeroPad) {
        const int len = static_cast<int>(prefix.size() + body.size());
        const int pad = conv.width > len ? conv.width - len : 0;
        if (conv.left) {
            PutText(prefix);
            PutText(body);
            Pad(pad, ' ');
        } else if (zeroPad) {
            PutText(prefix);
            Pad(pad, '0');
            PutText(body);
        } else {
            Pad(pad, ' ');
            PutText(prefix);
            PutText(body);
        }
    }

    // Cuts the value to the size of the conversion before reading its sign. %hd with 65535 keeps
    // 0xFFFF, finds bit 15 set and prints -1; %u with -1 prints 4294967295. An unusable argument
    // prints nothing, not even padding.
    void ConvertInteger(const Conversion& conv, const FormatArg* a) {
        unsigned long long raw = 0;
        if (!IntegerOf(a, raw)) {
            return;
        }
        const unsigned bits = Bits(conv.size);
        const unsigned long long mask = bits == 64 ? ~0ull : ((1ull << bits) - 1);
        unsigned long long magnitude = raw & mask;
        bool negative = false;
        const char c = conv.conversion;
        if (c == 'd' || c == 'i') {
            const unsigned long long signBit = 1ull << (bits - 1);
            if ((magnitude & signBit) != 0) {
                negative = true;
                // Negating in unsigned arithmetic also works for the smallest value: 0x80000000
                // stays 0x80000000 and prints as -2147483648.
                magnitude = (~magnitude + 1) & mask;
            }
        }
        const unsigned base = (c == 'x' || c == 'X') ? 16 : (c == 'o' ? 8 : 10);
        const char* digitSet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        std::basic_string<CharT> digits;
        // Digits come out lowest first, so precision zeros are appended at the end and the final
        // reverse puts them in front. The value 0 yields no digits here and gets its "0" below
        // only when no precision was given.
        for (unsigned long long v = magnitude; v != 0; v /= base) {
            digits.push_back(static_cast<CharT>(digitSet[v % base]));
        }
        if (conv.precision < 0 && digits.empty()) {
            digits.push_back('0');
        }
        while (static_cast<int>(digits.size()) < conv.precision) {
            digits.push_back('0');
        }
        std::reverse(digits.begin(), digits.end());
        std::basic_string<CharT> prefix;
        if (negative) {
            prefix.push_back('-');
        } else if ((c == 'd' || c == 'i') && conv.plus) {
            prefix.push_back('+');
        } else if ((c == 'd' || c == 'i') && conv.space) {
            prefix.push_back(' ');
        }
        // Keeping "0x" in the prefix lets Emit put the zeros after it: %#06x with 255 gives
        // "0x00ff".
        if (conv.alternate && magnitude != 0 && base == 16) {
            prefix.push_back('0');
            prefix.push_back(static_cast<CharT>(c));
        } else if (conv.alternate && base == 8 && (digits.empty() || digits[0] != '0')) {
            // The octal mark is part of the digits and is added only when they do not start with 0
            // already: 8 becomes "010".
            digits.insert(digits.begin(), '0');
        }
        // A precision or left alignment switches the zero flag off: %05.3d with 7 gives two spaces
        // and "007".
        Emit(prefix, digits, conv, conv.zero && conv.precision < 0 && !conv.left);
    }

    // The zero flag and precision play no part: 0x1234 prints as "00001234", padded with spaces
    // when the width is larger.
    void ConvertPointer(const Conversion& conv, const FormatArg* a) {
        unsigned long long v = 0;
        if (!IntegerOf(a, v)) {
            return;
        }
        // Handles fit in 32 bits; they print with the eight digits a 32-bit program shows.
        const int digits = v > 0xFFFFFFFFull ? 16 : 8;
        std::basic_string<CharT> body;
        for (int i = digits - 1; i >= 0; --i) {
            body.push_back(static_cast<CharT>("0123456789ABCDEF"[(v >> (i * 4)) & 0xF]));
        }
        Conversion plain = conv;
        plain.precision = -1;
        Emit({}, body, plain, false);
    }

    // Whether a %s or %c conversion of this format is narrow.
    static bool NarrowConversion(const Conversion& conv) {
        const bool upper = conv.conversion == 'S' || conv.conversion == 'C';
        if (conv.size == Size::Short) {
            return true;
        }
        if (conv.size == Size::Long || conv.size == Size::Wide) {
            return false;
        }
        // Without such a prefix the lower-case letter follows the format's own character type and
        // the capital takes the other one: in a wide format %c is wide and %C is narrow.
        return std::is_same_v<CharT, char> ? !upper : upper;
    }

    // The kind of the argument, not the letter or prefix of the conversion, decides how the text
    // is read. maxLength is applied before conversion, so here it counts the source's units;
    // ConvertString cuts the converted text again.
    static std::basic_string<CharT> TextOf(const FormatArg& a, std::size_t maxLength) {
        if (a.kind() == Kind::Wide) {
            const std::u16string_view w(a.wide(), std::min(a.length(), maxLength));
            if constexpr (std::is_same_v<CharT, char16_t>) {
                return std::u16string(w);
            } else {
                return ikw::WideToAnsi(w);
            }
        }
        const std::string_view n(a.narrow(), std::min(a.length(), maxLength));
        if constexpr (std::is_same_v<CharT, char>) {
            return std::string(n);
        } else {
            return ikw::AnsiToWide(n);
        }
    }

    // Null text prints "(null)", which the precision shortens as well: %.3s gives "(nu". A null
    // pointer without a text type and the integer 0 are shown the same way.
    void ConvertString(const Conversion& conv, const FormatArg* a) {
        if (a == nullptr) {
            return;
        }
        const std::size_t maxLength =
            conv.precision < 0 ? std::u16string::npos : static_cast<std::size_t>(conv.precision);
        std::basic_string<CharT> text;
        if (a->kind() == Kind::Wide || a->kind() == Kind::Narrow) {
            if ((a->kind() == Kind::Wide && a->wide() == nullptr) ||
                (a->kind() == Kind::Narrow && a->narrow() == nullptr)) {
                for (const char* s = "(null)"; *s != 0 && text.size() < maxLength; ++s) {
                    text.push_back(static_cast<CharT>(*s));
                }
            } else {
                text = TextOf(*a, maxLength);
                // A narrow text may widen into fewer characters than it had bytes, and back.
                if (text.size() > maxLength) {
                    text.resize(maxLength);
                }
            }
        } else if ((a->kind() == Kind::Pointer && a->pointer() == nullptr) ||
                   ((a->kind() == Kind::Signed || a->kind() == Kind::Unsigned) && a->integer() == 0)) {
            for (const char* s = "(null)"; *s != 0 && text.size() < maxLength; ++s) {
                text.push_back(static_cast<CharT>(*s));
            }
        } else {
            return; // a number or a pointer where text belongs: nothing to show
        }
        Conversion plain = conv;
        Emit({}, text, plain, false);
    }

    void ConvertChar(const Conversion& conv, const FormatArg* a) {
        unsigned long long v = 0;
        // IntegerOf must run first: it returns false for a null argument, which keeps a->kind()
        // from being reached.
        if (!IntegerOf(a, v) || a->kind() == Kind::Pointer) {
            return;
        }
        std::basic_string<CharT> text;
        if (NarrowConversion(conv)) {
            const char byte = static_cast<char>(v & 0xFF);
            // A zero character would end the result early for a reader of C strings, so it prints
            // nothing, and its padding is dropped too.
            if (byte == 0) {
                return;
            }
            if constexpr (std::is_same_v<CharT, char>) {
                text.push_back(byte);
            } else {
                text = ikw::AnsiToWide(std::string_view(&byte, 1));
            }
        } else {
            const char16_t w = static_cast<char16_t>(v & 0xFFFF);
            if (w == 0) {
                return;
            }
            if constexpr (std::is_same_v<CharT, char16_t>) {
                text.push_back(w);
            } else {
                text = ikw::WideToAnsi(std::u16string_view(&w, 1));
            }
        }
        Emit({}, text, conv, false);
    }

    // Rebuilds the conversion as a narrow format with '*' for width and precision, and lets
    // snprintf produce the digits. Integers are accepted and converted to double; text, pointers
    // and missing arguments print nothing.
    void ConvertFloat(const Conversion& conv, const FormatArg* a) {
        if (a == nullptr) {
            return;
        }
        double d = 0;
        if (a->kind() == Kind::Double) {
            d = a->real();
        } else if (a->kind() == Kind::Signed) {
            d = static_cast<double>(a->integer());
        } else if (a->kind() == Kind::Unsigned) {
            d = static_cast<double>(static_cast<unsigned long long>(a->integer()));
        } else {
            return;
        }
        // At most 11 characters are used: '%', five flags, "*.*", the letter and the terminator.
        char format[32];
        char* f = format;
        *f++ = '%';
        for (auto [on, flag] : {std::pair{conv.left, '-'},
                                {conv.plus, '+'},
                                {conv.space, ' '},
                                {conv.alternate, '#'},
                                {conv.zero, '0'}}) {
            if (on) {
                *f++ = flag;
            }
        }
        *f++ = '*';
        *f++ = '.';
        *f++ = '*';
        *f++ = conv.conversion;
        *f = 0;
        const int precision = conv.precision < 0 ? 6 : std::min(conv.precision, kMaxFloatPrecision);
        const int width = std::min(conv.width, 4096);
        // The largest double has 309 digits before the point, so with sign, point and 400 decimals
        // it takes 711 characters, while 800 are there even at width 0.
        std::vector<char> buffer(static_cast<std::size_t>(width + kMaxFloatPrecision + 400));
        // The format is built above from known flags only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int n = std::snprintf(buffer.data(), buffer.size(), format, width, precision, d);
#pragma GCC diagnostic pop
        // snprintf returns the length it wanted, or a negative value on failure, so the loop is
        // also bounded by the buffer and does not run after a failure.
        for (int i = 0; i < n && static_cast<std::size_t>(i) < buffer.size() - 1; ++i) {
            Put(static_cast<CharT>(buffer[static_cast<std::size_t>(i)]));
        }
    }

    // Each known letter takes one value argument, even when it then prints nothing; an unknown
    // letter takes none. CollectVariadic keeps to the same rule.
    void Convert(const Conversion& conv) {
        switch (conv.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            ConvertInteger(conv, Next());
            break;
        case 'p':
            ConvertPointer(conv, Next());
            break;
        case 's':
        case 'S':
            ConvertString(conv, Next());
            break;
        case 'c':
        case 'C':
            ConvertChar(conv, Next());
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            ConvertFloat(conv, Next());
            break;
        // The argument is still taken, so that the following conversions get theirs.
        case 'n':
            Next(); // never written through
            break;
        default:
            Put(static_cast<CharT>(conv.conversion)); // Windows prints an unknown conversion letter
            break;
        }
    }

    FormatArgs m_args;
    std::size_t m_next{0};
    std::size_t m_limit;
    bool m_full{false};
    std::basic_string<CharT> m_out;
};

// Reads the C-variadic arguments the format names into checked arguments.
template <class CharT>
std::vector<FormatArg> CollectVariadic(const CharT* format, va_list arglist) {
    // This walk must take the same flags, prefixes and letters as ParseConversion and Convert, and
    // record star arguments in the same order. Otherwise a later conversion would get its
    // neighbour's argument, or va_arg would read the wrong type.
    std::vector<FormatArg> args;
    va_list ap;
    va_copy(ap, arglist);
    for (const CharT* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            ++p;
        }
        // Only a star matters here, as it takes an int from the list; plain digits are skipped
        // because their value does not affect the argument types.
        auto widthOrPrecision = [&] {
            if (*p == '*') {
                args.emplace_back(va_arg(ap, int));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    ++p;
                }
            }
        };
        widthOrPrecision();
        if (*p == '.') {
            ++p;
            widthOrPrecision();
        }
        bool longLong = false;
        bool shortForm = false;
        bool longForm = false;
        if (*p == 'h') {
            shortForm = true;
            // A char or short is promoted to int when passed, so this prefix changes the type read
            // for strings only.
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            longForm = true;
            if (p[1] == 'l') {
                longLong = true;
                ++p;
            }
            ++p;
        } else if (*p == 'w') {
            longForm = true;
            ++p;
        } else if (*p == 'L' || *p == 'q' || *p == 'z' || *p == 'j' || *p == 't') {
            longLong = true;
            ++p;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') {
                longLong = true;
                p += 3;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
            } else {
                longLong = true;
                ++p;
            }
        }
        // Leaving here keeps the loop's ++p from stepping over the terminator.
        if (*p == 0) {
            break;
        }
        switch (*p) {
        case 'd':
        case 'i':
            if (longLong) {
                args.emplace_back(va_arg(ap, long long));
            } else {
                // A single 'l' reads an int too, in step with the 32 bits that Bits gives it.
                args.emplace_back(va_arg(ap, int));
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
        case 'C':
            if (longLong) {
                args.emplace_back(va_arg(ap, unsigned long long));
            } else {
                args.emplace_back(va_arg(ap, unsigned int));
            }
            break;
        case 'p':
        case 'n':
            args.emplace_back(va_arg(ap, void*));
            break;
        case 's':
        case 'S': {
            const bool upper = *p == 'S';
            // Picks the pointer type to read: in a wide format %s takes char16_t text, %S and %hs
            // take char text, and %ls is wide in either kind of format.
            const bool narrow = shortForm || (!longForm && (std::is_same_v<CharT, char> ? !upper : upper));
            if (narrow) {
                args.emplace_back(va_arg(ap, const char*));
            } else {
                args.emplace_back(va_arg(ap, const char16_t*));
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            args.emplace_back(va_arg(ap, double));
            break;
        default:
            break;
        }
    }
    va_end(ap);
    return args;
}

// capacity must be at least 1, because capacity - 1 would wrap around for 0. Text that is too long
// is cut, the terminator is always written, and the result counts the characters without it.
template <class CharT>
int CopyOut(CharT* buffer, std::size_t capacity, const std::basic_string<CharT>& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n * sizeof(CharT));
    buffer[n] = 0;
    return static_cast<int>(n);
}

} // namespace

namespace ikw {

std::u16string FormatWide(const char16_t* format, FormatArgs args, std::size_t limit, bool* truncated) {
    return Formatter<char16_t>(args, limit).Run(format, truncated);
}

std::string FormatNarrow(const char* format, FormatArgs args, std::size_t limit, bool* truncated) {
    return Formatter<char>(args, limit).Run(format, truncated);
}

} // namespace ikw

// The buffer's size is not passed in, so it must have room for 1024 characters: a longer text is
// cut to 1023 and a terminator. A null buffer gives 0.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, ikw::FormatArgs args) {
    if (buffer == nullptr) {
        return 0;
    }
    return CopyOut(buffer, kWsprintfLimit, ikw::FormatWide(format, args, kWsprintfLimit - 1));
}

int wvsprintfA(LPSTR buffer, LPCSTR format, ikw::FormatArgs args) {
    if (buffer == nullptr) {
        return 0;
    }
    return CopyOut(buffer, kWsprintfLimit, ikw::FormatNarrow(format, args, kWsprintfLimit - 1));
}

// Writes at most the smaller of capacity and 1024 characters, terminator included, and returns the
// stored length even when the text was cut.
int IkwWsprintfW(LPWSTR buffer, std::size_t capacity, LPCWSTR format, ikw::FormatArgs args) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    const std::size_t cap = std::min(capacity, kWsprintfLimit);
    return CopyOut(buffer, cap, ikw::FormatWide(format, args, cap - 1));
}

int IkwWsprintfA(LPSTR buffer, std::size_t capacity, LPCSTR format, ikw::FormatArgs args) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    const std::size_t cap = std::min(capacity, kWsprintfLimit);
    return CopyOut(buffer, cap, ikw::FormatNarrow(format, args, cap - 1));
}

// Returns -1 when the text was cut, though the buffer then still holds the terminated beginning of
// it. With count 4, "abcd" leaves "abc" and returns -1.
int IkwSwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ikw::FormatArgs args) {
    if (buffer == nullptr || count == 0) {
        return -1;
    }
    bool cut = false;
    const std::u16string text = ikw::FormatWide(format, args, count - 1, &cut);
    const int n = CopyOut(buffer, count, text);
    return cut ? -1 : n;
}

// The whole count is open to text, so the terminator is written only when there is room left. With
// count 4, "abc" is terminated and returns 3, "abcd" fills the buffer without a terminator and
// returns 4, and "abcde" stores "abcd" and returns -1.
int IkwSnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ikw::FormatArgs args) {
    if (buffer == nullptr || count == 0) {
        return -1;
    }
    bool cut = false;
    const std::u16string text = ikw::FormatWide(format, args, count, &cut);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    if (text.size() < count) {
        buffer[text.size()] = 0;
    }
    return cut ? -1 : static_cast<int>(text.size());
}

// A text that does not fit with its terminator leaves an empty string and returns -1, rather than
// the shortened text IkwSwprintf leaves.
int IkwSwprintfS(WCHAR* buffer, std::size_t size, const WCHAR* format, ikw::FormatArgs args) {
    if (buffer == nullptr || size == 0) {
        return -1;
    }
    bool cut = false;
    const std::u16string text = ikw::FormatWide(format, args, size - 1, &cut);
    if (cut) {
        buffer[0] = 0;
        return -1;
    }
    return CopyOut(buffer, size, text);
}

// The C arguments must match the format, since the types to read come from the format alone. The
// collected vector stays alive until the call that formats from it has returned.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arglist) {
    const std::vector<FormatArg> args = CollectVariadic(format, arglist);
    return wvsprintfW(buffer, format, FormatArgs(args));
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arglist) {
    const std::vector<FormatArg> args = CollectVariadic(format, arglist);
    return wvsprintfA(buffer, format, FormatArgs(args));
}
