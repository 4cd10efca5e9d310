#include "RcCompiler.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "RcConstants.h"

namespace ikw::rc {
namespace {

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtMenu = 4;
constexpr std::uint16_t kRtDialog = 5;
constexpr std::uint16_t kRtString = 6;
constexpr std::uint16_t kRtBitmap = 2;
constexpr std::uint16_t kRtRcData = 10;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtHtml = 23;

constexpr std::uint32_t kWsChild = 0x40000000;
constexpr std::uint32_t kWsVisible = 0x10000000;
constexpr std::uint32_t kWsPopup = 0x80000000;
constexpr std::uint32_t kWsBorder = 0x00800000;
constexpr std::uint32_t kWsSysMenu = 0x00080000;
constexpr std::uint32_t kWsCaption = 0x00C00000;
constexpr std::uint32_t kWsTabStop = 0x00010000;
constexpr std::uint32_t kWsGroup = 0x00020000;
constexpr std::uint32_t kDsSetFont = 0x0040;
constexpr std::uint32_t kDsShellFont = 0x0048;

// Control keywords and what they stand for. Atoms are the predefined class ordinals of a
// dialog template (0 = the class is given by CONTROL).
struct ControlKeyword {
    const char* keyword;
    std::uint16_t atom;
    std::uint32_t style;
    bool hasText;
};
constexpr std::uint16_t kAtomButton = 0x80;
constexpr std::uint16_t kAtomEdit = 0x81;
constexpr std::uint16_t kAtomStatic = 0x82;
constexpr std::uint16_t kAtomListBox = 0x83;
constexpr std::uint16_t kAtomScrollBar = 0x84;
constexpr std::uint16_t kAtomComboBox = 0x85;
constexpr ControlKeyword kControlKeywords[] = {
    {"LTEXT", kAtomStatic, 0x0000 | kWsGroup, true},
    {"CTEXT", kAtomStatic, 0x0001 | kWsGroup, true},
    {"RTEXT", kAtomStatic, 0x0002 | kWsGroup, true},
    {"PUSHBUTTON", kAtomButton, 0x0000 | kWsTabStop, true},
    {"DEFPUSHBUTTON", kAtomButton, 0x0001 | kWsTabStop, true},
    {"PUSHBOX", kAtomButton, 0x000A | kWsTabStop, true},
    {"CHECKBOX", kAtomButton, 0x0002 | kWsTabStop, true},
    {"AUTOCHECKBOX", kAtomButton, 0x0003 | kWsTabStop, true},
    {"RADIOBUTTON", kAtomButton, 0x0004, true},
    {"AUTORADIOBUTTON", kAtomButton, 0x0009, true},
    {"STATE3", kAtomButton, 0x0005 | kWsTabStop, true},
    {"AUTO3STATE", kAtomButton, 0x0006 | kWsTabStop, true},
    {"GROUPBOX", kAtomButton, 0x0007, true},
    {"EDITTEXT", kAtomEdit, kWsBorder | kWsTabStop, false},
    {"LISTBOX", kAtomListBox, 0x0001 | kWsBorder, false},
    {"COMBOBOX", kAtomComboBox, 0, false},
    {"SCROLLBAR", kAtomScrollBar, 0, false},
};
struct ClassAtom {
    const char16_t* name;
    std::uint16_t atom;
};
constexpr ClassAtom kClassAtoms[] = {{u"BUTTON", kAtomButton},       {u"EDIT", kAtomEdit},
                                     {u"STATIC", kAtomStatic},       {u"LISTBOX", kAtomListBox},
                                     {u"SCROLLBAR", kAtomScrollBar}, {u"COMBOBOX", kAtomComboBox}};

struct MenuOption {
    const char* keyword;
    std::uint16_t flag;
};
constexpr MenuOption kMenuOptions[] = {{"GRAYED", 0x0001},       {"INACTIVE", 0x0002},  {"CHECKED", 0x0008},
                                       {"MENUBARBREAK", 0x0020}, {"MENUBREAK", 0x0040}, {"HELP", 0x4000}};
constexpr std::uint16_t kMfPopup = 0x0010;
constexpr std::uint16_t kMfEnd = 0x0080;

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

std::u16string UpperAscii(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return s;
}

std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U8(std::uint32_t v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Wide(const std::u16string& s, bool nul = true) {
        for (char16_t c : s) {
            U16(c);
        }
        if (nul) {
            U16(0);
        }
    }
    void NameOrOrdinal(const ResourceName& n) {
        if (n.isId) {
            U16(0xFFFF);
            U16(n.id);
        } else {
            Wide(n.text);
        }
    }
    void Align4() {
        while (m_out.size() % 4 != 0) {
            U8(0);
        }
    }
    void Patch16(std::size_t at, std::uint32_t v) {
        m_out[at] = static_cast<std::uint8_t>(v & 0xFF);
        m_out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::size_t Size() const { return m_out.size(); }

private:
    std::vector<std::uint8_t>& m_out;
};

std::uint32_t ReadU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t ReadU16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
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
    return CompileText(text.str(), path);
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

// Dialogs are written in the extended template form whichever keyword introduced them.
void RcCompiler::Dialog(const ResourceName& name, bool extended) {
    const Token at = m_lexer->Peek();
    SkipMemoryOptions();
    std::int32_t rect[4];
    for (int i = 0; i < 4; ++i) {
        rect[i] = static_cast<std::int32_t>(Expression());
        if (i < 3) {
            AcceptComma();
        }
    }
    std::uint32_t helpId = 0;
    if (extended && AcceptComma()) {
        helpId = Expression();
    }
    std::uint32_t style = kWsPopup | kWsBorder | kWsSysMenu;
    bool styleGiven = false;
    bool captionGiven = false;
    std::uint32_t exStyle = 0;
    std::u16string caption;
    ResourceName menu;
    ResourceName windowClass;
    bool hasMenu = false;
    bool hasClass = false;
    bool hasFont = false;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 1;
    std::u16string face;
    for (;;) {
        if (Accept("STYLE")) {
            style = StyleExpression(0);
            styleGiven = true;
        } else if (Accept("EXSTYLE")) {
            exStyle = StyleExpression(0);
        } else if (Accept("CAPTION")) {
            caption = StringToken("a caption");
            captionGiven = true;
        } else if (Accept("FONT")) {
            pointSize = static_cast<std::uint16_t>(Expression());
            AcceptComma();
            face = StringToken("a font face");
            hasFont = true;
            if (AcceptComma()) {
                weight = static_cast<std::uint16_t>(Expression());
                if (AcceptComma()) {
                    italic = static_cast<std::uint8_t>(Expression());
                    if (AcceptComma()) {
                        charset = static_cast<std::uint8_t>(Expression());
                    }
                }
            }
        } else if (Accept("MENU")) {
            const Token m = m_lexer->Peek();
            if (m.kind == TokenKind::Number) {
                menu.id = static_cast<std::uint16_t>(Expression());
            } else {
                menu = ParseName(m_lexer->Next());
            }
            hasMenu = true;
        } else if (Accept("CLASS")) {
            const Token c = m_lexer->Next();
            windowClass = ParseName(c);
            if (c.kind == TokenKind::String) {
                windowClass.text = c.wide;
            }
            hasClass = true;
        } else if (Accept("LANGUAGE")) {
            const std::uint32_t primary = Expression();
            AcceptComma();
            const std::uint32_t sub = Expression();
            m_language = static_cast<std::uint16_t>(((sub & 0x3F) << 10) | (primary & 0x3FF));
        } else if (Accept("CHARACTERISTICS") || Accept("VERSION")) {
            Expression();
        } else {
            break;
        }
    }
    if (captionGiven && !styleGiven) {
        style |= kWsCaption;
    }
    if (hasFont) {
        style |= kDsSetFont;
    } else if ((style & kDsShellFont) != 0) {
        m_lexer->Fail(at, "DS_SETFONT without a FONT statement");
    }

    struct Item {
        std::uint32_t helpId{0};
        std::uint32_t exStyle{0};
        std::uint32_t style{0};
        std::int32_t rect[4]{};
        std::uint32_t id{0};
        ResourceName cls;
        ResourceName text;
    };
    std::vector<Item> items;
    ExpectBegin();
    while (!AcceptEnd()) {
        const Token kw = m_lexer->Next();
        if (kw.kind == TokenKind::End) {
            m_lexer->Fail(kw, "dialog without END");
        }
        Item item;
        auto textOrOrdinal = [&]() {
            ResourceName n;
            const Token t = m_lexer->Peek();
            if (t.kind == TokenKind::String) {
                m_lexer->Next();
                n.isId = false;
                n.text = t.wide;
            } else {
                n.id = static_cast<std::uint16_t>(Expression());
            }
            return n;
        };
        auto geometry = [&](int count) {
            for (int i = 0; i < count; ++i) {
                item.rect[i] = static_cast<std::int32_t>(Expression());
                if (i + 1 < count) {
                    AcceptComma();
                }
            }
        };
        auto tail = [&](std::uint32_t defaults) {
            item.style = defaults;
            if (AcceptComma()) {
                item.style = StyleExpression(defaults);
                if (AcceptComma()) {
                    item.exStyle = StyleExpression(0);
                    if (extended && AcceptComma()) {
                        item.helpId = Expression();
                    }
                }
            }
        };
        const ControlKeyword* keyword = nullptr;
        for (const ControlKeyword& k : kControlKeywords) {
            if (IsKeyword(kw, k.keyword)) {
                keyword = &k;
            }
        }
        if (keyword != nullptr) {
            item.cls.id = keyword->atom;
            if (keyword->hasText) {
                item.text = textOrOrdinal();
                AcceptComma();
            } else {
                item.text.isId = false;
            }
            item.id = Expression();
            AcceptComma();
            geometry(4);
            tail(kWsChild | kWsVisible | keyword->style);
        } else if (IsKeyword(kw, "ICON")) {
            item.cls.id = kAtomStatic;
            item.text = textOrOrdinal();
            AcceptComma();
            item.id = Expression();
            AcceptComma();
            geometry(2);
            item.style = kWsChild | kWsVisible | 0x0003;
            if (AcceptComma()) {
                item.rect[2] = static_cast<std::int32_t>(Expression());
                AcceptComma();
                item.rect[3] = static_cast<std::int32_t>(Expression());
                tail(item.style);
            }
        } else if (IsKeyword(kw, "CONTROL")) {
            item.text = textOrOrdinal();
            AcceptComma();
            item.id = Expression();
            AcceptComma();
            const Token c = m_lexer->Next();
            std::u16string className;
            if (c.kind == TokenKind::String) {
                className = c.wide;
            } else if (c.kind == TokenKind::Ident) {
                className = Widen(c.text);
            } else {
                m_lexer->Fail(c, "expected a class name");
            }
            if (className.empty()) {
                m_lexer->Fail(c, "empty class name");
            }
            item.cls.isId = false;
            item.cls.text = className;
            for (const ClassAtom& a : kClassAtoms) {
                if (UpperAscii(className) == a.name) {
                    item.cls.isId = true;
                    item.cls.id = a.atom;
                }
            }
            AcceptComma();
            item.style = StyleExpression(kWsChild | kWsVisible);
            AcceptComma();
            geometry(4);
            if (AcceptComma()) {
                item.exStyle = StyleExpression(0);
                if (extended && AcceptComma()) {
                    item.helpId = Expression();
                }
            }
        } else {
            m_lexer->Fail(kw, "unknown control '" + (kw.kind == TokenKind::Ident ? kw.text : kw.text) + "'");
        }
        if (!extended) {
            item.id &= 0xFFFF;
        }
        if (items.size() >= 0xFFFF) {
            m_lexer->Fail(kw, "too many controls");
        }
        items.push_back(std::move(item));
    }

    std::vector<std::uint8_t> data;
    Bytes b(data);
    b.U16(1);
    b.U16(0xFFFF);
    b.U32(helpId);
    b.U32(exStyle);
    b.U32(style);
    b.U16(static_cast<std::uint32_t>(items.size()));
    for (std::int32_t v : rect) {
        b.U16(static_cast<std::uint32_t>(v));
    }
    if (hasMenu) {
        b.NameOrOrdinal(menu);
    } else {
        b.U16(0);
    }
    if (hasClass) {
        b.NameOrOrdinal(windowClass);
    } else {
        b.U16(0);
    }
    b.Wide(caption);
    if ((style & kDsSetFont) != 0) {
        b.U16(pointSize);
        b.U16(weight);
        b.U8(italic);
        b.U8(charset);
        b.Wide(face);
    }
    for (const Item& item : items) {
        b.Align4();
        b.U32(item.helpId);
        b.U32(item.exStyle);
        b.U32(item.style);
        for (std::int32_t v : item.rect) {
            b.U16(static_cast<std::uint32_t>(v));
        }
        b.U32(item.id);
        b.NameOrOrdinal(item.cls);
        b.NameOrOrdinal(item.text);
        b.U16(0);
    }
    ResourceName type;
    type.id = kRtDialog;
    Add(type, name, std::move(data), at);
}

void RcCompiler::Menu(const ResourceName& name) {
    const Token at = m_lexer->Peek();
    SkipMemoryOptions();
    std::vector<std::uint8_t> data;
    Bytes b(data);
    b.U16(0);
    b.U16(0);
    MenuItems(data);
    ResourceName type;
    type.id = kRtMenu;
    Add(type, name, std::move(data), at);
}

// Items up to END; the last item of each level carries MF_END.
void RcCompiler::MenuItems(std::vector<std::uint8_t>& out) {
    ExpectBegin();
    Bytes b(out);
    std::size_t lastFlags = std::string::npos;
    for (;;) {
        if (AcceptEnd()) {
            break;
        }
        const Token kw = m_lexer->Next();
        if (kw.kind == TokenKind::End) {
            m_lexer->Fail(kw, "menu without END");
        }
        auto options = [&]() {
            std::uint16_t flags = 0;
            for (;;) {
                AcceptComma();
                bool matched = false;
                for (const MenuOption& o : kMenuOptions) {
                    if (Accept(o.keyword)) {
                        flags = static_cast<std::uint16_t>(flags | o.flag);
                        matched = true;
                    }
                }
                if (!matched) {
                    return flags;
                }
            }
        };
        if (IsKeyword(kw, "MENUITEM")) {
            if (Accept("SEPARATOR")) {
                lastFlags = b.Size();
                b.U16(0);
                b.U16(0);
                b.U16(0);
                continue;
            }
            const std::u16string text = StringToken("a menu text");
            AcceptComma();
            const std::uint32_t id = Expression();
            const std::uint16_t flags = options();
            lastFlags = b.Size();
            b.U16(flags);
            b.U16(id);
            b.Wide(text);
        } else if (IsKeyword(kw, "POPUP")) {
            const std::u16string text = StringToken("a menu text");
            const std::uint16_t flags = options();
            lastFlags = b.Size();
            b.U16(flags | kMfPopup);
            b.Wide(text);
            MenuItems(out);
        } else {
            m_lexer->Fail(kw, "expected MENUITEM or POPUP");
        }
    }
    if (lastFlags == std::string::npos) {
        // An empty level still needs an item to carry the end mark.
        b.U16(kMfEnd);
        b.U16(0);
        b.U16(0);
        return;
    }
    b.Patch16(lastFlags, ReadU16(out, lastFlags) | kMfEnd);
}

void RcCompiler::VersionInfo(const ResourceName& name) {
    const Token at = m_lexer->Peek();
    std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
    auto version = [&](int slot) {
        std::uint32_t parts[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            parts[i] = Expression() & 0xFFFF;
            if (!AcceptComma()) {
                break;
            }
        }
        fixed[slot] = (parts[0] << 16) | parts[1];
        fixed[slot + 1] = (parts[2] << 16) | parts[3];
    };
    for (;;) {
        if (Accept("FILEVERSION")) {
            version(2);
        } else if (Accept("PRODUCTVERSION")) {
            version(4);
        } else if (Accept("FILEFLAGSMASK")) {
            fixed[6] = Expression();
        } else if (Accept("FILEFLAGS")) {
            fixed[7] = Expression();
        } else if (Accept("FILEOS")) {
            fixed[8] = Expression();
        } else if (Accept("FILETYPE")) {
            fixed[9] = Expression();
        } else if (Accept("FILESUBTYPE")) {
            fixed[10] = Expression();
        } else {
            break;
        }
    }
    std::vector<std::uint8_t> data;
    Bytes b(data);
    b.U16(0); // length, patched
    b.U16(52);
    b.U16(0);
    b.Wide(u"VS_VERSION_INFO");
    b.Align4();
    for (std::uint32_t v : fixed) {
        b.U32(v);
    }
    b.Align4();
    ExpectBegin();
    while (!AcceptEnd()) {
        const Token t = m_lexer->Next();
        if (!IsKeyword(t, "BLOCK")) {
            m_lexer->Fail(t, "expected BLOCK");
        }
        VersionBlock(data, StringToken("a block name"));
    }
    if (data.size() > 0xFFFF) {
        m_lexer->Fail(at, "version block too large");
    }
    b.Patch16(0, static_cast<std::uint32_t>(data.size()));
    ResourceName type;
    type.id = kRtVersion;
    Add(type, name, std::move(data), at);
}

// One BLOCK with its VALUEs and nested BLOCKs, each node {wLength, wValueLength, wType, szKey,
// padding, value, padding, children}.
void RcCompiler::VersionBlock(std::vector<std::uint8_t>& out, const std::u16string& key) {
    Bytes b(out);
    b.Align4();
    const std::size_t start = b.Size();
    b.U16(0);
    b.U16(0);
    b.U16(1);
    b.Wide(key);
    b.Align4();
    ExpectBegin();
    while (!AcceptEnd()) {
        const Token t = m_lexer->Next();
        if (IsKeyword(t, "BLOCK")) {
            VersionBlock(out, StringToken("a block name"));
        } else if (IsKeyword(t, "VALUE")) {
            const std::u16string valueKey = StringToken("a value name");
            b.Align4();
            const std::size_t node = b.Size();
            b.U16(0);
            b.U16(0);
            b.U16(1);
            b.Wide(valueKey);
            b.Align4();
            std::uint32_t valueLength = 0;
            bool text = false;
            while (AcceptComma()) {
                const Token v = m_lexer->Peek();
                if (v.kind == TokenKind::String) {
                    m_lexer->Next();
                    b.Wide(v.wide);
                    valueLength += static_cast<std::uint32_t>(v.wide.size() + 1);
                    text = true;
                } else {
                    const bool isLong = v.kind == TokenKind::Number && v.longNumber;
                    const std::uint32_t n = Expression();
                    if (isLong) {
                        b.U32(n);
                        valueLength += 4;
                    } else {
                        b.U16(n);
                        valueLength += 2;
                    }
                }
            }
            if (out.size() - node > 0xFFFF) {
                m_lexer->Fail(t, "version value too large");
            }
            b.Patch16(node, static_cast<std::uint32_t>(out.size() - node));
            b.Patch16(node + 2, valueLength);
            b.Patch16(node + 4, text ? 1u : 0u);
        } else {
            m_lexer->Fail(t, "expected BLOCK or VALUE");
        }
    }
    if (out.size() - start > 0xFFFF) {
        m_lexer->Fail(Token{}, "version block too large");
    }
    b.Patch16(start, static_cast<std::uint32_t>(out.size() - start));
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
