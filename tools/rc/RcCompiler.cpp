#include "RcCompiler.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "RcBytes.h"
#include "RcConstants.h"

namespace ikw::rc {

using namespace detail;

namespace {

constexpr const char* kMemoryOptions[] = {"DISCARDABLE", "MOVEABLE",   "FIXED",  "PURE",     "IMPURE",
                                          "PRELOAD",     "LOADONCALL", "SHARED", "NONSHARED"};

bool EqualNoCaseAscii(const std::string& a, const char* b) {
    const std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
} // namespace

RcCompiler::RcCompiler(LexerOptions options) : m_options(std::move(options)) {}

bool RcCompiler::CompileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        m_error = path + ":0: error: cannot open the script";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const bool compiled = CompileText(text.str(), path);
    // The script is a file the output rests on as much as what it includes: a script that
    // includes nothing would otherwise leave the build a dependency list with no file in it.
    m_lexer->NoteFile(path);
    return compiled;
}

bool RcCompiler::CompileText(const std::string& text, const std::string& fileName) {
    m_lexer = std::make_unique<RcLexer>(m_options);
    m_resources.clear();
    m_error.clear();
    m_language = 0;
    m_nextIconId = 1;
    try {
        m_lexer->PushText(text, fileName);
        Parse();
    } catch (const RcError& e) {
        m_error = e.what();
        m_resources.clear();
        return false;
    }
    return true;
}

bool RcCompiler::IsKeyword(const Token& t, const char* word) const {
    return t.kind == TokenKind::Ident && EqualNoCaseAscii(t.text, word);
}

bool RcCompiler::Accept(const char* word) {
    const Token& t = m_lexer->Peek();
    const bool match = (t.kind == TokenKind::Punct && t.text == word) || IsKeyword(t, word);
    if (match) {
        m_lexer->Next();
    }
    return match;
}

void RcCompiler::Expect(const char* word) {
    if (!Accept(word)) {
        const Token t = m_lexer->Peek();
        m_lexer->Fail(t, std::string("expected '") + word + "'");
    }
}

void RcCompiler::ExpectBegin() {
    if (!Accept("BEGIN") && !Accept("{")) {
        m_lexer->Fail(m_lexer->Peek(), "expected BEGIN");
    }
}

bool RcCompiler::AcceptEnd() {
    return Accept("END") || Accept("}");
}

void RcCompiler::SkipMemoryOptions() {
    for (;;) {
        const Token& t = m_lexer->Peek();
        bool skipped = false;
        for (const char* option : kMemoryOptions) {
            if (IsKeyword(t, option)) {
                m_lexer->Next();
                skipped = true;
                break;
            }
        }
        if (!skipped) {
            return;
        }
    }
}

std::u16string RcCompiler::StringToken(const char* what) {
    Token t = m_lexer->Next();
    if (t.kind != TokenKind::String) {
        m_lexer->Fail(t, std::string("expected ") + what);
    }
    return t.wide;
}

// Expressions of ids, styles and numbers: | & + - * / ~ unary minus, parentheses, numbers,
// #define constants (already expanded) and the built-in constants.
std::uint32_t RcCompiler::Expression() {
    std::uint32_t v = Primary();
    for (;;) {
        if (Accept("|")) {
            v |= Primary();
        } else if (Accept("&")) {
            v &= Primary();
        } else if (Accept("+")) {
            v += Primary();
        } else if (Accept("-")) {
            v -= Primary();
        } else if (Accept("*")) {
            v *= Primary();
        } else if (Accept("/")) {
            const Token at = m_lexer->Peek();
            const std::uint32_t d = Primary();
            if (d == 0) {
                m_lexer->Fail(at, "division by zero");
            }
            v /= d;
        } else {
            return v;
        }
    }
}

std::uint32_t RcCompiler::Primary() {
    Token t = m_lexer->Next();
    if (t.kind == TokenKind::Number) {
        return t.value;
    }
    if (t.kind == TokenKind::Punct && t.text == "(") {
        const std::uint32_t v = Expression();
        Expect(")");
        return v;
    }
    if (t.kind == TokenKind::Punct && t.text == "-") {
        return 0u - Primary();
    }
    if (t.kind == TokenKind::Punct && t.text == "~") {
        return ~Primary();
    }
    if (IsKeyword(t, "NOT")) {
        return ~Primary();
    }
    if (t.kind == TokenKind::Ident) {
        for (const NamedConstant& c : kConstants) {
            if (c.name == t.text) {
                return c.value;
            }
        }
        m_lexer->Fail(t, "undefined name '" + t.text + "'");
    }
    m_lexer->Fail(t, "expected a number");
}

// A style: the initial value, then terms joined by '|'; "NOT x" clears x.
std::uint32_t RcCompiler::StyleExpression(std::uint32_t initial) {
    std::uint32_t v = initial;
    do {
        if (Accept("NOT")) {
            v &= ~Primary();
        } else {
            std::uint32_t term = Primary();
            while (
                m_lexer->Peek().kind == TokenKind::Punct &&
                (m_lexer->Peek().text == "+" || m_lexer->Peek().text == "&" || m_lexer->Peek().text == "-")) {
                const std::string op = m_lexer->Next().text;
                const std::uint32_t r = Primary();
                term = op == "+" ? term + r : (op == "&" ? term & r : term - r);
            }
            v |= term;
        }
    } while (Accept("|"));
    return v;
}

ResourceName RcCompiler::ParseName(const Token& first) {
    ResourceName n;
    if (first.kind == TokenKind::String) {
        n.isId = false;
        n.text = UpperAscii(first.wide);
    } else if (first.kind == TokenKind::Ident &&
               std::none_of(std::begin(kConstants), std::end(kConstants),
                            [&](const NamedConstant& c) { return c.name == first.text; })) {
        n.isId = false;
        n.text = UpperAscii(Widen(first.text));
    } else {
        m_lexer->Fail(first, "expected a name or a number");
    }
    if (n.text.empty()) {
        m_lexer->Fail(first, "empty resource name");
    }
    return n;
}

void RcCompiler::Add(ResourceName type, ResourceName name, std::vector<std::uint8_t> data, const Token& at) {
    for (const Resource& r : m_resources) {
        if (r.type.isId == type.isId && r.type.id == type.id && r.type.text == type.text &&
            r.name.isId == name.isId && r.name.id == name.id && r.name.text == name.text &&
            r.language == m_language) {
            m_lexer->Fail(at, "duplicate resource");
        }
    }
    Resource r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.language = m_language;
    r.data = std::move(data);
    m_resources.push_back(std::move(r));
}

std::vector<std::uint8_t> RcCompiler::NarrowBytes(const std::u16string& text, const Token& at) const {
    const unsigned cp = m_lexer->CodePage();
    const std::string target = cp == 65001 ? "UTF-8" : "CP" + std::to_string(cp);
    iconv_t cd = ::iconv_open(target.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        m_lexer->Fail(at, "code page " + std::to_string(cp) + " is not available");
    }
    std::string in;
    for (char16_t c : text) {
        in.push_back(static_cast<char>(c & 0xFF));
        in.push_back(static_cast<char>(c >> 8));
    }
    std::vector<std::uint8_t> out(text.size() * 4 + 4);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    auto* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size();
    const std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        m_lexer->Fail(at, "text has characters that code page " + std::to_string(cp) + " lacks");
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::uint8_t> RcCompiler::ReadFileResource(const Token& at) {
    if (!m_options.allowFiles) {
        m_lexer->Fail(at, "file references are not allowed here");
    }
    namespace fs = std::filesystem;
    const std::string name = [&] {
        std::string s;
        for (char16_t c : at.wide) {
            s.push_back(c == u'\\' ? '/' : static_cast<char>(c));
            if (c >= 0x80) {
                m_lexer->Fail(at, "file names must be ASCII");
            }
        }
        return s;
    }();
    std::vector<std::string> candidates{(fs::path(m_lexer->BaseDir()) / name).string()};
    for (const std::string& dir : m_options.includeDirs) {
        candidates.push_back((fs::path(dir) / name).string());
    }
    const std::string path = m_lexer->FirstReadable(candidates);
    if (path.empty()) {
        m_lexer->Fail(at, "cannot open file '" + name + "'");
    }
    m_lexer->NoteFile(path);
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RcCompiler::Parse() {
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::u16string> strings; // (language, id)
    for (;;) {
        const Token t = m_lexer->Peek();
        if (t.kind == TokenKind::End) {
            break;
        }
        if (IsKeyword(t, "LANGUAGE")) {
            m_lexer->Next();
            const std::uint32_t primary = Expression();
            AcceptComma();
            const std::uint32_t sub = Expression();
            m_language = static_cast<std::uint16_t>(((sub & 0x3F) << 10) | (primary & 0x3FF));
            continue;
        }
        if (IsKeyword(t, "STRINGTABLE")) {
            m_lexer->Next();
            SkipMemoryOptions();
            while (Accept("LANGUAGE")) {
                const std::uint32_t primary = Expression();
                AcceptComma();
                const std::uint32_t sub = Expression();
                m_language = static_cast<std::uint16_t>(((sub & 0x3F) << 10) | (primary & 0x3FF));
            }
            ExpectBegin();
            while (!AcceptEnd()) {
                const Token at = m_lexer->Peek();
                if (at.kind == TokenKind::End) {
                    m_lexer->Fail(at, "STRINGTABLE without END");
                }
                const std::uint32_t id = Expression();
                if (id > 0xFFFF) {
                    m_lexer->Fail(at, "string id out of range");
                }
                AcceptComma();
                std::u16string text = StringToken("a string");
                if (text.size() > 0xFFFF) {
                    m_lexer->Fail(at, "string too long");
                }
                const auto key = std::make_pair(m_language, static_cast<std::uint16_t>(id));
                if (!strings.emplace(key, std::move(text)).second) {
                    m_lexer->Fail(at, "duplicate string id " + std::to_string(id));
                }
            }
            continue;
        }
        Statement();
    }
    // Strings go in blocks of 16: block (id / 16) + 1 holds the ids 16 * (block - 1) to + 15.
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::vector<const std::u16string*>> blocks;
    for (const auto& [key, text] : strings) {
        auto& block = blocks[{key.first, static_cast<std::uint32_t>(key.second / 16 + 1)}];
        block.resize(16, nullptr);
        block[key.second % 16] = &text;
    }
    const std::uint16_t savedLanguage = m_language;
    for (const auto& [key, block] : blocks) {
        std::vector<std::uint8_t> data;
        Bytes b(data);
        for (const std::u16string* s : block) {
            b.U16(s != nullptr ? static_cast<std::uint32_t>(s->size()) : 0);
            if (s != nullptr) {
                b.Wide(*s, false);
            }
        }
        m_language = key.first;
        ResourceName type;
        type.id = kRtString;
        ResourceName name;
        name.id = static_cast<std::uint16_t>(key.second);
        Add(type, name, std::move(data), Token{});
    }
    m_language = savedLanguage;
}

void RcCompiler::Statement() {
    const Token first = m_lexer->Peek();
    ResourceName name;
    if (first.kind == TokenKind::Number ||
        (first.kind == TokenKind::Punct && (first.text == "(" || first.text == "-" || first.text == "~"))) {
        const std::uint32_t id = Expression();
        if (id > 0xFFFF) {
            m_lexer->Fail(first, "resource id out of range");
        }
        name.id = static_cast<std::uint16_t>(id);
    } else {
        name = ParseName(m_lexer->Next());
    }
    const Token typeToken = m_lexer->Next();
    if (typeToken.kind == TokenKind::End) {
        m_lexer->Fail(typeToken, "a resource name without a type");
    }
    if (IsKeyword(typeToken, "DIALOG") || IsKeyword(typeToken, "DIALOGEX")) {
        Dialog(name, IsKeyword(typeToken, "DIALOGEX"));
        return;
    }
    if (IsKeyword(typeToken, "MENU")) {
        Menu(name);
        return;
    }
    if (IsKeyword(typeToken, "VERSIONINFO")) {
        VersionInfo(name);
        return;
    }
    if (IsKeyword(typeToken, "MENUEX") || IsKeyword(typeToken, "ACCELERATORS") ||
        IsKeyword(typeToken, "CURSOR") || IsKeyword(typeToken, "TOOLBAR") ||
        IsKeyword(typeToken, "DLGINIT")) {
        m_lexer->Fail(typeToken, "resource type " + typeToken.text + " is not supported");
    }
    ResourceName type;
    bool fileOnly = false;
    if (IsKeyword(typeToken, "ICON")) {
        SkipMemoryOptions();
        const Token file = m_lexer->Next();
        if (file.kind != TokenKind::String) {
            m_lexer->Fail(file, "ICON needs a file name");
        }
        IconGroup(name, file);
        return;
    }
    if (IsKeyword(typeToken, "BITMAP")) {
        type.id = kRtBitmap;
        fileOnly = true;
    } else if (IsKeyword(typeToken, "RCDATA")) {
        type.id = kRtRcData;
    } else if (IsKeyword(typeToken, "HTML")) {
        type.id = kRtHtml;
    } else if (typeToken.kind == TokenKind::Number) {
        if (typeToken.value == 0 || typeToken.value > 0xFFFF) {
            m_lexer->Fail(typeToken, "resource type out of range");
        }
        type.id = static_cast<std::uint16_t>(typeToken.value);
    } else if (typeToken.kind == TokenKind::Ident || typeToken.kind == TokenKind::String) {
        // A custom type by name ("WAVE", ...).
        type = ParseName(typeToken);
    } else {
        m_lexer->Fail(typeToken, "expected a resource type");
    }
    SkipMemoryOptions();
    const Token body = m_lexer->Peek();
    std::vector<std::uint8_t> data;
    if (body.kind == TokenKind::String) {
        data = ReadFileResource(m_lexer->Next());
    } else if (!fileOnly &&
               (IsKeyword(body, "BEGIN") || (body.kind == TokenKind::Punct && body.text == "{"))) {
        data = RawData();
    } else {
        m_lexer->Fail(body, "expected a file name");
    }
    if (type.isId && type.id == kRtBitmap) {
        // A bitmap file is stored without its 14-byte file header: a packed DIB.
        if (data.size() < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
            m_lexer->Fail(body, "not a bitmap file");
        }
        const std::uint32_t header = ReadU32(data, 14);
        if (header != 12 && header < 40) {
            m_lexer->Fail(body, "unknown bitmap header");
        }
        data.erase(data.begin(), data.begin() + 14);
    }
    Add(type, name, std::move(data), typeToken);
}

std::vector<std::uint8_t> RcCompiler::RawData() {
    ExpectBegin();
    std::vector<std::uint8_t> data;
    Bytes b(data);
    while (!AcceptEnd()) {
        const Token t = m_lexer->Peek();
        if (t.kind == TokenKind::End) {
            m_lexer->Fail(t, "data block without END");
        }
        if (t.kind == TokenKind::String) {
            m_lexer->Next();
            if (t.wideString) {
                b.Wide(t.wide, false);
            } else {
                const std::vector<std::uint8_t> narrow = NarrowBytes(t.wide, t);
                data.insert(data.end(), narrow.begin(), narrow.end());
            }
        } else {
            // A number is a WORD; with the L suffix anywhere in it, a DWORD.
            const bool isLong = t.kind == TokenKind::Number && t.longNumber;
            const std::uint32_t v = Expression();
            if (isLong) {
                b.U32(v);
            } else {
                b.U16(v);
            }
        }
        AcceptComma();
    }
    return data;
}

void RcCompiler::IconGroup(const ResourceName& name, const Token& at) {
    const std::vector<std::uint8_t> file = ReadFileResource(at);
    // ICONDIR: reserved, type 1, count; then 16-byte entries.
    if (file.size() < 6 || ReadU16(file, 0) != 0 || ReadU16(file, 2) != 1) {
        m_lexer->Fail(at, "not an icon file");
    }
    const std::uint16_t count = ReadU16(file, 4);
    if (count == 0 || file.size() < 6 + 16u * count) {
        m_lexer->Fail(at, "icon file has no images or is cut short");
    }
    std::vector<std::uint8_t> group;
    Bytes g(group);
    g.U16(0);
    g.U16(1);
    g.U16(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16u * i;
        const std::uint32_t bytes = ReadU32(file, e + 8);
        const std::uint32_t offset = ReadU32(file, e + 12);
        if (offset > file.size() || bytes > file.size() - offset || bytes < 40) {
            m_lexer->Fail(at, "icon image lies outside the file");
        }
        if (m_nextIconId == 0xFFFF) {
            m_lexer->Fail(at, "too many icon images");
        }
        const std::uint16_t imageId = m_nextIconId++;
        for (std::size_t k = 0; k < 12; ++k) {
            g.U8(file[e + k]);
        }
        g.U16(imageId);
        ResourceName type;
        type.id = kRtIcon;
        ResourceName image;
        image.id = imageId;
        Add(type, image, std::vector<std::uint8_t>(file.begin() + offset, file.begin() + offset + bytes), at);
    }
    ResourceName type;
    type.id = kRtGroupIcon;
    Add(type, name, std::move(group), at);
}

std::string RcCompiler::EmitCpp(const std::string& scriptName) const {
    std::ostringstream o;
    auto wideLiteral = [](const std::u16string& s) {
        std::ostringstream w;
        w << "u\"";
        for (char16_t c : s) {
            if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'?') {
                w << static_cast<char>(c);
            } else {
                static const char* hex = "0123456789abcdef";
                w << "\\u" << hex[(c >> 12) & 15] << hex[(c >> 8) & 15] << hex[(c >> 4) & 15] << hex[c & 15];
            }
        }
        w << "\"";
        return w.str();
    };
    o << "// Compiled from " << std::filesystem::path(scriptName).filename().string()
      << " by the resource compiler; do not edit.\n";
    o << "#include \"ikw/resources.h\"\n\nnamespace {\n\n";
    const auto isVersion = [](const Resource& r) { return r.type.isId && r.type.id == kRtVersion; };
    const auto firstVersion = static_cast<std::size_t>(
        std::find_if(m_resources.begin(), m_resources.end(), isVersion) - m_resources.begin());
    for (std::size_t i = 0; i < m_resources.size(); ++i) {
        const auto& d = m_resources[i].data;
        // The first version block also goes into a section of its own, where the layer reads it
        // from the file without loading the module.
        const bool version = i == firstVersion;
        o << (version ? "[[gnu::section(\".ikw.version\"), gnu::used]] " : "")
          << "alignas(4) const unsigned char kData" << i << "[] = {";
        for (std::size_t k = 0; k < d.size(); ++k) {
            o << (k % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(d[k]) << ",";
        }
        if (d.empty()) {
            o << "0";
        }
        o << "\n};\n";
    }
    o << "\nconst IkwResourceEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < m_resources.size(); ++i) {
        const Resource& r = m_resources[i];
        o << "    {" << (r.type.isId ? "nullptr" : wideLiteral(r.type.text)) << ", " << r.type.id << ", "
          << (r.name.isId ? "nullptr" : wideLiteral(r.name.text)) << ", " << r.name.id << ", " << r.language
          << ", kData" << i << ", " << r.data.size() << "},\n";
    }
    if (m_resources.empty()) {
        o << "    {nullptr, 0, nullptr, 0, 0, nullptr, 0},\n";
    }
    o << "};\n\n} // namespace\n\n";
    o << "extern \"C\" __attribute__((visibility(\"default\"))) const IkwResourceDirectory IkwResourceTable "
         "= {\n"
      << "    IKW_RESOURCE_MAGIC, " << m_resources.size() << ", kEntries};\n";
    return o.str();
}

} // namespace ikw::rc
