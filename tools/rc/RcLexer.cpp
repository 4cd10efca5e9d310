/*
 * Turns resource script text into tokens, running the preprocessor directives on the way. Open
 * texts sit on the m_sources stack: PushText adds one, and Raw reads from the top, hands lines
 * that start with # to Directive, drops lines in skipped branches and pops an included text when
 * it ends. Next sits above Raw and replaces macro names with their tokens, keeping the surplus in
 * m_pending. Macros, open conditionals and the include depth are shared by all texts on the stack,
 * so a header can change how the text that included it is read. A script has to be pushed before
 * tokens are asked for, and errors leave as a thrown RcError.
 */
#include "RcLexer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

namespace ikw::rc {
namespace {

// Stops a header that includes itself: the script may have 32 includes open at once, and the next
// one fails.
constexpr int kMaxIncludeDepth = 32;
// Bounds the recursion in Expand, which is the only thing that ends a macro naming itself, such as
// "#define A A".
constexpr int kMaxExpansionDepth = 32;

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// can hold for bytes from 0x80 up.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Decodes one UTF-8 sequence at text[pos]; false on a malformed one.
bool DecodeUtf8(const std::string& text, std::size_t& pos, char32_t& out) {
    // The caller must make sure that pos is inside the text, since this byte is read unchecked.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        out = b0;
        ++pos;
        return true;
    }
    // The high bits of the first byte give the number of bytes that follow, and the mask keeps its
    // payload. For the euro sign, E2 82 AC, extra is 2 and cp starts as 0x02.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return false;
    }
    // The last byte needed is at pos + extra, so that index itself must lie inside the text.
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        // Each following byte adds six bits: for E2 82 AC, cp goes from 0x02 to 0x82 and then to
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest value that needs each length, indexed by extra. It rejects overlong forms: C0
    // 80 decodes to 0, below the 0x80 that two bytes must reach. Surrogates are refused too,
    // because AppendUtf16 would store them as unpaired halves.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    // pos moves only on success, so after a failure it still points at the offending sequence.
    pos += static_cast<std::size_t>(extra) + 1;
    out = cp;
    return true;
}

// The escapes that stand for one character; \a gives a backspace.
constexpr std::pair<char, char16_t> kSimpleEscapes[] = {
    {'n', u'\n'}, {'r', u'\r'}, {'t', u'\t'}, {'a', u'\b'}, {'\\', u'\\'}, {'"', u'"'},
};

// An empty result means the letter is not in the table. LexOne then tries it as an octal digit and
// finally keeps it as written.
std::optional<char16_t> SimpleEscape(char e) {
    for (const auto& [letter, value] : kSimpleEscapes) {
        if (letter == e) {
            return value;
        }
    }
    return std::nullopt;
}

// Values above 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600, whose top ten
// bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void AppendUtf16(std::u16string& s, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        s.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

RcLexer::RcLexer(LexerOptions options) : m_options(std::move(options)) {}

// Puts a text on top of the stack, so Raw reads it next and comes back to the one below when it
// ends. Directive uses this for includes.
void RcLexer::PushText(std::string text, std::string fileName) {
    // Only the outermost text sets m_baseDir. An include is pushed while its includer is still on
    // the stack, so it leaves the folder as it was.
    if (m_sources.empty()) {
        m_baseDir = std::filesystem::path(fileName).parent_path().string();
    }
    auto src = std::make_unique<Source>();
    src->text = std::move(text);
    src->file = std::move(fileName);
    // A byte-order mark at the start means nothing.
    if (src->text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        src->pos = 3;
    }
    m_sources.push_back(std::move(src));
}

// Every error in the lexer ends here. It always throws, and callers rely on that: the code after a
// failed check assumes that the check passed.
void RcLexer::FailAt(const std::string& file, int line, const std::string& message) const {
    throw RcError(file + ":" + std::to_string(line) + ": error: " + message);
}

