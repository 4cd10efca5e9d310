/*
 * Runs the resource compiler on small scripts and checks the binary resources it produces or the
 * error it reports. Scripts come from memory through CompileText or from a file through
 * CompileFile; Find then picks a resource by numeric type and name, and U16, U32 and WideAt read
 * its little-endian data. The layout tests move an offset through the data field by field, so a
 * wrong size early on also shifts the checks after it. The remaining tests cover includes,
 * conditions, confinement to a folder and error positions.
 */
#include "RcCompiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TestRoot.h"

namespace {

using ikw::rc::RcCompiler;
using ikw::rc::Resource;

// Matches numeric types and names only; a resource with a text type such as WAVE has to be
// searched for separately. The result points into the compiler's list, so use it while rc lives
// and before it compiles again.
const Resource* Find(const RcCompiler& rc, std::uint16_t type, std::uint16_t id) {
    for (const Resource& r : rc.Resources()) {
        if (r.type.isId && r.type.id == type && r.name.isId && r.name.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// Reads with at(), so data that is too short throws and fails the test instead of reading past the
// end.
std::uint16_t U16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint16_t>(d.at(at) | (d.at(at + 1) << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return U16(d, at) | (U16(d, at + 2) << 16u);
}
// Reads UTF-16 units up to the zero and leaves at just past it, on the next field.
std::u16string WideAt(const std::vector<std::uint8_t>& d, std::size_t& at) {
    std::u16string s;
    while (U16(d, at) != 0) {
        s.push_back(static_cast<char16_t>(U16(d, at)));
        at += 2;
    }
    at += 2;
    return s;
}

// A dialog with Cyrillic text, a font, keyword controls and a CONTROL by class name, read back
// from the extended template the compiler writes.
TEST(RcCompiler, DialogTemplateWithCyrillicTextReadsBack) {
    RcCompiler rc;
    ASSERT_TRUE(rc.CompileText(R"(#define IDD_ABOUT 104
#define IDC_RICH (300 + 90)
IDD_ABOUT DIALOGEX 0, 0, 221, 154
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "О программе..."
FONT 8, "MS Sans Serif"
BEGIN
    DEFPUSHBUTTON "ОК", IDOK, 85, 133, 50, 14
    LTEXT "Привет", -1, 7, 7, 100, 8
    CONTROL "", IDC_RICH, "RICHEDIT", ES_MULTILINE | NOT WS_VISIBLE, 7, 20, 200, 100, WS_EX_CLIENTEDGE
END
)",
                               "about.rc"))
        << rc.Error();
    // Type 5 is RT_DIALOG. The offsets below follow the extended template: version 1, signature
    // 0xFFFF, help id at 4, extended style at 8, style at 12, control count at 16, then the
    // position and size.
    const Resource* d = Find(rc, 5, 104);
    ASSERT_NE(d, nullptr);
    const auto& b = d->data;
    EXPECT_EQ(U16(b, 0), 1);
    EXPECT_EQ(U16(b, 2), 0xFFFF);
    EXPECT_EQ(U32(b, 12), 0x80C000C0u); // popup, caption, modal frame, set font
    EXPECT_EQ(U16(b, 16), 3);           // controls
    EXPECT_EQ(U16(b, 22), 221);
    EXPECT_EQ(U16(b, 24), 154);
    std::size_t at = 26;
    EXPECT_EQ(U16(b, at), 0);     // no menu
    EXPECT_EQ(U16(b, at + 2), 0); // no class
    at += 4;
    EXPECT_EQ(WideAt(b, at), u"О программе...");
    EXPECT_EQ(U16(b, at), 8);
    // Skips the point size just checked, the weight (2 bytes), and the italic and charset bytes.
    at += 6;
    EXPECT_EQ(WideAt(b, at), u"MS Sans Serif");

    struct Expected {
        std::uint32_t style;
        std::uint32_t exStyle;
        std::uint32_t id;
        std::u16string cls;
        std::u16string text;
    };
    // The first two styles include the child and visible bits that the keywords imply, plus tab
    // stop and default button for the first and group for the second. NOT WS_VISIBLE removes the
    // implied visible bit, which leaves 0x40000004. The id -1 fills all 32 bits, and 390 shows
    // that the macro (300 + 90) was evaluated.
    const Expected expected[] = {
        {0x50010001, 0, 1, u"#128", u"ОК"},
        {0x50020000, 0, 0xFFFFFFFF, u"#130", u"Привет"},
        {0x40000004, 0x200, 390, u"RICHEDIT", u""},
    };
    for (const Expected& e : expected) {
        // Each control starts on a 4-byte boundary: the font name ends at 94, so the first control
        // is at 96.
        at = (at + 3) & ~std::size_t{3};
        EXPECT_EQ(U32(b, at + 8), e.style);
        EXPECT_EQ(U32(b, at + 4), e.exStyle);
        EXPECT_EQ(U32(b, at + 20), e.id);
        at += 24;
        std::u16string cls;
        // 0xFFFF announces a predefined class by number instead of a name. The number is spelled
        // with three digits, so 128 (button) becomes "#128" and 130 (static) "#130".
        if (U16(b, at) == 0xFFFF) {
            cls = u"#" + std::u16string(1, static_cast<char16_t>(u'0' + U16(b, at + 2) / 100)) +
                  static_cast<char16_t>(u'0' + U16(b, at + 2) / 10 % 10) +
                  static_cast<char16_t>(u'0' + U16(b, at + 2) % 10);
            at += 4;
        } else {
            cls = WideAt(b, at);
        }
        EXPECT_EQ(cls, e.cls);
        EXPECT_EQ(WideAt(b, at), e.text);
        EXPECT_EQ(U16(b, at), 0); // no creation data
        at += 2;
    }
    // No padding may follow the last control.
    EXPECT_EQ(at, b.size());
}

TEST(RcCompiler, StringsGoInBlocksOfSixteen) {
    RcCompiler rc;
    ASSERT_TRUE(rc.CompileText(
        "STRINGTABLE\nBEGIN\n 1000 \"Текст\"\n 1001, \"say \"\"hi\"\"\"\n 15 \"\"\nEND\n", "s.rc"))
        << rc.Error();
    // Blocks are numbered from 1: 1000 / 16 + 1 = 63, and string 1000 sits in slot 1000 % 16 = 8.
    // Type 6 is RT_STRING.
    const Resource* block = Find(rc, 6, 1000 / 16 + 1);
    ASSERT_NE(block, nullptr);
    std::size_t at = 0;
    std::vector<std::u16string> strings;
    for (int i = 0; i < 16; ++i) {
        // Strings are counted, not terminated, and an unused slot is just a zero count, so a block
        // has 16 entries whatever the script defines.
        const std::uint16_t n = U16(block->data, at);
        at += 2;
        std::u16string s;
        for (std::uint16_t k = 0; k < n; ++k, at += 2) {
            s.push_back(static_cast<char16_t>(U16(block->data, at)));
        }
        strings.push_back(s);
    }
    EXPECT_EQ(at, block->data.size());
    EXPECT_EQ(strings[1000 % 16], u"Текст");
    EXPECT_EQ(strings[1001 % 16], u"say \"hi\"");
    ASSERT_NE(Find(rc, 6, 1), nullptr); // id 15 is in block 1
}

TEST(RcCompiler, MenuMarksTheLastItemOfEachLevel) {
    RcCompiler rc;
    ASSERT_TRUE(rc.CompileText(R"(801 MENU
BEGIN
    POPUP "Tray"
    BEGIN
        MENUITEM "&Open", 920
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 921, GRAYED
    END
END
)",
                               "m.rc"))
        << rc.Error();
    const Resource* m = Find(rc, 4, 801);
    ASSERT_NE(m, nullptr);
    const auto& b = m->data;
    // Skips the menu header, two 16-bit fields.
    std::size_t at = 4;
    // A popup entry has flags and text but no id; its items follow at once. The end flag 0x80
    // applies to one level, so "Tray" and "E&xit" both carry it.
    EXPECT_EQ(U16(b, at), 0x10 | 0x80); // popup, last at top level
    at += 2;
    EXPECT_EQ(WideAt(b, at), u"Tray");
    EXPECT_EQ(U16(b, at), 0);
    EXPECT_EQ(U16(b, at + 2), 920);
    at += 4;
    EXPECT_EQ(WideAt(b, at), u"&Open");
    EXPECT_EQ(U32(b, at), 0u); // separator: flags 0, id 0, empty text
    at += 6;
    EXPECT_EQ(U16(b, at), 0x80 | 0x01);
    EXPECT_EQ(U16(b, at + 2), 921);
}

TEST(RcCompiler, HeaderOfIdsConditionsAndFiles) {
    ikw::testing::TestRoot root;
    const std::string dir = root.Path();
    // These streams are temporaries, so each file is flushed and closed at the end of its
    // statement, before the compiler reads it.
    std::ofstream(dir + "/ids.h")
        << "#ifndef IDS_H\n#define IDS_H\n#define IDB_MARK 15000\n#define TABLE 11010\n#endif\n";
    // A 14-byte file header followed by 40 bytes (0x28, the info header's size), so 40 bytes must
    // remain in the resource.
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(36, '\x01');
    std::ofstream(dir + "/mark.bmp", std::ios::binary) << bmp;
    std::ofstream(dir + "/beep.wav", std::ios::binary) << "RIFFxxxx";
    std::ofstream(dir + "/t.rc") << R"(#include "ids.h"
#include "ids.h"
#if defined(IDB_MARK) && TABLE > 11000
IDB_MARK BITMAP "mark.bmp"
#else
#error wrong branch
#endif
16001 WAVE "beep.wav"
TABLE + 2 RCDATA
BEGIN
    1, 0x10000L, "ab"
END
)";
    RcCompiler rc;
    ASSERT_TRUE(rc.CompileFile(dir + "/t.rc")) << rc.Error();
    const Resource* bitmap = Find(rc, 2, 15000);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->data.size(), bmp.size() - 14); // the file header is dropped
    const Resource* table = Find(rc, 10, 11012);
    ASSERT_NE(table, nullptr);
    // A plain number takes two bytes, one with the L suffix four (0x10000 is 00 00 01 00), and a
    // string its characters without a terminating zero.
    EXPECT_EQ(table->data, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 'a', 'b'}));
    bool wave = false;
    for (const Resource& r : rc.Resources()) {
        wave = wave || (!r.type.isId && r.type.text == u"WAVE" && r.name.id == 16001 && r.data.size() == 8);
    }
    EXPECT_TRUE(wave);
    // The header (read twice), the bitmap, the wave and the script itself: what the build's
    // dependency list names.
    EXPECT_EQ(rc.InputFiles().size(), 5u);
}

