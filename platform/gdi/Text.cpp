// Text through pango on packaged faces: the faces the system names map to Sans, Serif or Mono,
// metrics come from the font itself without hinting, so extents are the same on every machine
// that has the packages. The classic dialog face and its kin take the packaged sans face of
// their own widths (Liberation Sans), so a template's text fits where a dialog was sized for it;
// "Times New Roman" likewise takes the serif face of its widths, so a large heading that a
// language build sized for it fits its control. Other faces draw in DejaVu.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "DrawingLibrary.h"
#include "GdiImpl.h"
#include "ikw/codepage.h"
#include "ikw/text.h"
#include "win/error.h"

using namespace ikw;
using namespace ikw::gdi;

namespace {

// Ties a face name that programs ask for to the packaged family that draws it.
struct FaceFamily {
    const char16_t* face;
    const char* family;
};
// FamilyFor compares whole names without regard to case and takes the first match, so "MS Shell
// Dlg" does not catch "MS Shell Dlg 2". A face added here also changes its measured widths, and so
// the layout of the text that uses it.
constexpr FaceFamily kFaces[] = {
    {u"MS Sans Serif", "Liberation Sans"},
    {u"MS Shell Dlg", "Liberation Sans"},
    {u"MS Shell Dlg 2", "Liberation Sans"},
    {u"Microsoft Sans Serif", "Liberation Sans"},
    {u"Arial", "Liberation Sans"},
    {u"Helv", "Liberation Sans"},
    {u"Helvetica", "Liberation Sans"},
    {u"Tahoma", "DejaVu Sans"},
    {u"Verdana", "DejaVu Sans"},
    {u"System", "DejaVu Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"Times", "DejaVu Serif"},
    {u"Tms Rmn", "DejaVu Serif"},
    {u"MS Serif", "DejaVu Serif"},
    {u"Courier", "DejaVu Sans Mono"},
    {u"Courier New", "DejaVu Sans Mono"},
    {u"Fixedsys", "DejaVu Sans Mono"},
    {u"Terminal", "DejaVu Sans Mono"},
    {u"Lucida Console", "DejaVu Sans Mono"},
};
// A positive LOGFONT height is the cell, ascent plus descent: 1.164 em in the DejaVu faces,
// 1.117 em in Liberation Sans.
constexpr double kCellPerEm = 2384.0 / 2048.0;
constexpr double kSansCellPerEm = 2288.0 / 2048.0;

// Looks for the face name first and falls back on the family and pitch bits for names not in the
// table: the high four bits give the family, the low two the pitch. The result is a string
// literal, so callers may keep the pointer. The name in lf must end in a zero, as its length is
// found by looking for one.
const char* FamilyFor(const LOGFONTW& lf) {
    const std::u16string_view face(lf.lfFaceName);
    for (const FaceFamily& f : kFaces) {
        if (EqualNoCase(face, f.face)) {
            return f.family;
        }
    }
    const int family = lf.lfPitchAndFamily & 0xF0;
    if (family == FF_ROMAN) {
        return "DejaVu Serif";
    }
    if (family == FF_MODERN || (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH) {
        return "DejaVu Sans Mono";
    }
    return "DejaVu Sans";
}

// The em size in pixels. A negative height is the em itself, so -11 gives 11; a positive one is a
// cell height and is divided by the family's cell per em; zero takes the default of 12. Converting
// before negating avoids an integer overflow on the lowest value.
double EmPixels(const LOGFONTW& lf) {
    if (lf.lfHeight < 0) {
        return -static_cast<double>(lf.lfHeight);
    }
    if (lf.lfHeight > 0) {
        return lf.lfHeight /
               (std::string_view(FamilyFor(lf)) == "Liberation Sans" ? kSansCellPerEm : kCellPerEm);
    }
    return 12.0;
}

// Sizes of a font in whole pixels. They stay zero where the font could not be loaded, apart from
// the widest character, which comes from the em size.
struct Metrics {
    int ascent{0};
    int descent{0};
    int height{0};
    int internalLeading{0};
    int aveCharWidth{0};
    int maxCharWidth{0};
};

// One font map and context for the process. Pango's objects are not safe to share between
// threads, so every text call holds the text lock; they live as long as the process, so the
// font library's caches stay reachable.
struct TextState {
    PangoFontMap* map{nullptr};
    PangoContext* context{nullptr};
    // Metrics already measured, by family, em size in 64ths of a pixel, weight and italic.
    // Underline and strikeout are not in the key, as they change none of the values. Entries are
    // never removed.
    std::map<std::tuple<std::string, int, int, bool>, Metrics> metrics;
    TextState() {
        // A font map of its own, so that setting the resolution does not touch the default map
        // that other users of pango in the process might share.
        map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96);
        context = pango_font_map_create_context(map);
        Options(false);
    }
    // Outlines are grid-fitted only where the text is drawn without smoothing; the metrics are
    // never hinted, so extents stay the same either way.
    void Options(bool mono) {
        // The settings stay on the shared context until the next call, so a run that needs a
        // certain smoothing has to set it before its layout is made. Pango keeps its own copy of
        // the options, so they are freed here.
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, mono ? CAIRO_HINT_STYLE_FULL : CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, mono ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, o);
        cairo_font_options_destroy(o);
    }
};

// Guards the TextState and everything made from it. It is recursive, so a thread that holds it may
// enter another text call. It is never deleted, so it can still be locked while static objects are
// being destroyed at exit.
std::recursive_mutex& TextLock() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Built on first use. The caller must hold TextLock for as long as it uses the result, because the
// context and the metrics map change under ordinary text calls.
TextState& Text() {
    static auto* state = new TextState;
    return *state;
}

using TextGuard = std::lock_guard<std::recursive_mutex>;

// A LOGFONT made ready for pango: its description and its metrics. It owns the description and
// frees it at the end, so copying is forbidden, or two objects would free the same one. Building
// it reads and fills the shared metrics map, so TextLock must be held.
struct FontChoice {
    LOGFONTW lf{};
    PangoFontDescription* desc{nullptr};
    Metrics m;
    FontChoice(const FontChoice&) = delete;
    FontChoice& operator=(const FontChoice&) = delete;
    explicit FontChoice(const LOGFONTW& font) : lf(font) {
        desc = pango_font_description_new();
        const char* family = FamilyFor(lf);
        pango_font_description_set_family(desc, family);
        // A weight of zero or less means no preference and becomes normal. The others are held to
        // the range of pango's own weights.
        const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
        pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
        pango_font_description_set_style(desc, lf.lfItalic != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        const double em = EmPixels(lf);
        // An absolute size is taken in device units, so the em in pixels is used as it stands and
        // not converted from points by the resolution.
        pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
        TextState& t = Text();
        // The key must hold each setting that can change the metrics. Rounding to 64ths gives a
        // stable integer: an em of 11 becomes 704.
        const auto key = std::make_tuple(std::string(family), static_cast<int>(std::lround(em * 64)), weight,
                                         lf.lfItalic != 0);
        auto it = t.metrics.find(key);
        if (it != t.metrics.end()) {
            m = it->second;
            return;
        }
        // The font comes with a reference that is dropped below. If none can be loaded, the zero
        // metrics are stored all the same, so later choices with this key do not try again.
        PangoFont* f = pango_font_map_load_font(t.map, t.context, desc);
        if (f != nullptr) {
            PangoFontMetrics* fm = pango_font_get_metrics(f, nullptr);
            m.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(fm));
            m.descent = PANGO_PIXELS(pango_font_metrics_get_descent(fm));
            m.aveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(fm));
            pango_font_metrics_unref(fm);
            g_object_unref(f);
        }
        // The height is the sum of the two rounded values, so ascent plus descent always equals
        // it. With an ascent of 11, a descent of 3 and an em of 12 the height is 14 and the
        // internal leading 2.
        m.height = m.ascent + m.descent;
        m.internalLeading = std::max(0, m.height - static_cast<int>(std::lround(em)));
        m.maxCharWidth = static_cast<int>(std::lround(em));
        t.metrics.emplace(key, m);
    }
    ~FontChoice() { pango_font_description_free(desc); }
};