// A token with no file name, such as one built by default, is reported at the current position of
// the text on top of the stack.
void RcLexer::Fail(const Token& at, const std::string& message) const {
    if (at.file.empty() && !m_sources.empty()) {
        FailAt(m_sources.back()->file, m_sources.back()->line, message);
    }
    FailAt(at.file, at.line, message);
}

// Records the path in absolute, normalized form, or as given if it cannot be made absolute. An
// entry is added for each call, so a file read twice is listed twice.
void RcLexer::NoteFile(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    m_files.push_back(ec ? path : absolute.lexically_normal().string());
}

// Looking at the innermost conditional is enough, because Directive makes a branch active only if
// the region around it was active as well.
bool RcLexer::Active() const {
    return m_conditions.empty() || m_conditions.back().active;
}

const Token& RcLexer::Peek() {
    if (m_pending.empty()) {
        m_pending.push_back(Next());
    }
    return m_pending.front();
}

// Takes queued tokens first and returns them without another macro lookup, since Expand has
// already replaced the macros in them.
Token RcLexer::Next() {
    if (!m_pending.empty()) {
        Token t = std::move(m_pending.front());
        m_pending.pop_front();
        return t;
    }
    Token t = Raw();
    if (t.kind == TokenKind::Ident && m_macros.count(t.text) != 0) {
        std::vector<Token> expanded;
        Expand(t, 0, expanded);
        // A macro with an empty body leaves no token behind, so the call moves on to whatever
        // follows the name.
        if (expanded.empty()) {
            return Next();
        }
        for (std::size_t i = 1; i < expanded.size(); ++i) {
            m_pending.push_back(expanded[i]);
        }
        return expanded.front();
    }
    return t;
}

// Appends the tokens of a macro to out, replacing nested macro names depth first. The name must be
// defined, as at() throws otherwise. Bodies are stored as text and lexed at each use, so a nested
// macro takes the value it has at that moment: after "#define A B" and "#define B 2", A gives 2,
// and redefining B changes what A gives.
void RcLexer::Expand(const Token& ident, int depth, std::vector<Token>& out) {
    if (depth > kMaxExpansionDepth) {
        Fail(ident, "macro '" + ident.text + "' expands too deeply");
    }
    const Macro& macro = m_macros.at(ident.text);
    // The tokens take the file and line of the use, so an error in an expansion points to where
    // the macro was used and not to its #define.
    for (Token& t : LexLine(macro.body, ident.file, ident.line)) {
        if (t.kind == TokenKind::Ident && m_macros.count(t.text) != 0) {
            Expand(t, depth + 1, out);
        } else {
            out.push_back(std::move(t));
        }
    }
}

