// The resource compiler's templates: dialogs (in the extended form), menus and version
// information, each written in the binary layout the loader reads.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RcBytes.h"
#include "RcCompiler.h"

namespace ikw::rc {

using namespace detail;

namespace {

// These values are written unchanged into the template's style fields, so they have to equal the
// Windows constants of the same meaning.
constexpr std::uint32_t kWsChild = 0x40000000;
constexpr std::uint32_t kWsVisible = 0x10000000;
constexpr std::uint32_t kWsPopup = 0x80000000;
constexpr std::uint32_t kWsBorder = 0x00800000;
constexpr std::uint32_t kWsSysMenu = 0x00080000;
constexpr std::uint32_t kWsCaption = 0x00C00000;
constexpr std::uint32_t kWsTabStop = 0x00010000;
constexpr std::uint32_t kWsGroup = 0x00020000;
// In an extended template this bit tells the loader that size, weight, italic, charset and face
// follow the caption, so the bit and those fields must be written together or not at all.
constexpr std::uint32_t kDsSetFont = 0x0040;
// Contains kDsSetFont (0x48 = 0x40 | 0x08), so a test against it succeeds when either bit is set.
constexpr std::uint32_t kDsShellFont = 0x0048;

// Control keywords and what they stand for. Atoms are the predefined class ordinals of a
// dialog template (0 = the class is given by CONTROL).
struct ControlKeyword {
    const char* keyword;
    std::uint16_t atom;
    // Bits added to WS_CHILD | WS_VISIBLE to form the default style: DEFPUSHBUTTON has 0x00010001
    // here and ends up as 0x50010001.
    std::uint32_t style;
    // True when a text or ordinal comes before the id, as in LTEXT "Name", 5; false when the id
    // comes first, as in EDITTEXT 5.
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
    // Upper case, because CONTROL compares it with the upper-cased class name from the script.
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
// A popup entry has no id word. This bit is how the loader knows that the text follows the flags
// directly and that a nested level comes after it.
constexpr std::uint16_t kMfPopup = 0x0010;
// A menu template stores no item counts, so this bit on a level's last entry is what ends the
// level.
constexpr std::uint16_t kMfEnd = 0x0080;
} // namespace

// Dialogs are written in the extended template form whichever keyword introduced them.
void RcCompiler::Dialog(const ResourceName& name, bool extended) {
    // Copied instead of held by reference, since it is still used for messages and for Add after
    // the lexer has moved far past it.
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
    // The optional statements may come in any order, and a repeated STYLE or CAPTION replaces the
    // earlier one. The first token that matches none of them ends the loop and is left for
    // ExpectBegin.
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
            // Weight, italic and charset can only be left off from the right, as each is looked
            // for after the comma that follows the one before it. Those left off keep the defaults
            // set above.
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
            // The token is only peeked at, so that Expression can read the number itself together
            // with any operators after it.
            if (m.kind == TokenKind::Number) {
                menu.id = static_cast<std::uint16_t>(Expression());
            } else {
                menu = ParseName(m_lexer->Next());
            }
            hasMenu = true;
        } else if (Accept("CLASS")) {
            const Token c = m_lexer->Next();
            windowClass = ParseName(c);
            // The contents of a quoted name are held in Token::wide, so the class name is taken
            // from there.
            if (c.kind == TokenKind::String) {
                windowClass.text = c.wide;
            }
            hasClass = true;
        } else if (Accept("LANGUAGE")) {
            const std::uint32_t primary = Expression();
            AcceptComma();
            const std::uint32_t sub = Expression();
            // A language id keeps the sublanguage in the top 6 bits and the primary language in
            // the low 10: primary 0x19 with sub 1 gives 0x0419. It goes into the member, not a
            // local, and is not put back at the end of the dialog.
            m_language = static_cast<std::uint16_t>(((sub & 0x3F) << 10) | (primary & 0x3FF));
        } else if (Accept("CHARACTERISTICS") || Accept("VERSION")) {
            Expression();
        } else {
            break;
        }
    }
    // Only the default style gains a title bar from CAPTION, going from 0x80880000 to 0x80C80000.
    // An explicit STYLE is taken as written, whichever of the two statements came first.
    if (captionGiven && !styleGiven) {
        style |= kWsCaption;
    }
    // After this step bit 0x40 is set exactly when a FONT statement was given, which the writing
    // code below relies on. Without the failure branch the loader would read the first control's
    // bytes as font data.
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
        // Commas are taken only between the numbers. One after the last number stays unread,
        // because it is what tells the caller that more fields follow.
        auto geometry = [&](int count) {
            for (int i = 0; i < count; ++i) {
                item.rect[i] = static_cast<std::int32_t>(Expression());
                if (i + 1 < count) {
                    AcceptComma();
                }
            }
        };
        // Reads the optional style, extended style and help id, each looked for only if the
        // previous one was present. With no comma the defaults stand; otherwise they are handed to
        // StyleExpression as its starting value.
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
                // Makes the text an empty string; left as an id it would be written as ordinal 0.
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
            // Only the position is required for an icon. Width and height remain 0 unless a comma
            // follows, and a style can be given only after both.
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
            // The predefined classes are stored as ordinals whatever their case in the script, so
            // "Button" becomes 0x80. Other names are kept as text, spelled as written.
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
        // The id field is 32 bits wide in the output, so a plain DIALOG id of -1 is stored as
        // 0x0000FFFF, while an extended dialog keeps 0xFFFFFFFF.
        if (!extended) {
            item.id &= 0xFFFF;
        }
        // The header's control count is a 16-bit field. Testing before the push allows 65535
        // controls and refuses the next one.
        if (items.size() >= 0xFFFF) {
            m_lexer->Fail(kw, "too many controls");
        }
        items.push_back(std::move(item));
    }

    std::vector<std::uint8_t> data;
    Bytes b(data);
    // Version 1 followed by 0xFFFF marks the extended form; the loader would take other leading
    // words as the older layout. The order of the fields from here on is fixed by that format.
    b.U16(1);
    b.U16(0xFFFF);
    b.U32(helpId);
    b.U32(exStyle);
    b.U32(style);
    b.U16(static_cast<std::uint32_t>(items.size()));
    for (std::int32_t v : rect) {
        // Coordinates are stored as 16-bit words, so only the low half is kept: -1 is written as
        // 0xFFFF.
        b.U16(static_cast<std::uint32_t>(v));
    }
    if (hasMenu) {
        b.NameOrOrdinal(menu);
    } else {
        // A single zero word means no menu. The field cannot be skipped, because the loader finds
        // the class and caption by reading past it.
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
        // Each control must start on a 4-byte boundary. The texts before it vary in length, so the
        // padding is worked out anew for each one, including the first after the header.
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
        // Size of the control's creation data, of which there is none.
        b.U16(0);
    }
    ResourceName type;
    type.id = kRtDialog;
    Add(type, name, std::move(data), at);
}

