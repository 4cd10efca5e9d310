#define IKW_DRAWING_LOADER
#include "DrawingLibrary.h"

#include <cstdio>
#include <cstdlib>

#include "ikw/latelibrary.h"

namespace ikw::gdi {
namespace {

// Loads one library and binds the entries of its table, or ends the process naming what is
// missing.
template <class Table, class BindAll>
const Table* Load(const char* soname, BindAll bindAll) {
    LateLibrary late(soname);
    auto* table = new Table;
    bindAll(late, *table);
    if (!late.Ok()) {
        std::fprintf(stderr, "drawing: cannot load the drawing libraries: %s\n", late.Why().c_str());
        std::abort();
    }
    return table;
}

} // namespace

const DrawingLibrary& Drawing() {
    static const DrawingLibrary* const library =
        Load<DrawingLibrary>("libcairo.so.2", [](LateLibrary& late, DrawingLibrary& table) {
#define IKW_DRAWING_BIND(name) late.Bind(table.name, #name);
            IKW_DRAWING_FUNCTIONS(IKW_DRAWING_BIND)
#undef IKW_DRAWING_BIND
        });
    return *library;
}

const TextLibrary& TextDrawing() {
    // Pango's cairo binding depends on pango, the font and shaping libraries, the object system
    // and cairo (already loaded or loaded with it), so its dependencies answer every entry.
    static const TextLibrary* const library =
        Load<TextLibrary>("libpangocairo-1.0.so.0", [](LateLibrary& late, TextLibrary& table) {
#define IKW_DRAWING_BIND(name) late.Bind(table.name, #name);
            IKW_TEXT_FUNCTIONS(IKW_DRAWING_BIND)
#undef IKW_DRAWING_BIND
        });
    return *library;
}

} // namespace ikw::gdi