// Lexes a text outside the source stack, for macro bodies and #if expressions. It expands no
// macros and runs no directives, so a # in the text comes out as ordinary punctuation.
std::vector<Token> RcLexer::LexLine(const std::string& text, const std::string& file, int line) {
    Source src;
    src.text = text;
    src.file = file;
    src.line = line;
    src.lineStart = false;
    std::vector<Token> tokens;
    for (;;) {
        SkipSpaceAndComments(src, false);
        Token t;
        if (!LexOne(src, t)) {
            break;
        }
        t.line = line;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Moves src.pos to the next significant character, counting lines. With stopAtNewline the newline
// is left in place, because it ends the directive being read.
void RcLexer::SkipSpaceAndComments(Source& src, bool stopAtNewline) {
    const std::string& s = src.text;
    while (src.pos < s.size()) {
        const char c = s[src.pos];
        if (c == '\n') {
            if (stopAtNewline) {
                return;
            }
            ++src.line;
            ++src.pos;
            src.lineStart = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++src.pos;
        } else if (c == '/' && src.pos + 1 < s.size() && s[src.pos + 1] == '/') {
            while (src.pos < s.size() && s[src.pos] != '\n') {
                ++src.pos;
            }
        } else if (c == '/' && src.pos + 1 < s.size() && s[src.pos + 1] == '*') {
            // Kept so that an unterminated comment is reported where it opens and not at the end
            // of the text.
            const int startLine = src.line;
            src.pos += 2;
            for (;;) {
                if (src.pos + 1 >= s.size()) {
                    FailAt(src.file, startLine, "unterminated comment");
                }
                if (s[src.pos] == '*' && s[src.pos + 1] == '/') {
                    src.pos += 2;
                    break;
                }
                if (s[src.pos] == '\n') {
                    if (stopAtNewline) {
                        FailAt(src.file, startLine, "comment runs past the end of a directive");
                    }
                    ++src.line;
                }
                ++src.pos;
            }
        } else {
            return;
        }
    }
}

// One token at src.pos (spaces already skipped); false at the end of the text.
bool RcLexer::LexOne(Source& src, Token& out) {
    const std::string& s = src.text;
    if (src.pos >= s.size()) {
        return false;
    }
    out = Token{};
    out.file = src.file;
    out.line = src.line;
    const char c = s[src.pos];
    // This has to be settled before identifiers are tried, or the L of L"text" would come out as a
    // name of its own.
    const bool wideString = (c == 'L' || c == 'l') && src.pos + 1 < s.size() && s[src.pos + 1] == '"';
    if (c == '"' || wideString) {
        out.kind = TokenKind::String;
        out.wideString = wideString;
        src.pos += wideString ? 2 : 1;
        for (;;) {
            if (src.pos >= s.size() || s[src.pos] == '\n') {
                FailAt(src.file, out.line, "unterminated string");
            }
            const char d = s[src.pos];
            if (d == '"') {
                // A doubled quote stands for one quote and does not end the string: "a""b" gives
                // a"b.
                if (src.pos + 1 < s.size() && s[src.pos + 1] == '"') {
                    out.wide.push_back(u'"');
                    src.pos += 2;
                    continue;
                }
                ++src.pos;
                break;
            }
            if (d == '\\' && src.pos + 1 < s.size()) {
                const char e = s[src.pos + 1];
                src.pos += 2;
                switch (e) {
                case 'x':
                case 'X': {
                    unsigned v = 0;
                    int n = 0;
                    // Takes at most four digits, which is what one UTF-16 unit can hold: \x41BCD
                    // gives the unit 0x41BC followed by the letter D.
                    while (n < 4 && src.pos < s.size() &&
                           std::isxdigit(static_cast<unsigned char>(s[src.pos])) != 0) {
                        v = v * 16 +
                            static_cast<unsigned>(std::stoi(std::string(1, s[src.pos]), nullptr, 16));
                        ++src.pos;
                        ++n;
                    }
                    if (n == 0) {
                        FailAt(src.file, out.line, "\\x without hex digits");
                    }
                    out.wide.push_back(static_cast<char16_t>(v));
                    break;
                }
                default:
                    if (const std::optional<char16_t> simple = SimpleEscape(e)) {
                        out.wide.push_back(*simple);
                    } else if (e >= '0' && e <= '7') {
                        unsigned v = static_cast<unsigned>(e - '0');
                        int n = 1;
                        // Up to three octal digits, counting the one already read: \101 gives 64 +
                        // 0 + 1 = 65, the letter A. The largest, \777, is 511 and still fits one
                        // unit.
                        while (n < 3 && src.pos < s.size() && s[src.pos] >= '0' && s[src.pos] <= '7') {
                            v = v * 8 + static_cast<unsigned>(s[src.pos] - '0');
                            ++src.pos;
                            ++n;
                        }
                        out.wide.push_back(static_cast<char16_t>(v));
                    } else {
                        // Unknown escapes keep both characters, as resource scripts expect.
                        out.wide.push_back(u'\\');
                        // Steps back onto the character after the backslash, so the next round
                        // decodes it normally. This matters when it is the first byte of a
                        // multi-byte sequence, or a newline that must end in the unterminated
                        // string error.
                        --src.pos;
                    }
                }
                continue;
            }
            char32_t cp = 0;
            if (!DecodeUtf8(s, src.pos, cp)) {
                FailAt(src.file, out.line, "text is not valid UTF-8");
            }
            AppendUtf16(out.wide, cp);
        }
        return true;
    }
    if (IsIdentStart(c)) {
        out.kind = TokenKind::Ident;
        const std::size_t start = src.pos;
        while (src.pos < s.size() && IsIdentChar(s[src.pos])) {
            ++src.pos;
        }
        out.text = s.substr(start, src.pos - start);
        return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        out.kind = TokenKind::Number;
        std::uint64_t v = 0;
        if (c == '0' && src.pos + 1 < s.size() && (s[src.pos + 1] == 'x' || s[src.pos + 1] == 'X')) {
            src.pos += 2;
            int digits = 0;
            while (src.pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[src.pos])) != 0) {
                const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[src.pos])));
                // Masking at each step keeps the low 32 bits however long the number is, so
                // 0x1FFFFFFFF becomes 0xFFFFFFFF and v never overflows.
                v = (v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : h - 'a' + 10)) & 0xFFFFFFFFull;
                ++src.pos;
                ++digits;
            }
            if (digits == 0) {
                FailAt(src.file, out.line, "0x without hex digits");
            }
        } else {
            // A leading zero does not mean octal here: 010 is ten. Values wrap at 32 bits as in
            // the hex branch, so 4294967297 becomes 1.
            while (src.pos < s.size() && std::isdigit(static_cast<unsigned char>(s[src.pos])) != 0) {
                v = (v * 10 + static_cast<unsigned>(s[src.pos] - '0')) & 0xFFFFFFFFull;
                ++src.pos;
            }
        }
        // Suffix letters are accepted in any order and number. Only L leaves a trace, in
        // longNumber.
        while (src.pos < s.size() &&
               (s[src.pos] == 'L' || s[src.pos] == 'l' || s[src.pos] == 'U' || s[src.pos] == 'u')) {
            if (s[src.pos] == 'L' || s[src.pos] == 'l') {
                out.longNumber = true;
            }
            ++src.pos;
        }
        // Catches text glued to a number, such as 12ab, which would otherwise split into a number
        // and a name.
        if (src.pos < s.size() && IsIdentChar(s[src.pos])) {
            FailAt(src.file, out.line, "malformed number");
        }
        out.value = static_cast<std::uint32_t>(v);
        return true;
    }
    out.kind = TokenKind::Punct;
    // Two-character operators the #if evaluator needs.
    static constexpr const char* kPairs[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
    // Pairs are tried before single characters, or "<<" would come out as two "<" tokens and match
    // no shift operator in EvalCondition.
    for (const char* pair : kPairs) {
        if (s.compare(src.pos, 2, pair) == 0) {
            out.text = pair;
            src.pos += 2;
            return true;
        }
    }
    // Characters outside printable ASCII are accepted only inside strings and comments.
    if (static_cast<unsigned char>(c) >= 0x80 || std::isprint(static_cast<unsigned char>(c)) == 0) {
        FailAt(src.file, out.line, "unexpected character");
    }
    out.text = std::string(1, c);
    ++src.pos;
    return true;
}

