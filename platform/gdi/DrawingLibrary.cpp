#define IKW_DRAWING_LOADER
#include "DrawingLibrary.h"

#include <cstdio>
#include <cstdlib>

#include "ikw/latelibrary.h"

namespace ikw::gdi {
namespace {

const DrawingLibrary* Load() {
    // Pango's cairo binding depends on pango, cairo, the font libraries and the object system,
    // so loading it brings every library the table names, and its dependencies answer.
    LateLibrary late("libpangocairo-1.0.so.0");
    auto* library = new DrawingLibrary;
#define IKW_DRAWING_BIND(name) late.Bind(library->name, #name);
    IKW_DRAWING_FUNCTIONS(IKW_DRAWING_BIND)
#undef IKW_DRAWING_BIND
    if (!late.Ok()) {
        std::fprintf(stderr, "drawing: cannot load the drawing libraries: %s\n", late.Why().c_str());
        std::abort();
    }
    return library;
}

} // namespace

const DrawingLibrary& Drawing() {
    static const DrawingLibrary* const library = Load();
    return *library;
}

} // namespace ikw::gdi