TEST(RcCompiler, AConfinedRunReadsNoFileOutsideItsFolder) {
    ikw::testing::TestRoot root;
    namespace fs = std::filesystem;
    const std::string dir = root.Path();
    fs::create_directories(dir + "/in/sub");
    std::ofstream(dir + "/outside.h") << "#define OUT 1\n";
    std::ofstream(dir + "/outside.bin", std::ios::binary) << "xy";
    std::ofstream(dir + "/in/sub/inside.h") << "#define IN 1\n";
    std::ofstream(dir + "/in/data.bin", std::ios::binary) << "ab";
    // The link lies inside the folder but its target does not, so checking the path's text alone
    // would let it through.
    fs::create_symlink(dir + "/outside.h", dir + "/in/link.h");
    struct Case {
        const char* name;
        std::string script;
        bool compiles;
    };
    // A ".." that stays inside is allowed, so the rule is about where a path ends up. It holds for
    // data files as well as for includes.
    const Case cases[] = {
        {"inside", "#include \"sub/inside.h\"\n1 RCDATA \"data.bin\"\n", true},
        {"dot dot inside", "#include \"sub/../sub/inside.h\"\n", true},
        {"dot dot out", "#include \"../outside.h\"\n", false},
        {"absolute", "#include \"" + dir + "/outside.h\"\n", false},
        {"link out", "#include \"link.h\"\n", false},
        {"data out", "1 RCDATA \"../outside.bin\"\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ikw::rc::LexerOptions options;
        options.confineTo = dir + "/in";
        RcCompiler rc(options);
        // The script's name need not exist on disk; it sets the folder that relative names start
        // from.
        EXPECT_EQ(rc.CompileText(c.script, dir + "/in/t.rc"), c.compiles) << rc.Error();
        if (!c.compiles) {
            EXPECT_NE(rc.Error().find("cannot open"), std::string::npos) << rc.Error();
        }
    }
    // Without the option the same names are read.
    RcCompiler open;
    EXPECT_TRUE(
        open.CompileText("#include \"../outside.h\"\n1 RCDATA \"../outside.bin\"\n", dir + "/in/t.rc"))
        << open.Error();
}

TEST(RcCompiler, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* script;
        const char* where;
        const char* what;
    };
    // Where the fault shows only at the end of the input, as with a missing #endif or a menu
    // without END, the expected position leaves out the line. 70000 is out of range because ids
    // are 16 bits wide, and the macros A and B expand into each other until the depth limit stops
    // them.
    const Case cases[] = {
        {"1 DIALOG 0,0,1,1\nBEGIN\n  FOO \"x\", 1, 0,0,1,1\nEND\n", "bad.rc:3:", "unknown control"},
        {"STRINGTABLE\nBEGIN\n 1 \"open\n", "bad.rc:3:", "unterminated string"},
        {"#include \"missing.h\"\n", "bad.rc:1:", "cannot open include file"},
        {"\n1 DIALOG 0,0,1,UNDEFINED_NAME\n", "bad.rc:2:", "undefined name"},
        {"STRINGTABLE\nBEGIN\n 5 \"a\"\n 5 \"b\"\nEND\n", "bad.rc:4:", "duplicate string id"},
        {"STRINGTABLE\nBEGIN\n 5 \"\xD0\"\nEND\n", "bad.rc:3:", "UTF-8"},
        {"#ifdef X\n1 RCDATA { 1 }\n", "bad.rc:", "#if without #endif"},
        {"1 RCDATA { 1 }\n1 RCDATA { 2 }\n", "bad.rc:2:", "duplicate resource"},
        {"1 BITMAP \"nothing.bmp\"\n", "bad.rc:1:", "cannot open file"},
        {"70000 RCDATA { 1 }\n", "bad.rc:1:", "out of range"},
        {"1 MENU\nBEGIN\n MENUITEM \"x\", 1\n", "bad.rc:", "menu without END"},
        {"#define A B\n#define B A\n1 RCDATA { A }\n", "bad.rc:3:", "too deeply"},
    };
    for (const Case& c : cases) {
        RcCompiler rc;
        EXPECT_FALSE(rc.CompileText(c.script, "bad.rc")) << c.script;
        EXPECT_NE(rc.Error().find(c.where), std::string::npos) << c.script << " -> " << rc.Error();
        EXPECT_NE(rc.Error().find(c.what), std::string::npos) << c.script << " -> " << rc.Error();
        // A failed run leaves no partial result, even in the duplicate case, where the first
        // resource was valid.
        EXPECT_TRUE(rc.Resources().empty());
    }
}

} // namespace