// Collects the rest of a directive as one line, with each continuation or comment turned into a
// space so that the words on either side stay apart. The closing newline is not consumed:
// SkipSpaceAndComments must still see it to count the line and set lineStart.
std::string RcLexer::DirectiveLine(Source& src) {
    std::string line;
    const std::string& s = src.text;
    while (src.pos < s.size() && s[src.pos] != '\n') {
        if (s[src.pos] == '\\' && src.pos + 1 < s.size() &&
            (s[src.pos + 1] == '\n' ||
             (s[src.pos + 1] == '\r' && src.pos + 2 < s.size() && s[src.pos + 2] == '\n'))) {
            // Skips the backslash together with its line ending, three characters for CR LF and
            // two for LF. The line is counted here, as the newline is never seen by the code that
            // normally counts it.
            src.pos += s[src.pos + 1] == '\r' ? 3 : 2;
            ++src.line;
            line.push_back(' ');
            continue;
        }
        if (s[src.pos] == '/' && src.pos + 1 < s.size() && (s[src.pos + 1] == '/' || s[src.pos + 1] == '*')) {
            SkipSpaceAndComments(src, true);
            line.push_back(' ');
            continue;
        }
        line.push_back(s[src.pos]);
        ++src.pos;
    }
    return line;
}

// The order of candidates decides which file wins. A quoted name is looked up beside the including
// file first and then in the include folders in their given order; a name in angle brackets skips
// the first step.
std::string RcLexer::FindInclude(const std::string& name, bool angle, const std::string& fromFile) const {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    if (!angle) {
        candidates.push_back(fs::path(fromFile).parent_path() / name);
    }
    for (const std::string& dir : m_options.includeDirs) {
        candidates.push_back(fs::path(dir) / name);
    }
    std::vector<std::string> names;
    for (const fs::path& p : candidates) {
        names.push_back(p.string());
    }
    return FirstReadable(names);
}

