// footprint-floor: what the outside libraries the status window draws and stores with hold
// resident by themselves, with nothing of the system's own code. It runs on the same C++ run-time,
// keeps a store in SQLite as the registry does (write-ahead log, one prepared read), lays out and
// draws the window's face in its two weights, in Russian and English, with pango on a cairo
// picture of the window's size, strokes and fills shapes on it, and with --x11 shows the picture
// in a window of the display. Then it prints "ready" and waits until it is ended, to be measured.
//
//   footprint-floor [--x11] <folder for its store>
//   footprint-floor --help
//
// Exit code 0 for --help, 1 when a library refuses a step (named on the error stream), 2 for bad
// arguments.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The status window's size on the sample driver, in pixels.
constexpr int kWidth = 480;
constexpr int kHeight = 376;

int Usage(FILE* to, int code) {
    std::fputs("usage: footprint-floor [--x11] <folder for its store>\n"
               "Uses the status window's outside libraries as the window does, with nothing of the\n"
               "system's own, prints \"ready\" and waits until it is ended.\n",
               to);
    return code;
}

bool Fail(const char* what, const std::string& file = {}) {
    if (file.empty()) {
        std::fprintf(stderr, "footprint-floor: %s\n", what);
    } else {
        std::fprintf(stderr, "footprint-floor: %s \"%s\"\n", what, file.c_str());
    }
    return false;
}

// A store with one value, read back through a prepared statement.
bool Store(const std::string& folder) {
    const std::string path = folder + "/floor.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return Fail("cannot open the store", path);
    }
    bool ok = sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE IF NOT EXISTS v(k TEXT PRIMARY KEY, d BLOB);"
                           "INSERT OR REPLACE INTO v VALUES('Status', x'01000000');",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* read = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "SELECT d FROM v WHERE k = ?", -1, &read, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_bind_text(read, 1, "Status", -1, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(read) == SQLITE_ROW;
    sqlite3_finalize(read);
    // Kept open, as the registry keeps its hives.
    return ok || Fail("cannot write and read the store", path);
}

void Line(cairo_t* cr, PangoLayout* layout, const char* face, const char* text, double y) {
    PangoFontDescription* desc = pango_font_description_from_string(face);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, 12, y);
    pango_cairo_show_layout(cr, layout);
}

// The window's picture: a face, tanks and text.
cairo_surface_t* Draw() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.83, 0.82, 0.78);
    cairo_paint(cr);
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, 0.2 * i, 0.5, 1.0 - 0.2 * i);
        cairo_rectangle(cr, 40 + 60 * i, 200, 40, 120);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 40 + 60 * i, 200);
        cairo_line_to(cr, 80 + 60 * i, 320);
        cairo_stroke(cr);
    }
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96);
    PangoContext* context = pango_font_map_create_context(map);
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Line(cr, layout, "Liberation Sans Bold 8", "Printer is ready. Принтер готов к печати.", 12);
    Line(cr, layout, "Liberation Sans 8", "Ink levels shown are estimates. Уровни чернил приблизительны.",
         40);
    Line(cr, layout, "Liberation Sans 8", "Cyan  Magenta  Yellow  Black  0123456789 %", 70);
    g_object_unref(layout);
    // The font map and its context stay, as the window keeps them for its life.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool Show(cairo_surface_t* surface) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return Fail("cannot open the display");
    }
    const int s = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0,
                                              BlackPixel(display, s), WhitePixel(display, s));
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XEvent e;
    do {
        XNextEvent(display, &e);
    } while (e.type != Expose);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, s), static_cast<unsigned>(DefaultDepth(display, s)),
                     ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(surface)), kWidth,
                     kHeight, 32, cairo_image_surface_get_stride(surface));
    if (image == nullptr) {
        return Fail("cannot make the window's image");
    }
    XPutImage(display, window, DefaultGC(display, s), image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr; // the surface's pixels
    XDestroyImage(image);
    XSync(display, False);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool x11 = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            return Usage(stdout, 0);
        }
        if (std::strcmp(argv[i], "--x11") == 0) {
            x11 = true;
        } else if (folder.empty() && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            return Usage(stderr, 2);
        }
    }
    if (folder.empty()) {
        return Usage(stderr, 2);
    }
    if (!Store(folder)) {
        return 1;
    }
    cairo_surface_t* surface = Draw();
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        Fail("cannot draw");
        return 1;
    }
    if (x11 && !Show(surface)) {
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
