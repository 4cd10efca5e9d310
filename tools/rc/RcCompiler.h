// The resource compiler: reads a resource script and produces the module's resources in their
// binary forms, and the C++ source that links them into a module under one exported table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RcLexer.h"

namespace ikw::rc {

struct ResourceName {
    bool isId{true};
    std::uint16_t id{0};
    std::u16string text;
};

struct Resource {
    ResourceName type;
    ResourceName name;
    std::uint16_t language{0};
    std::vector<std::uint8_t> data;
};

class RcCompiler {
public:
    explicit RcCompiler(LexerOptions options = {});

    // False with Error() set ("file:line: error: ...") when the script is wrong.
    bool CompileFile(const std::string& path);
    bool CompileText(const std::string& text, const std::string& fileName);
    const std::vector<Resource>& Resources() const { return m_resources; }
    const std::string& Error() const { return m_error; }
    // The C++ source defining the exported table of every compiled resource.
    std::string EmitCpp(const std::string& scriptName) const;
    // Files the last compilation read (headers and resource files).
    std::vector<std::string> InputFiles() const {
        return m_lexer ? m_lexer->Files() : std::vector<std::string>{};
    }

private:
    void Parse();
    void Statement();
    ResourceName ParseName(const Token& first);
    std::uint32_t Expression();
    std::uint32_t Primary();
    std::uint32_t StyleExpression(std::uint32_t initial);
    bool IsKeyword(const Token& t, const char* word) const;
    void Expect(const char* punctOrKeyword);
    bool Accept(const char* punctOrKeyword);
    bool AcceptComma() { return Accept(","); }
    void SkipMemoryOptions();
    void ExpectBegin();
    bool AcceptEnd();
    std::u16string StringToken(const char* what);
    std::vector<std::uint8_t> NarrowBytes(const std::u16string& text, const Token& at) const;
    std::vector<std::uint8_t> ReadFileResource(const Token& at);

    void StringTable();
    void Dialog(const ResourceName& name, bool extended);
    void Menu(const ResourceName& name);
    void MenuItems(std::vector<std::uint8_t>& out);
    void IconGroup(const ResourceName& name, const Token& at);
    void VersionInfo(const ResourceName& name);
    void VersionBlock(std::vector<std::uint8_t>& out, const std::u16string& key);
    std::vector<std::uint8_t> RawData();
    void Add(ResourceName type, ResourceName name, std::vector<std::uint8_t> data, const Token& at);

    LexerOptions m_options;
    std::unique_ptr<RcLexer> m_lexer;
    std::vector<Resource> m_resources;
    std::string m_error;
    std::uint16_t m_language{0};
    std::uint16_t m_nextIconId{1};
};

} // namespace ikw::rc