// Returns the first candidate that is a regular file and passes the confineTo check, or an empty
// string if there is none. The path comes back as it was given, not in resolved form.
std::string RcLexer::FirstReadable(const std::vector<std::string>& candidates) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder =
        m_options.confineTo.empty() ? fs::path() : fs::weakly_canonical(m_options.confineTo, ec);
    for (const std::string& candidate : candidates) {
        if (!fs::is_regular_file(candidate, ec)) {
            continue;
        }
        if (!folder.empty()) {
            // Links and ".." are resolved first, so neither leads out of the folder.
            const fs::path real = fs::weakly_canonical(candidate, ec);
            // Paths are compared component by component, not as text. With the folder /a/b, the
            // file /a/bc/x.h fails at "bc" against "b", though its text starts with the same
            // characters.
            const auto [end, at] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
            if (ec || end != folder.end()) {
                continue;
            }
        }
        return candidate;
    }
    return {};
}

// Runs one directive, with src.pos just after the #. It is called in skipped regions too, where
// only the conditionals have an effect.
void RcLexer::Directive(Source& src) {
    // Saved first, because DirectiveLine advances src.line over continuations and errors should
    // name the line where the directive starts.
    const int line = src.line;
    std::string text = DirectiveLine(src);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    std::size_t j = i;
    while (j < text.size() && IsIdentChar(text[j])) {
        ++j;
    }
    const std::string name = text.substr(i, j - i);
    std::string rest = text.substr(j);
    auto trim = [](std::string v) {
        const auto b = v.find_first_not_of(" \t\r");
        if (b == std::string::npos) {
            return std::string();
        }
        const auto e = v.find_last_not_of(" \t\r");
        return v.substr(b, e - b + 1);
    };
    rest = trim(rest);
    // Takes the leading name of the argument and ignores what follows it. An argument that is
    // empty or starts with a digit is an error.
    auto firstIdent = [&](const std::string& v) {
        std::size_t k = 0;
        while (k < v.size() && IsIdentChar(v[k])) {
            ++k;
        }
        if (k == 0 || !IsIdentStart(v[0])) {
            FailAt(src.file, line, "#" + name + " needs a name");
        }
        return v.substr(0, k);
    };

    // Conditionals are followed even in skipped regions.
    if (name == "if" || name == "ifdef" || name == "ifndef") {
        const bool parent = Active();
        bool value = false;
        // Inside a skipped region the condition is not evaluated, so an invalid expression there
        // cannot fail the script. The entry is still pushed, to keep the matching #endif paired.
        if (parent) {
            if (name == "if") {
                value = EvalCondition(rest, src.file, line) != 0;
            } else {
                // Defined must equal "is #ifdef": an undefined name gives false == true for
                // #ifdef, so false, and false == false for #ifndef, so true.
                value = (m_macros.count(firstIdent(rest)) != 0) == (name == "ifdef");
            }
        }
        m_conditions.push_back({parent && value, parent && value, parent});
        return;
    }
    if (name == "elif" || name == "else") {
        if (m_conditions.empty()) {
            FailAt(src.file, line, "#" + name + " without #if");
        }
        Condition& c = m_conditions.back();
        // At most one branch of a chain is active. For "#if 0, #elif 1, #else", the #elif finds
        // taken false, evaluates to 1 and sets taken, which leaves the #else inactive. Once a
        // branch has been taken, later #elif expressions are not evaluated.
        bool value = !c.taken;
        if (value && name == "elif" && c.parentActive) {
            value = EvalCondition(rest, src.file, line) != 0;
        }
        c.active = c.parentActive && value;
        c.taken = c.taken || c.active;
        return;
    }
    if (name == "endif") {
        if (m_conditions.empty()) {
            FailAt(src.file, line, "#endif without #if");
        }
        m_conditions.pop_back();
        return;
    }
    // From here on directives have effects, so in skipped regions they are ignored, including
    // #error and unknown ones.
    if (!Active()) {
        return;
    }
    if (name == "define") {
        const std::string macro = firstIdent(rest);
        std::string body = rest.substr(macro.size());
        // Only a parenthesis directly after the name marks parameters. In "#define N (1)" the body
        // still begins with a space at this point, so it is accepted as a plain value.
        if (!body.empty() && body[0] == '(') {
            FailAt(src.file, line, "macros with parameters are not supported");
        }
        // A second #define of the same name silently replaces the first.
        m_macros[macro] = Macro{trim(body), src.file, line};
    } else if (name == "undef") {
        m_macros.erase(firstIdent(rest));
    } else if (name == "include") {
        if (rest.size() < 2 ||
            !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>'))) {
            FailAt(src.file, line, "#include needs \"file\" or <file>");
        }
        const bool angle = rest.front() == '<';
        const std::string file = rest.substr(1, rest.size() - 2);
        // With allowFiles off no folder is searched: a name in angle brackets is then skipped and
        // a quoted one is an error.
        const std::string path = m_options.allowFiles ? FindInclude(file, angle, src.file) : std::string();
        if (path.empty()) {
            // The layer's own constants are built in; a system header needs no file.
            if (angle) {
                return;
            }
            FailAt(src.file, line, "cannot open include file '" + file + "'");
        }
        if (m_includeDepth >= kMaxIncludeDepth) {
            FailAt(src.file, line, "#include nested too deeply");
        }
        NoteFile(path);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        // Raw lowers this again when it pops the text. The new text goes above src, which stays at
        // the end of its directive line and resumes from there.
        ++m_includeDepth;
        PushText(body.str(), path);
    } else if (name == "pragma") {
        const auto pos = rest.find("code_page");
        if (pos != std::string::npos) {
            const auto open = rest.find('(', pos);
            const auto close = rest.find(')', pos);
            if (open == std::string::npos || close == std::string::npos || close < open) {
                FailAt(src.file, line, "malformed #pragma code_page");
            }
            const std::string value = trim(rest.substr(open + 1, close - open - 1));
            if (value == "65001" || value == "1251" || value == "1252" || value == "DEFAULT") {
                // The number is stored and nothing more happens here: LexOne decodes string text
                // as UTF-8 whatever the code page is.
                m_codePage = value == "DEFAULT" ? 1251u : static_cast<unsigned>(std::stoul(value));
            } else {
                FailAt(src.file, line, "unsupported code page '" + value + "'");
            }
        }
    } else if (name == "error") {
        FailAt(src.file, line, "#error " + rest);
    } else if (name == "line" || name.empty()) {
        // Nothing to do.
    } else {
        FailAt(src.file, line, "unknown directive #" + name);
    }
}

