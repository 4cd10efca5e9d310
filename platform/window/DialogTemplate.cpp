// Dialog templates read with every length checked against the bytes there are.
#include "DialogTemplate.h"

#include "ikw/windowtest.h"

namespace ikw::win {
namespace {

// Reads a template with every length checked against the bytes there are.
class TemplateReader {
public:
    // Keeps the bare pointer, so the bytes must outlive the reader. The reads below check the
    // remaining size before they move m_pos, which therefore stays at or below m_size.
    TemplateReader(const BYTE* data, std::size_t size) : m_data(data), m_size(size) {}
    bool U8(BYTE& v) {
        if (m_pos + 1 > m_size) {
            return false;
        }
        v = m_data[m_pos++];
        return true;
    }
    // Joins two bytes, low byte first, so the data needs no alignment: the bytes 34 12 give
    // 0x1234.
    bool U16(WORD& v) {
        if (m_pos + 2 > m_size) {
            return false;
        }
        v = static_cast<WORD>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool S16(short& v) {
        WORD w = 0;
        if (!U16(w)) {
            return false;
        }
        v = static_cast<short>(w);
        return true;
    }
    // If the second word is missing, the first has already been consumed, so a failed read cannot
    // be repeated from the same place.
    bool U32(DWORD& v) {
        WORD lo = 0;
        WORD hi = 0;
        if (!U16(lo) || !U16(hi)) {
            return false;
        }
        v = lo | (static_cast<DWORD>(hi) << 16);
        return true;
    }
    bool Text(std::u16string& out) {
        out.clear();
        for (;;) {
            WORD c = 0;
            if (!U16(c)) {
                return false;
            }
            if (c == 0) {
                return true;
            }
            out.push_back(static_cast<char16_t>(c));
        }
    }
    // One leading word picks the form: 0 means absent, 0xFFFF means a 16-bit id follows, and any
    // other value is already the first character of a string.
    bool Name(NameOrId& out) {
        WORD first = 0;
        if (!U16(first)) {
            return false;
        }
        if (first == 0) {
            return true;
        }
        out.present = true;
        if (first == 0xFFFF) {
            out.isId = true;
            return U16(out.id);
        }
        out.text.push_back(static_cast<char16_t>(first));
        // Text() clears its argument, so the tail is read into a separate string to keep the first
        // character.
        std::u16string rest;
        if (!Text(rest)) {
            return false;
        }
        out.text += rest;
        return true;
    }
    bool Bytes(std::size_t n, std::vector<BYTE>& out) {
        // Subtracting cannot wrap because m_pos is at most m_size, whereas adding n to m_pos
        // could.
        if (n > m_size - m_pos) {
            return false;
        }
        out.assign(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return true;
    }
    // Rounds up relative to the start of the template, not to the memory address: 18 becomes 20
    // and 20 stays. The clamp keeps m_pos within the data, and the next read then fails.
    void Align4() { m_pos = std::min(m_size, (m_pos + 3) & ~std::size_t{3}); }

private:
    const BYTE* m_data;
    std::size_t m_size;
    std::size_t m_pos{0};
};

} // namespace

std::optional<DialogTemplate> ParseTemplate(const BYTE* data, std::size_t size) {
    // 18 bytes are the fixed start of the classic form: two DWORDs, the item count and four
    // coordinates. This also lets the first two reads below go unchecked.
    if (data == nullptr || size < 18) {
        return std::nullopt;
    }
    TemplateReader r(data, size);
    DialogTemplate t;
    WORD version = 0;
    WORD signature = 0;
    r.U16(version);
    r.U16(signature);
    const bool extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (extended) {
        DWORD helpId = 0;
        if (!r.U32(helpId) || !r.U32(t.exStyle) || !r.U32(t.style)) {
            return std::nullopt;
        }
    } else {
        // In the classic form the four bytes just read are the style itself, so reading starts
        // again. The two style fields also come in the opposite order here.
        r = TemplateReader(data, size);
        if (!r.U32(t.style) || !r.U32(t.exStyle)) {
            return std::nullopt;
        }
    }
    if (!r.U16(count) || !r.S16(t.x) || !r.S16(t.y) || !r.S16(t.cx) || !r.S16(t.cy) || !r.Name(t.menu) ||
        !r.Name(t.cls) || !r.Text(t.title)) {
        return std::nullopt;
    }
    if ((t.style & DS_SETFONT) != 0) {
        t.hasFont = true;
        if (!r.U16(t.pointSize)) {
            return std::nullopt;
        }
        // The classic form stores just point size and face, so weight, italic and charset keep
        // their defaults.
        if (extended && (!r.U16(t.weight) || !r.U8(t.italic) || !r.U8(t.charset))) {
            return std::nullopt;
        }
        if (!r.Text(t.face)) {
            return std::nullopt;
        }
    }
    for (WORD i = 0; i < count; ++i) {
        ItemTemplate item;
        // Items start on a 4-byte boundary, while the strings and extra bytes before them can end
        // anywhere.
        r.Align4();
        bool ok = true;
        if (extended) {
            ok = r.U32(item.helpId) && r.U32(item.exStyle) && r.U32(item.style);
        } else {
            ok = r.U32(item.style) && r.U32(item.exStyle);
        }
        // Once `ok` is false the && chain skips the remaining reads, so one test at the end covers
        // the whole item.
        ok = ok && r.S16(item.x) && r.S16(item.y) && r.S16(item.cx) && r.S16(item.cy);
        if (extended) {
            ok = ok && r.U32(item.id);
        } else {
            WORD id = 0;
            ok = ok && r.U16(id);
            item.id = id;
        }
        WORD extra = 0;
        ok = ok && r.Name(item.cls) && r.Name(item.text) && r.U16(extra) && r.Bytes(extra, item.extra);
        if (!ok || !item.cls.present) {
            return std::nullopt;
        }
        t.items.push_back(std::move(item));
    }
    return t;
}

} // namespace ikw::win

namespace ikw::windowtest {

// A template without items gives true with 0 controls; a rejected one gives false with 0.
bool ReadDialogTemplate(const std::uint8_t* data, std::size_t size, int& controls) {
    const auto t = win::ParseTemplate(data, size);
    controls = t ? static_cast<int>(t->items.size()) : 0;
    return t.has_value();
}

} // namespace ikw::windowtest
