// Tokens of a resource script, after the preprocessor: #define constants (object-like, expanded
// where they are used), #include of headers of ids, #if/#ifdef/#ifndef/#elif/#else/#endif,
// #undef, #pragma code_page and comments. Text is UTF-8; strings come out as UTF-16.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ikw::rc {

// A compile error; the message already names the file and line.
class RcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TokenKind { End, Ident, Number, String, Punct };

struct Token {
    TokenKind kind{TokenKind::End};
    std::string text;    // identifier, or the punctuation character
    std::u16string wide; // string contents
    bool wideString{false};
    std::uint32_t value{0};
    bool longNumber{false};
    std::string file;
    int line{0};
};

struct LexerOptions {
    std::vector<std::string> includeDirs;
    // When false every #include fails (the fuzz target reads no files).
    bool allowFiles{true};
    // When set, only files inside this folder are read (a name that leads out is not found).
    std::string confineTo;
};

class RcLexer {
public:
    explicit RcLexer(LexerOptions options);

    void PushText(std::string text, std::string fileName);
    Token Next();
    const Token& Peek();
    [[noreturn]] void Fail(const Token& at, const std::string& message) const;
    // The code page narrow strings are written in (#pragma code_page, default 1251).
    unsigned CodePage() const { return m_codePage; }
    // Folder of the outermost script, against which file references resolve.
    std::string BaseDir() const { return m_baseDir; }
    // Every file the script read, for the build's dependency list.
    const std::vector<std::string>& Files() const { return m_files; }
    void NoteFile(const std::string& path);
    // The first candidate that is a regular file the options let this run read, or empty.
    std::string FirstReadable(const std::vector<std::string>& candidates) const;

private:
    struct Source {
        std::string text;
        std::size_t pos{0};
        std::string file;
        int line{1};
        bool lineStart{true};
    };
    struct Condition {
        bool active; // the current branch is taken
        bool taken;  // some branch was taken
        bool parentActive;
    };
    struct Macro {
        std::string body;
        std::string file;
        int line{0};
    };

    Token Raw();
    bool LexOne(Source& src, Token& out);
    void Directive(Source& src);
    std::string DirectiveLine(Source& src);
    void SkipSpaceAndComments(Source& src, bool stopAtNewline);
    bool Active() const;
    void Expand(const Token& ident, int depth, std::vector<Token>& out);
    std::vector<Token> LexLine(const std::string& text, const std::string& file, int line);
    long long EvalCondition(const std::string& text, const std::string& file, int line);
    std::string FindInclude(const std::string& name, bool angle, const std::string& fromFile) const;
    [[noreturn]] void FailAt(const std::string& file, int line, const std::string& message) const;

    LexerOptions m_options;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<Condition> m_conditions;
    std::map<std::string, Macro> m_macros;
    std::deque<Token> m_pending;
    std::string m_baseDir;
    unsigned m_codePage{1251};
    int m_includeDepth{0};
    std::vector<std::string> m_files;
};

} // namespace ikw::rc