// Writes the two header words, version 0 and no extra header bytes, and leaves the entries to
// MenuItems, which appends to the same buffer.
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
    // Offset of the flags word of this level's latest entry, npos while there is none. An offset
    // stays valid when the buffer grows, which a pointer would not.
    std::size_t lastFlags = std::string::npos;
    for (;;) {
        if (AcceptEnd()) {
            break;
        }
        const Token kw = m_lexer->Next();
        if (kw.kind == TokenKind::End) {
            m_lexer->Fail(kw, "menu without END");
        }
        // Collects options until a pass over the table matches nothing; commas between them are
        // optional. "GRAYED, CHECKED" matches one option in each of two passes and returns 0x0009.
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
                // A separator is an entry with zero flags, zero id and an empty text, the third
                // word being the text's terminator. It is recorded as well, since it may be the
                // last entry and need the end mark.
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
            // Recorded before the recursion, so that if this popup is the last entry, the end mark
            // goes on the popup itself and not on one of its children.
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
    // Which entry is last is known only at END, so the mark is added to the flags already written:
    // a final GRAYED item changes from 0x0001 to 0x0081.
    b.Patch16(lastFlags, ReadU16(out, lastFlags) | kMfEnd);
}

void RcCompiler::VersionInfo(const ResourceName& name) {
    const Token at = m_lexer->Peek();
    // The 13 words of the fixed version block, starting with its signature and structure version.
    // Slots 2-3 and 4-5 hold the file and product versions, 6 to 10 the single-valued statements;
    // the last two, the date, stay 0.
    std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
    // Packs up to four 16-bit parts into two words, with missing parts as 0: 1,2,3,4 gives
    // 0x00010002 and 0x00030004, and 1,2 gives 0x00010002 and 0.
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
    // Value length in bytes: 13 words of 4 bytes. The zero after it marks the value as binary.
    b.U16(52);
    b.U16(0);
    b.Wide(u"VS_VERSION_INFO");
    // The 6-byte header and the 32-byte key end at offset 38, so two bytes of padding put the
    // fixed block at 40.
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
    // The length field has 16 bits, so a larger block has to be refused here; patching it in would
    // cut the number short.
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
            // Padding goes in before the node's start is taken, so it counts towards the parent's
            // length but not towards that of the preceding value.
            b.Align4();
            const std::size_t node = b.Size();
            b.U16(0);
            b.U16(0);
            b.U16(1);
            b.Wide(valueKey);
            b.Align4();
            // Strings are counted in UTF-16 units with their terminator, numbers in bytes. VALUE
            // "A", "xy" gives length 18 (6 header, 4 key, 2 padding, 6 text), value length 3 and
            // type 1; a value of two plain numbers has value length 4 and type 0.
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
                    // Must be decided before Expression consumes the token. Only the first token
                    // of the expression counts: an L suffix there selects 4 bytes, otherwise 2 are
                    // written.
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

} // namespace ikw::rc