// The font selected into the DC, or the system font when that handle finds none. If both fail, the
// empty LOGFONT leads to DejaVu Sans at 12 pixels through FamilyFor and EmPixels.
LOGFONTW FontOf(const Dc& dc) {
    auto f = FindAs<Font>(dc.a.font, Kind::Font);
    if (!f) {
        f = FindAs<Font>(GetStockObject(SYSTEM_FONT), Kind::Font);
    }
    return f ? f->logFont : LOGFONTW{};
}

// Builds a pango layout on the shared context, so it takes the font options and matrix set there
// at the time. The caller owns the result and must release it with g_object_unref. TextLock must
// be held.
PangoLayout* MakeLayout(const FontChoice& font, std::u16string_view text) {
    PangoLayout* layout = pango_layout_new(Text().context);
    pango_layout_set_font_description(layout, font.desc);
    const std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    if (font.lf.lfUnderline != 0 || font.lf.lfStrikeOut != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.lf.lfUnderline != 0) {
            // The list takes over each attribute, so only the list itself is released, once the
            // layout holds its own reference.
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        }
        if (font.lf.lfStrikeOut != 0) {
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        }
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

// The advance width in whole pixels. It uses the logical extents, not the inked ones, so spaces at
// the end count. Each call rounds by itself, so the widths of two pieces need not add up to the
// width of the whole.
int TextWidth(const FontChoice& font, std::u16string_view text) {
    if (text.empty()) {
        return 0;
    }
    PangoLayout* layout = MakeLayout(font, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return PANGO_PIXELS(logical.width);
}

// Draws one run of text with its top-left corner at the logical point (x, y).
void DrawRun(Canvas& c, const FontChoice& font, int x, int y, std::u16string_view text) {
    // Nothing to draw, and the shared context keeps the settings it had.
    if (text.empty()) {
        return;
    }
    TextState& t = Text();
    // The classic dialog face is a screen face of whole pixels, drawn without smoothing.
    const bool crisp = c.mono || std::string_view(FamilyFor(font.lf)) == "Liberation Sans";
    // This has to come before MakeLayout, since the layout takes its font options from the
    // context.
    t.Options(crisp);
    cairo_t* cr = c.Cairo();
    cairo_save(cr);
    cairo_set_antialias(cr, crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    // Gives the shared context the transformation of this DC's cairo context, so the glyphs are
    // laid out for the scale they are drawn at. It is undone at the end of the function.
    pango_cairo_update_context(cr, t.context);
    PangoLayout* layout = MakeLayout(font, text);
    const double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    std::uint32_t px = ToPixel(Resolve(c.dc, c.dc.a.textColor));
    if (c.mono) {
        px = MonoPixel(MonoBit(px));
    }
    cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0);
    // Cairo places the top of the layout, while callers count from the font's ascent. The layout's
    // baseline can be lower, for example where a character comes from a taller fallback font. With
    // an ascent of 11 and a baseline of 13 the layout starts 2 higher, so the baseline lands at y
    // + 11.
    cairo_move_to(cr, x, y + font.m.ascent - baseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
    // Takes this DC's matrix off the shared context again; otherwise TextWidth would measure the
    // next text under it.
    pango_context_set_matrix(t.context, nullptr);
}

// Fills a logical rectangle with the DC's background colour, through a temporary solid brush.
void Background(Canvas& c, const RECT& logical) {
    Brush b;
    b.color = c.dc.a.backColor;
    FillWithBrush(c, SurfaceRect(c, logical), b);
}

// Text output at a reference point under the DC's alignment; `clip` limits it to a rectangle.
bool Output(Dc& dc, int x, int y, UINT options, const RECT* rect, std::u16string_view text, const INT* dx) {
    // Works in this order: measure, move the reference point to the top-left corner, update the
    // current position, fill the background, then draw. The alignment needs the width, and the
    // position must be updated from the aligned x.
    Canvas c(dc);
    if (!c.ok) {
        return dc.dcKind == DcKind::Printer || dc.dcKind == DcKind::Info;
    }
    const FontChoice font(FontOf(dc));
    int width = 0;
    // The caller's advances replace the font's own, so dx must hold one entry for each UTF-16 unit
    // of the text.
    if (dx != nullptr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            width += dx[i];
        }
    } else {
        width = TextWidth(font, text);
    }
    const UINT align = dc.a.textAlign;
    // With TA_UPDATECP the given point is ignored and the text starts at the DC's current
    // position.
    if ((align & TA_UPDATECP) != 0) {
        x = dc.a.position.x;
        y = dc.a.position.y;
    }
    // TA_CENTER covers both horizontal bits, and TA_RIGHT is one of them, so the masked value has
    // to be compared as a whole rather than tested for a single bit.
    const UINT horizontal = align & TA_CENTER;
    if (horizontal == TA_RIGHT) {
        x -= width;
    } else if (horizontal == TA_CENTER) {
        x -= width / 2;
    }
    // TA_BASELINE contains the bit of TA_BOTTOM, so it must be tested first and in full, or text
    // set on the baseline would be moved up by the whole height.
    if ((align & TA_BASELINE) == TA_BASELINE) {
        y -= font.m.ascent;
    } else if ((align & TA_BOTTOM) != 0) {
        y -= font.m.height;
    }
    if ((align & TA_UPDATECP) != 0) {
        // Left-aligned text moves the position to its right end: from 10 with a width of 30 it
        // goes to 40. Right-aligned text moves it to its left end, here -20, so a further call
        // continues to the left.
        dc.a.position.x = horizontal == TA_RIGHT ? x : x + width;
    }
    // The caller's rectangle is filled even when the text is empty, so this also serves to paint a
    // plain area.
    if (rect != nullptr && (options & ETO_OPAQUE) != 0) {
        Background(c, *rect);
    }
    cairo_t* cr = c.Cairo();
    // Saves the state so that the clip set for ETO_CLIPPED ends with this call.
    cairo_save(cr);
    if (rect != nullptr && (options & ETO_CLIPPED) != 0) {
        const RECT r = Normalized(*rect);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
    }
    // In opaque mode the text's own cell is filled behind it. ETO_OPAQUE turns this off, since the
    // caller's rectangle carries the background then.
    if (dc.a.backMode == OPAQUE && (options & ETO_OPAQUE) == 0 && !text.empty()) {
        Background(c, RECT{x, y, x + width, y + font.m.height});
    }
    if (dx != nullptr) {
        int at = x;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Each unit is drawn as a run of its own at the sum of the advances before it: with 7,
            // 5 and 6 they start at 0, 7 and 12, and the width above is 18.
            DrawRun(c, font, at, y, text.substr(i, 1));
            at += dx[i];
        }
    } else {
        DrawRun(c, font, x, y, text);
    }
    cairo_restore(cr);
    return true;
}

// Joins a Windows text pointer and count into a view: a negative count means the text ends at its
// zero, and a null pointer gives an empty view whatever the count. Nothing is copied, so the
// caller's buffer must outlive the view.
std::u16string_view Counted(LPCWSTR text, int count) {
    if (text == nullptr) {
        return {};
    }
    return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
}

// The prefix character: "&x" underlines x, "&&" shows one "&".
std::u16string StripPrefix(std::u16string_view text, int& underline) {
    // "&File" gives "File" with an underline index of 0, and "Save && &Exit" gives "Save & Exit"
    // with 7. The index counts in the stripped text, -1 means no underline, and the last marked
    // character wins.
    std::u16string out;
    underline = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&') {
                underline = static_cast<int>(out.size());
            }
        } else if (text[i] == u'&') {
            // A lone "&" at the very end has nothing to mark and is dropped.
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Splits text into the lines DrawTextW lays out. The line breaks are not part of the result, and
// there is always at least one line, so empty text still takes the height of one.
std::vector<std::u16string> WrapLines(const FontChoice& font, const std::u16string& text, UINT format,
                                      int width) {
    std::vector<std::u16string> lines;
    if ((format & DT_SINGLELINE) != 0) {
        std::u16string one;
        for (char16_t ch : text) {
            // Breaks are removed, not replaced by spaces, so words on either side of one run
            // together.
            if (ch != u'\r' && ch != u'\n') {
                one.push_back(ch);
            }
        }
        lines.push_back(one);
        return lines;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        std::u16string para = text.substr(start, end - start);
        // Takes the carriage return off a "\r\n" break, so that it is neither measured nor drawn.
        if (!para.empty() && para.back() == u'\r') {
            para.pop_back();
        }
        if ((format & DT_WORDBREAK) == 0 || TextWidth(font, para) <= width) {
            lines.push_back(para);
        } else {
            // Break at spaces; a word wider than the line stands alone.
            std::u16string line;
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t j = para.find(u' ', i);
                if (j == std::u16string::npos) {
                    j = para.size();
                }
                const std::u16string word = para.substr(i, j - i);
                // The whole candidate is measured each time, not the sum of its words, so rounding
                // does not build up. With words 20 wide, spaces of 5 and a width of 50, "aa bb" at
                // 45 fits, and "aa bb cc" at 70 sends "cc" to the next line.
                const std::u16string candidate = line.empty() ? word : line + u" " + word;
                // Without the test for an empty line, a first word wider than the width would push
                // an empty line in front of itself.
                if (!line.empty() && TextWidth(font, candidate) > width) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                // Steps over the space as well. At a break it belongs to neither line; within a
                // line the candidate puts it back.
                i = j + 1;
            }
            // The last line is still being gathered when the words run out.
            lines.push_back(line);
        }
        // Leaves here once the last paragraph is done, as there is no break after it to step over.
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Returns the line unchanged if it fits; otherwise units are taken off the end until the rest fits
// together with the dots. If even the dots are too wide, they are returned alone, so the result
// can still exceed the width.
std::u16string Ellipsized(const FontChoice& font, const std::u16string& line, int width) {
    if (TextWidth(font, line) <= width) {
        return line;
    }
    std::u16string cut = line;
    while (!cut.empty() && TextWidth(font, cut + u"...") > width) {
        cut.pop_back();
    }
    return cut + u"...";
}

} // namespace

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    const TextGuard lock(TextLock());
    auto dc = FindDc(hdc);
    // A negative count is refused here, so unlike DrawTextW this call does not accept text
    // measured by its closing zero. Null text passes only with a count of zero.
    if (!dc || (text == nullptr && count > 0) || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Output(*dc, x, y, 0, nullptr, Counted(text, count), nullptr) ? TRUE : FALSE;
}

// Converts to UTF-16 and passes on the new length, since bytes and UTF-16 units need not match in
// number. Null text with a count of zero succeeds without looking at the DC.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    if (text == nullptr || count < 0) {
        return count == 0 ? TRUE : FALSE;
    }
    const std::u16string wide = AnsiToWide(std::string_view(text, static_cast<std::size_t>(count)));
    return TextOutW(hdc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

// Adds the options, the rectangle and the advances that TextOutW leaves empty. When dx is given it
// needs count entries, as Output reads one for each unit.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
    const TextGuard lock(TextLock());
    auto dc = FindDc(hdc);
    if (!dc || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Output(*dc, x, y, options, rect, Counted(text, static_cast<int>(count)), dx) ? TRUE : FALSE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    const TextGuard lock(TextLock());
    auto dc = FindDc(hdc);
    if (!dc || size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const FontChoice font(FontOf(*dc));
    // The width comes from the same TextWidth that Output aligns by, so measured and drawn text
    // agree. The height is the font's, even for empty text.
    size->cx = TextWidth(font, Counted(text, count));
    size->cy = font.m.height;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
    if (count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Null text with a count of zero becomes an empty string, whose c_str is not null, so the wide
    // call gets a valid pointer.
    const std::u16string wide = text != nullptr
                                    ? AnsiToWide(std::string_view(text, static_cast<std::size_t>(count)))
                                    : std::u16string();
    return GetTextExtentPoint32W(hdc, wide.c_str(), static_cast<int>(wide.size()), size);
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    const TextGuard lock(TextLock());
    auto dc = FindDc(hdc);
    if (!dc || tm == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const FontChoice font(FontOf(*dc));
    const Metrics& m = font.m;
    const LOGFONTW& lf = font.lf;
    const std::string_view family = FamilyFor(lf);
    // Taken from the family that really draws the text, not from the pitch bits the caller asked
    // for.
    const bool fixed = family == "DejaVu Sans Mono";
    *tm = TEXTMETRICW{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    // An unset weight is reported as normal, as FontChoice draws it. Other values are returned as
    // given, without the limits applied there.
    tm->tmWeight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    // As on the real system the low bit is set for a variable pitch; TrueType faces set bit 2.
    tm->tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : 1) | 0x04 |
                                             (family == "DejaVu Serif" ? FF_ROMAN
                                              : fixed                  ? FF_MODERN
                                                                       : FF_SWISS));
    // DEFAULT_CHARSET is a request to choose, not a character set, so a definite one is reported
    // in its place.
    tm->tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
    return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR name) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return 0;
    }
    // Reports the face name the program asked for, not the packaged family drawn in its place. No
    // text lock is taken, as pango is not involved.
    const LOGFONTW lf = FontOf(*dc);
    const std::u16string_view face(lf.lfFaceName);
    if (name == nullptr) {
        // A null buffer asks for the size needed, including the closing zero: "Arial" gives 6.
        // With a buffer the result counts the copied characters without the zero, so a buffer of 4
        // receives "Ari" and returns 3.
        return static_cast<int>(face.size()) + 1;
    }
    if (count <= 0) {
        return 0;
    }
    // One place is kept for the closing zero; the check above makes sure that count - 1 is not
    // negative.
    const std::size_t n = std::min<std::size_t>(face.size(), static_cast<std::size_t>(count - 1));
    std::copy_n(face.begin(), n, name);
    name[n] = 0;
    return static_cast<int>(n);
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    const TextGuard lock(TextLock());
    auto dc = FindDc(hdc);
    if (!dc || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Here a negative count is allowed and means text ended by its zero. Null text becomes empty.
    std::u16string_view raw = Counted(text, count);
    int underline = -1;
    std::u16string body = (format & DT_NOPREFIX) != 0 ? std::u16string(raw) : StripPrefix(raw, underline);
    // The prefix characters are still taken out of the text; only the line under the marked
    // character is left off.
    if ((format & DT_HIDEPREFIX) != 0) {
        underline = -1;
    }
    // Each tab becomes eight spaces, whatever column it stands in.
    if ((format & DT_EXPANDTABS) != 0) {
        std::u16string expanded;
        for (char16_t ch : body) {
            expanded.append(ch == u'\t' ? std::u16string(8, u' ') : std::u16string(1, ch));
        }
        body = expanded;
    }
    const FontChoice font(FontOf(*dc));
    const int width = rect->right - rect->left;
    std::vector<std::u16string> lines = WrapLines(font, body, format, width);
    const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
    int widest = 0;
    for (std::u16string& line : lines) {
        // Lines are not shortened while measuring, so that the widest value is that of the full
        // text.
        if (ellipsis && (format & DT_CALCRECT) == 0) {
            line = Ellipsized(font, line, width);
        }
        widest = std::max(widest, TextWidth(font, line));
    }
    const int lineHeight = font.m.height;
    const int total = lineHeight * static_cast<int>(lines.size());
    // Measuring ends before a canvas is built, so it needs no surface and draws nothing. Only the
    // right and bottom of the rectangle change. A single line that may be shortened is not
    // reported wider than the rectangle came in.
    if ((format & DT_CALCRECT) != 0) {
        rect->right =
            rect->left + (ellipsis && (format & DT_SINGLELINE) != 0 ? std::min(widest, width) : widest);
        rect->bottom = rect->top + total;
        return total;
    }
    Canvas c(*dc);
    if (!c.ok) {
        return dc->dcKind == DcKind::Printer || dc->dcKind == DcKind::Info ? total : 0;
    }
    int y = rect->top;
    // Vertical alignment counts for single-line text only; other text starts at the top. A
    // rectangle 30 high with a line of 14 starts the text 8 below the top.
    if ((format & DT_SINGLELINE) != 0) {
        if ((format & DT_VCENTER) != 0) {
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        } else if ((format & DT_BOTTOM) != 0) {
            y = rect->bottom - lineHeight;
        }
    }
    cairo_t* cr = c.Cairo();
    cairo_save(cr);
    // The clip holds for the cairo drawing below and is taken off by the restore after the loop.
    // DT_NOCLIP lets the text run over the rectangle.
    if ((format & DT_NOCLIP) == 0) {
        const RECT r = Normalized(*rect);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
    }
    int offset = 0;
    for (const std::u16string& line : lines) {
        // Measured again for each line, after any shortening, as centred and right-aligned lines
        // depend on their own width.
        const int lw = TextWidth(font, line);
        int x = rect->left;
        if ((format & DT_CENTER) != 0) {
            x = rect->left + (width - lw) / 2;
        } else if ((format & DT_RIGHT) != 0) {
            x = rect->right - lw;
        }
        // The background covers just the line's own text and not the full width of the rectangle.
        // Empty lines fill nothing but still take their height.
        if (dc->a.backMode == OPAQUE && !line.empty()) {
            Background(c, RECT{x, y, x + lw, y + lineHeight});
        }
        DrawRun(c, font, x, y, line);
        if (underline >= offset && underline < offset + static_cast<int>(line.size())) {
            const int at = underline - offset;
            // Both ends are measured from the start of the line, once without and once with the
            // marked character, so the underline meets the glyph where it was drawn. It lies one
            // unit below the baseline and is one unit thick.
            const int u0 =
                x + TextWidth(font, std::u16string_view(line).substr(0, static_cast<std::size_t>(at)));
            const int u1 =
                x + TextWidth(font, std::u16string_view(line).substr(0, static_cast<std::size_t>(at) + 1));
            Brush ink;
            ink.color = dc->a.textColor;
            FillWithBrush(c, SurfaceRect(c, RECT{u0, y + font.m.ascent + 1, u1, y + font.m.ascent + 2}), ink);
        }
        offset += static_cast<int>(line.size());
        y += lineHeight;
    }
    cairo_restore(cr);
    return total;
}

// Null text is passed on with a count of zero, so it is handled as empty text and a measuring call
// still sets the rectangle. Otherwise the converted text gets its own length, and the caller's
// negative count is settled here.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (text == nullptr) {
        return DrawTextW(hdc, nullptr, 0, rect, format);
    }
    const std::u16string wide = AnsiToWide(
        count < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(count)));
    return DrawTextW(hdc, wide.c_str(), static_cast<int>(wide.size()), rect, format);
}