// Gives the next token before macro expansion. It loops because a directive, a skipped line or the
// end of an include yields no token and may change which text is on top.
Token RcLexer::Raw() {
    while (!m_sources.empty()) {
        // This reference outlives a PushText made by Directive, since the stack holds pointers and
        // growing it does not move the texts themselves.
        Source& src = *m_sources.back();
        SkipSpaceAndComments(src, false);
        if (src.pos >= src.text.size()) {
            // Conditionals are checked for balance once, at the end of the outermost text, because
            // m_conditions covers the whole stack.
            if (m_sources.size() == 1 && !m_conditions.empty()) {
                FailAt(src.file, src.line, "#if without #endif");
            }
            // The outermost text is never popped, so further calls at the end keep returning the
            // same end token with a usable position.
            if (m_sources.size() == 1) {
                Token end;
                end.file = src.file;
                end.line = src.line;
                return end;
            }
            m_sources.pop_back();
            --m_includeDepth;
            continue;
        }
        // This test must come before the one for skipped regions, or the #else or #endif that ends
        // a skipped region would be passed over.
        if (src.lineStart && src.text[src.pos] == '#') {
            ++src.pos;
            Directive(src);
            continue;
        }
        src.lineStart = false;
        if (!Active()) {
            // Skipped lines are dropped without being lexed, so an unterminated string in them is
            // no error. The newline is left for SkipSpaceAndComments, which sets lineStart again.
            while (src.pos < src.text.size() && src.text[src.pos] != '\n') {
                ++src.pos;
            }
            continue;
        }
        Token t;
        LexOne(src, t);
        return t;
    }
    return Token{};
}

// #if expressions: numbers, defined(X), macros, ! ~ - + * / % << >> < > <= >= == != & | && ||.
long long RcLexer::EvalCondition(const std::string& text, const std::string& file, int line) {
    std::vector<Token> raw = LexLine(text, file, line);
    std::vector<Token> tokens;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        // Handled before macro expansion, because defined(X) asks about the name X and must not
        // see its value.
        if (raw[k].kind == TokenKind::Ident && raw[k].text == "defined") {
            std::size_t n = k + 1;
            const bool paren = n < raw.size() && raw[n].kind == TokenKind::Punct && raw[n].text == "(";
            if (paren) {
                ++n;
            }
            if (n >= raw.size() || raw[n].kind != TokenKind::Ident) {
                FailAt(file, line, "defined needs a name");
            }
            Token v;
            v.kind = TokenKind::Number;
            v.value = m_macros.count(raw[n].text) != 0 ? 1 : 0;
            tokens.push_back(v);
            // Leaves k on the name, or on the closing parenthesis after the step below, and the
            // loop's own increment then moves past it.
            k = n;
            if (paren) {
                if (k + 1 >= raw.size() || raw[k + 1].text != ")") {
                    FailAt(file, line, "defined( without )");
                }
                ++k;
            }
        } else if (raw[k].kind == TokenKind::Ident && m_macros.count(raw[k].text) != 0) {
            Expand(raw[k], 0, tokens);
        } else if (raw[k].kind == TokenKind::Ident) {
            // A name in the condition that is not a macro counts as 0, so "#if FOO" is false while
            // FOO is undefined.
            Token zero;
            zero.kind = TokenKind::Number;
            tokens.push_back(zero);
        } else {
            tokens.push_back(raw[k]);
        }
    }
    std::size_t p = 0;
    auto is = [&](const char* op) {
        return p < tokens.size() && tokens[p].kind == TokenKind::Punct && tokens[p].text == op;
    };
    // Declared ahead of unary because the two call each other: unary needs binary for parentheses.
    // It must be assigned before the first evaluation starts.
    std::function<long long(int)> binary;
    int nesting = 0;
    std::function<long long()> unary = [&]() -> long long {
        // Each prefix operator and each parenthesis passes through unary, so this one counter
        // bounds the recursion for inputs such as a long run of "(" or "!".
        if (++nesting > 256) {
            FailAt(file, line, "#if expression nested too deeply");
        }
        // Lowers the counter on whichever return is taken, so that it measures depth and not the
        // total number of operands.
        struct Unnest {
            int& n;
            ~Unnest() { --n; }
        } unnest{nesting};
        if (p >= tokens.size()) {
            FailAt(file, line, "incomplete #if expression");
        }
        if (is("!")) {
            ++p;
            return unary() == 0 ? 1 : 0;
        }
        if (is("~")) {
            ++p;
            return ~unary();
        }
        if (is("-")) {
            ++p;
            // Negating through unsigned arithmetic wraps for the smallest value, where signed
            // negation would be undefined.
            return static_cast<long long>(0ull - static_cast<unsigned long long>(unary()));
        }
        if (is("+")) {
            ++p;
            return unary();
        }
        if (is("(")) {
            ++p;
            const long long v = binary(0);
            if (!is(")")) {
                FailAt(file, line, "missing ) in #if");
            }
            ++p;
            return v;
        }
        if (tokens[p].kind == TokenKind::Number) {
            // The 32-bit value is widened without a sign, so 0xFFFFFFFF is 4294967295 here and is
            // not equal to -1.
            return tokens[p++].value;
        }
        FailAt(file, line, "bad #if expression");
    };
    // Operators from loosest to tightest binding, one row per level. Short rows are filled with
    // null pointers, which the search below skips, and kLevelCount must match the number of rows.
    static constexpr const char* kLevels[][6] = {{"||"},       {"&&"},       {"|"},
                                                 {"&"},        {"==", "!="}, {"<", ">", "<=", ">="},
                                                 {"<<", ">>"}, {"+", "-"},   {"*", "/", "%"}};
    constexpr int kLevelCount = 9;
    // Each level reads its operands from the next tighter one. In 1 + 2 * 3 the + level reads 1,
    // then gets 2 * 3 = 6 as its right operand, giving 7. The loop makes operators of one level
    // group to the left: 10 - 3 - 2 goes 7, then 5.
    binary = [&](int level) -> long long {
        if (level == kLevelCount) {
            return unary();
        }
        long long v = binary(level + 1);
        for (;;) {
            const char* op = nullptr;
            for (const char* candidate : kLevels[level]) {
                if (candidate != nullptr && is(candidate)) {
                    op = candidate;
                }
            }
            if (op == nullptr) {
                return v;
            }
            ++p;
            // The right operand is evaluated even when the left one already decides && or ||,
            // because evaluating it is what consumes its tokens.
            const long long r = binary(level + 1);
            // Addition, subtraction and multiplication go through unsigned types so that overflow
            // wraps instead of being undefined. Shift counts outside 0 to 62 give 0: 1 << 62 is
            // computed, 1 << 63 is 0.
            const std::string o = op;
            if (o == "||")
                v = (v != 0 || r != 0) ? 1 : 0;
            else if (o == "&&")
                v = (v != 0 && r != 0) ? 1 : 0;
            else if (o == "|")
                v |= r;
            else if (o == "&")
                v &= r;
            else if (o == "==")
                v = v == r ? 1 : 0;
            else if (o == "!=")
                v = v != r ? 1 : 0;
            else if (o == "<")
                v = v < r ? 1 : 0;
            else if (o == ">")
                v = v > r ? 1 : 0;
            else if (o == "<=")
                v = v <= r ? 1 : 0;
            else if (o == ">=")
                v = v >= r ? 1 : 0;
            else if (o == "<<")
                v = (r < 0 || r > 62) ? 0 : static_cast<long long>(static_cast<unsigned long long>(v) << r);
            else if (o == ">>")
                v = (r < 0 || r > 62) ? 0 : v >> r;
            else if (o == "+")
                v = static_cast<long long>(static_cast<unsigned long long>(v) +
                                           static_cast<unsigned long long>(r));
            else if (o == "-")
                v = static_cast<long long>(static_cast<unsigned long long>(v) -
                                           static_cast<unsigned long long>(r));
            else if (o == "*")
                v = static_cast<long long>(static_cast<unsigned long long>(v) *
                                           static_cast<unsigned long long>(r));
            else {
                // Besides zero, this rejects the smallest value divided by -1, whose result does
                // not fit in a long long. The same holds for the remainder.
                if (r == 0 || (r == -1 && v == std::numeric_limits<long long>::min())) {
                    FailAt(file, line, "bad division in #if");
                }
                v = o == "/" ? v / r : v % r;
            }
        }
    };
    const long long result = binary(0);
    // Tokens left over mean that the text was not one expression, as in "#if 1 2", where
    // evaluation stops after the 1.
    if (p != tokens.size()) {
        FailAt(file, line, "unexpected text after #if expression");
    }
    return result;
}

} // namespace ikw::rc
