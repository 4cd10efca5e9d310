#!/usr/bin/env python3
"""Draws the sample driver's status window pictures in the classic look and writes them as the
24-bit BMP files beside this script, which the driver's image library is built from:

    status-ready.bmp     the printer, ready (a green tick)
    status-warning.bmp   the printer with an ink cartridge running low (an amber warning)
    status-error.bmp     the printer out of paper (a red cross, the paper feed empty)
    printing1..3.bmp     the printer at work, a sheet coming out further in each frame
    banner.bmp           the banner over the status and progress panes
    blink-ink.ico, blink-paper.ico   the blink icons flashed over a status picture (FF8000)

and, into substitutes/bmpres/bitmaps/tray, the tray program's 16 x 16 icons (plain, ready,
alert: a small printer whose body is 4040A0, with a green or red badge) and the pictures of the
driver's menu items on the menu grey (item920..926.bmp). Each menu picture has its own colour,
the one a test looks for, whose first pixel row by row is at (2, 2) in every picture, so the
pictures line up in one column: nozzle check 0080FF, cleaning 00A000, alignment FF8000,
settings 8000C0, ink order 00A0A0, driver update C80000 (its middle yellow, under the shield).
Into substitutes/bmpres/bitmaps go the cartridge icons ink779..791.ico, each body in its ink's
colour (see INKS), which no other cartridge icon has, and the paper jam wizard's pages
paperjam-*.bmp, each with its arrow in its own colour (see JAMS) over the middle, and the
double-sided printing picture duplex-30500.bmp, its turning arrow 1E50A0 over the middle, and
the start-up question's two pictures, the tray icon shown and its place empty (entry-icon*.bmp).
The rest of the library's pictures go there too, each with a signal colour of its own (see
SIGNALS2): the non-genuine ink warnings' cartridge behind a warning triangle at 32, 64 and 96
pixels (vorn-warning.ico), the preferences dialog's notification states (notify-states.bmp,
off and on on the mask colour 000080), its previews of the second and third tray icon
(tray-preview2.bmp, tray-preview3.bmp), its tray symbol and sound icons (tray-symbol.ico,
sound.ico), and the status window's information icon (info.ico, beside troubleshooting and the
tips) and paused job's overlay (pause.ico).

Each status picture and printing frame carries one signal colour, in a badge of more than a
thousand pixels and nowhere else in the set, so that a person (and a test) tells them apart at a
glance: ready 00A000, warning E6A000, error C80000, the frames 0000C8, 0078C8 and 00C8C8; the
banner's background is 002878. Shapes are drawn without antialiasing, as the classic pictures
are, so every colour is exact. It draws through the system's cairo library and needs nothing
else:  python3 samples/driver/pictures/draw-pictures.py
"""
import ctypes
import ctypes.util
import os
import struct
import sys

cairo = ctypes.CDLL(ctypes.util.find_library("cairo") or "libcairo.so.2")
cairo.cairo_image_surface_create.restype = ctypes.c_void_p
cairo.cairo_create.restype = ctypes.c_void_p
cairo.cairo_create.argtypes = [ctypes.c_void_p]
cairo.cairo_image_surface_get_data.restype = ctypes.POINTER(ctypes.c_ubyte)
cairo.cairo_image_surface_get_data.argtypes = [ctypes.c_void_p]
cairo.cairo_image_surface_get_stride.argtypes = [ctypes.c_void_p]
for name in ("cairo_destroy", "cairo_surface_destroy", "cairo_surface_flush", "cairo_fill",
             "cairo_stroke", "cairo_close_path", "cairo_new_path", "cairo_save", "cairo_restore"):
    getattr(cairo, name).argtypes = [ctypes.c_void_p]
D = ctypes.c_double
cairo.cairo_set_source_rgb.argtypes = [ctypes.c_void_p, D, D, D]
cairo.cairo_rectangle.argtypes = [ctypes.c_void_p, D, D, D, D]
cairo.cairo_move_to.argtypes = [ctypes.c_void_p, D, D]
cairo.cairo_line_to.argtypes = [ctypes.c_void_p, D, D]
cairo.cairo_arc.argtypes = [ctypes.c_void_p, D, D, D, D, D]
cairo.cairo_set_line_width.argtypes = [ctypes.c_void_p, D]
cairo.cairo_set_antialias.argtypes = [ctypes.c_void_p, ctypes.c_int]
cairo.cairo_select_font_face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
cairo.cairo_set_font_size.argtypes = [ctypes.c_void_p, D]
cairo.cairo_show_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p]

FORMAT_ARGB32 = 0
FORMAT_RGB24 = 1
ANTIALIAS_NONE = 1
ANTIALIAS_GRAY = 2
HERE = os.path.dirname(os.path.abspath(__file__))

READY, WARNING, ERROR = 0x00A000, 0xE6A000, 0xC80000
FRAMES = (0x0000C8, 0x0078C8, 0x00C8C8)
NAVY = 0x002878
BLINK = 0xFF8000
SIGNALS = (READY, WARNING, ERROR) + FRAMES


class Picture:
    def __init__(self, width, height, background=0xFFFFFF):
        """A picture on `background`; None leaves it transparent (an icon)."""
        self.width, self.height = width, height
        self.opaque = background is not None
        self.surface = cairo.cairo_image_surface_create(
            FORMAT_RGB24 if background is not None else FORMAT_ARGB32, width, height)
        self.cr = cairo.cairo_create(self.surface)
        cairo.cairo_set_antialias(self.cr, ANTIALIAS_NONE)
        if background is not None:
            self.rect(0, 0, width, height, background)

    def colour(self, rgb):
        cairo.cairo_set_source_rgb(self.cr, (rgb >> 16 & 255) / 255, (rgb >> 8 & 255) / 255, (rgb & 255) / 255)

    def rect(self, x, y, w, h, rgb):
        self.colour(rgb)
        cairo.cairo_rectangle(self.cr, x, y, w, h)
        cairo.cairo_fill(self.cr)

    def frame(self, x, y, w, h, light, dark):
        """A raised 3-D edge: light top and left, dark bottom and right."""
        self.rect(x, y, w, 1, light)
        self.rect(x, y, 1, h, light)
        self.rect(x, y + h - 1, w, 1, dark)
        self.rect(x + w - 1, y, 1, h, dark)

    def polygon(self, points, rgb):
        self.colour(rgb)
        cairo.cairo_move_to(self.cr, *points[0])
        for p in points[1:]:
            cairo.cairo_line_to(self.cr, *p)
        cairo.cairo_close_path(self.cr)
        cairo.cairo_fill(self.cr)

    def line(self, points, rgb, width):
        self.colour(rgb)
        cairo.cairo_set_line_width(self.cr, width)
        cairo.cairo_move_to(self.cr, *points[0])
        for p in points[1:]:
            cairo.cairo_line_to(self.cr, *p)
        cairo.cairo_stroke(self.cr)

    def disc(self, cx, cy, r, rgb):
        self.colour(rgb)
        cairo.cairo_new_path(self.cr)
        cairo.cairo_arc(self.cr, cx, cy, r, 0, 6.2832)
        cairo.cairo_fill(self.cr)

    def text(self, x, y, size, bold, rgb, words):
        cairo.cairo_save(self.cr)
        cairo.cairo_set_antialias(self.cr, ANTIALIAS_GRAY)
        self.colour(rgb)
        cairo.cairo_select_font_face(self.cr, b"DejaVu Sans", 0, 1 if bold else 0)
        cairo.cairo_set_font_size(self.cr, size)
        cairo.cairo_move_to(self.cr, x, y)
        cairo.cairo_show_text(self.cr, words.encode())
        cairo.cairo_restore(self.cr)

    def pixels(self):
        """Rows of 0xAARRGGBB (alpha 0 or FF: nothing is antialiased but text)."""
        cairo.cairo_surface_flush(self.surface)
        stride = cairo.cairo_image_surface_get_stride(self.surface)
        data = cairo.cairo_image_surface_get_data(self.surface)
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                i = y * stride + x * 4
                alpha = 0xFF if self.opaque else data[i + 3]
                row.append(alpha << 24 | data[i + 2] << 16 | data[i + 1] << 8 | data[i])
            rows.append(row)
        return rows

    def save_icon(self, name):
        """A one-image icon file: 32-bit colour with its alpha, and the mask of its clear pixels."""
        rows, image = self.icon_image()
        write_icon(os.path.join(HERE, name), [(self.width, self.height, image)])
        return rows

    def icon_image(self):
        """The picture as an icon file's image (32-bit colour and the mask of its clear pixels)."""
        rows = self.pixels()
        colour = bytearray()
        mask = bytearray()
        for row in reversed(rows):
            bits = 0
            line = bytearray()
            for x, argb in enumerate(row):
                clear = argb >> 24 == 0
                colour += bytes((0, 0, 0, 0)) if clear else struct.pack("<I", argb)
                bits = bits << 1 | (1 if clear else 0)
                if x % 8 == 7:
                    line.append(bits)
                    bits = 0
            mask += line + b"\0" * ((4 - len(line) % 4) % 4)
        image = struct.pack("<IiiHHIIiiII", 40, self.width, self.height * 2, 1, 32, 0, len(colour) + len(mask),
                            0, 0, 0, 0) + colour + mask
        cairo.cairo_destroy(self.cr)
        cairo.cairo_surface_destroy(self.surface)
        return rows, image

    def save8(self, path):
        """An 8-bit BMP with a palette of the picture's own colours (nothing is antialiased)."""
        rows = self.pixels()
        palette = sorted({rgb & 0xFFFFFF for row in rows for rgb in row})
        if len(palette) > 256:
            sys.exit("%s: %d colours" % (path, len(palette)))
        index = {rgb: i for i, rgb in enumerate(palette)}
        pad = (4 - self.width % 4) % 4
        body = bytearray()
        for row in reversed(rows):
            body += bytes(index[rgb & 0xFFFFFF] for rgb in row) + b"\0" * pad
        table = b"".join(struct.pack("<I", rgb) for rgb in palette)
        offset = 54 + len(table)
        header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 8, 0, len(body), 2835, 2835,
                           len(palette), 0)
        with open(path, "wb") as out:
            out.write(header + info + table + body)
        cairo.cairo_destroy(self.cr)
        cairo.cairo_surface_destroy(self.surface)
        return rows

    def save(self, name):
        rows = self.pixels()
        pad = (4 - self.width * 3 % 4) % 4
        body = bytearray()
        for row in reversed(rows):
            for rgb in row:
                body += bytes((rgb & 255, rgb >> 8 & 255, rgb >> 16 & 255))
            body += b"\0" * pad
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(header + info + body)
        cairo.cairo_destroy(self.cr)
        cairo.cairo_surface_destroy(self.surface)
        return rows


def write_icon(path, images):
    """An icon file of (width, height, image) entries, the sizes in the order given."""
    offset = 6 + 16 * len(images)
    entries = bytearray()
    for width, height, image in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(i for _, _, i in images))


# The printer's own colours: light and dark greys of the classic look, never a signal colour.
BODY, LIGHT, SHADE, DARK, BLACK = 0xC0C0C0, 0xE8E8E8, 0x808080, 0x404040, 0x000000
PAPER, PAPER_EDGE, TEXT = 0xFFFFFF, 0x909090, 0x505050


def printer(p, paper_in=True, out=0, ink_low=False):
    """The printer seen from the front and a little above, on a 111 x 88 picture."""
    if paper_in:
        # The sheets standing in the paper feed at the back.
        p.rect(30, 4, 44, 28, PAPER)
        p.frame(30, 4, 44, 28, PAPER_EDGE, PAPER_EDGE)
        for y in (10, 14, 18, 22):
            p.rect(35, y, 30 if y != 22 else 18, 1, 0xB0B0B0)
    else:
        # The empty feed: its guide, and nothing in it.
        p.rect(28, 18, 48, 3, SHADE)
        p.rect(28, 18, 48, 1, DARK)
    # The shadow under the printer, then its body with the classic raised edge.
    p.rect(12, 66, 84, 4, 0xD8D8D8)
    p.polygon([(16, 30), (88, 30), (96, 40), (8, 40)], LIGHT)
    p.rect(8, 40, 88, 26, BODY)
    p.frame(8, 40, 88, 26, LIGHT, DARK)
    p.line([(16, 30), (88, 30)], SHADE, 1)
    # The output slot and the tray below it.
    p.rect(20, 50, 64, 3, DARK)
    p.polygon([(18, 66), (86, 66), (92, 72), (12, 72)], 0xD0D0D0)
    p.line([(12, 72), (92, 72)], SHADE, 1)
    # The panel: the power button and its lamp.
    p.rect(78, 43, 12, 5, SHADE)
    p.rect(79, 44, 3, 3, 0x40E040)
    p.rect(84, 44, 5, 3, LIGHT)
    # The cartridges behind the lid window: black, cyan, magenta and yellow.
    p.rect(14, 42, 42, 7, DARK)
    levels = (5, 5, 4, 1 if ink_low else 5)
    for i, (ink, level) in enumerate(zip((0x202020, 0x00B0E0, 0xE00090, 0xF0D000), levels)):
        p.rect(16 + i * 10, 43, 8, 5, 0x707070)
        p.rect(16 + i * 10, 48 - level, 8, level, ink)
    if out > 0:
        # A sheet coming out of the slot, printed as it comes.
        p.rect(26, 51, 52, out, PAPER)
        p.frame(26, 51, 52, out, PAPER_EDGE, PAPER_EDGE)
        for y in range(55, 51 + out - 2, 4):
            p.rect(31, y, 40 if y % 8 else 28, 2, TEXT)


# The badges are large enough to be told apart when the window draws the picture smaller and a
# blink icon over its corner.
def badge_tick(p, rgb):
    p.disc(86, 63, 24, rgb)
    p.line([(75, 63), (83, 72), (98, 53)], 0xFFFFFF, 3)


def badge_cross(p, rgb):
    p.disc(86, 63, 24, rgb)
    p.line([(77, 54), (95, 72)], 0xFFFFFF, 3)
    p.line([(95, 54), (77, 72)], 0xFFFFFF, 3)


def badge_warning(p, rgb):
    p.polygon([(84, 38), (110, 87), (58, 87)], rgb)
    p.line([(84, 38), (110, 87), (58, 87), (84, 38)], DARK, 1)
    p.rect(82, 54, 5, 20, BLACK)
    p.rect(82, 78, 5, 5, BLACK)


def badge_printing(p, rgb):
    p.disc(92, 70, 17, rgb)
    # A sheet with an arrow: the job going to the printer.
    p.rect(86, 62, 10, 14, PAPER)
    p.polygon([(97, 66), (104, 70), (97, 74)], PAPER)


TRAY = os.path.join(HERE, "..", "..", "..", "substitutes", "bmpres", "bitmaps", "tray")
MARK, MENU = 0x4040A0, 0xD4D0C8
ITEMS = {920: 0x0080FF, 921: 0x00A000, 922: 0xFF8000, 923: 0x8000C0, 924: 0x00A0A0, 926: 0xC80000}


def tray_printer(p, ox=0, oy=0, k=1, badge=None):
    """The small printer of the notification area, `k` times its size, at (ox, oy)."""
    def rect(x, y, w, h, rgb):
        p.rect(ox + x * k, oy + y * k, w * k, h * k, rgb)
    rect(4, 1, 8, 6, BLACK)
    rect(5, 2, 6, 5, PAPER)
    rect(6, 3, 4, 1, SHADE)
    rect(6, 5, 3, 1, SHADE)
    rect(1, 6, 14, 7, BLACK)
    rect(2, 7, 12, 5, MARK)
    rect(2, 7, 12, 1, 0x8080D0)
    rect(3, 9, 10, 1, 0x202050)
    rect(11, 7, 2, 1, 0x40E040)
    rect(3, 13, 10, 2, BLACK)
    rect(4, 13, 8, 1, PAPER)
    if badge is not None:
        p.disc(ox + 12 * k, oy + 12 * k, 3.6 * k, BLACK)
        p.disc(ox + 12 * k, oy + 12 * k, 2.7 * k, badge)
        rect(12, 10, 1, 2, PAPER)
        if badge == 0xFF0000:
            rect(12, 13, 1, 1, PAPER)


def tray_icon(name, badge=None):
    """The tray program's icon, with a status badge in its lower right."""
    p = Picture(16, 16, None)
    tray_printer(p, badge=badge)
    rows = p.pixels()
    path = os.path.join(TRAY, name)
    p_save_icon_at(p, path)
    return rows


def p_save_icon_at(p, path):
    here = os.path.join(HERE, os.path.basename(path))
    p.save_icon(os.path.basename(path))
    os.replace(here, path)


def menu_item(number, rgb):
    """A menu item's picture on the menu grey, drawn in the item's own colour."""
    p = Picture(16, 16, MENU)
    if number == 920:
        # The nozzle check sheet: the stepped lines of every nozzle.
        p.rect(1, 1, 13, 14, BLACK)
        p.rect(2, 2, 11, 12, PAPER)
        p.rect(13, 2, 1, 13, SHADE)
        for i in range(5):
            p.rect(2 + i * 2, 2 + i, 2, 4, rgb)
            p.rect(2 + i * 2, 8 + i, 2, 3, 0xE00090 if i % 2 else 0x202020)
    elif number == 921:
        # The print head with its nozzles, cleaned by a green wiper.
        p.rect(2, 2, 11, 3, rgb)
        p.rect(3, 3, 9, 1, 0x60E060)
        p.rect(1, 5, 13, 6, BLACK)
        p.rect(2, 6, 11, 4, 0x909090)
        for x in range(3, 13, 2):
            p.rect(x, 11, 1, 1, BLACK)
        p.rect(3, 13, 1, 2, 0x00B0E0)
        p.rect(7, 12, 1, 3, 0xE00090)
        p.rect(11, 13, 1, 2, 0xF0D000)
    elif number == 922:
        # The alignment marks: two bars that meet a cross hair.
        p.rect(2, 2, 2, 12, rgb)
        p.rect(12, 2, 2, 12, rgb)
        p.rect(7, 1, 2, 14, BLACK)
        p.rect(1, 7, 14, 2, BLACK)
        p.rect(5, 5, 6, 6, PAPER)
        p.frame(5, 5, 6, 6, BLACK, BLACK)
        p.rect(7, 7, 2, 2, rgb)
    elif number == 923:
        # The settings: three sliders and their knobs.
        for i, x in enumerate((3, 7, 11)):
            p.rect(x + 1, 1, 1, 14, BLACK)
            knob = (2, 8, 5)[i]
            p.rect(x - 1, knob, 4, 4, BLACK)
            p.rect(x - 1, knob, 3, 3, rgb)
        p.rect(0, 0, 16, 2, MENU)
        p.rect(2, 2, 3, 3, rgb)
    elif number == 924:
        # The ink order: a shopping cart with a cartridge in it.
        p.rect(2, 2, 3, 2, rgb)
        p.polygon([(4, 5), (15, 5), (13, 11), (6, 11)], rgb)
        p.line([(4.5, 4), (6.5, 11.5), (13.5, 11.5)], BLACK, 1)
        p.rect(7, 6, 5, 4, 0x202020)
        p.rect(7, 6, 5, 1, 0x00B0E0)
        p.disc(7, 13.5, 1.5, BLACK)
        p.disc(12, 13.5, 1.5, BLACK)
    elif number == 926:
        # The driver update: a program window with its red title bar and yellow page.
        p.rect(1, 1, 14, 14, BLACK)
        p.rect(2, 2, 12, 3, rgb)
        p.rect(11, 3, 2, 1, PAPER)
        p.rect(2, 5, 12, 9, 0xFFFF00)
        p.rect(3, 7, 5, 1, SHADE)
        p.rect(3, 9, 7, 1, SHADE)
    rows = p.pixels()
    p_save_at(p, os.path.join(TRAY, "item%d.bmp" % number))
    first = next((x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == 0xFF000000 | rgb)
    if first != (2, 2):
        sys.exit("item%d.bmp: %06X first at %s" % (number, rgb, first))
    return rows


BITMAPS = os.path.join(TRAY, "..")
INKS = {779: 0x202020, 780: 0x505050, 781: 0x00B0E0, 782: 0xE00090, 783: 0x80D8F0, 784: 0xF090C8,
        785: 0xF0D000, 786: 0xD02020, 787: 0x2040C0, 788: 0x909090, 789: 0x20A040, 790: 0xF08020,
        791: 0x7030A0}


def cartridge_icon(number, ink):
    """A cartridge of the cartridge information dialog, its body in its ink's colour."""
    p = Picture(16, 16, None)
    p.rect(5, 0, 6, 3, BLACK)
    p.rect(6, 1, 4, 2, 0xA8A8A8)
    p.rect(3, 2, 10, 13, BLACK)
    p.rect(4, 3, 8, 11, ink)
    p.rect(4, 3, 1, 11, 0xFFFFFF if ink != 0x202020 else 0x707070)
    p.rect(5, 6, 6, 3, PAPER)
    p.rect(6, 7, 4, 1, 0x000000)
    p.rect(7, 15, 2, 1, BLACK)
    rows = p.pixels()
    p_save_icon_at(p, os.path.join(BITMAPS, "ink%d.ico" % number))
    for other, rgb in INKS.items():
        count = sum(row.count(0xFF000000 | rgb) for row in rows)
        if (other == number) != (count > 0):
            sys.exit("ink%d.ico: %06X in %d pixels" % (number, rgb, count))


# The paper jam wizard's pages (160 x 120, 8 bits): the printer with the jammed sheet, and the
# step's arrow in the page's own colour over the middle; a page of several frames pulls the sheet
# further out in each.
JAMS = {11040: (0xC82828, 0), 11050: (0x28A028, 0), 11051: (0x2828C8, 1), 11060: (0xC8A000, 0),
        11061: (0xA000A0, 1), 11062: (0x00A0A0, 2), 11070: (0x783C00, 0), 11071: (0x3C78C8, 1),
        11080: (0xC86496, 0), 11081: (0x64C864, 1), 11082: (0x505050, 2), 11095: (0x00643C, 0)}


def paper_jam(number, rgb, step):
    p = Picture(160, 120)
    # The paper feed at the back, the body, the open slot and the output tray.
    p.rect(50, 8, 60, 30, PAPER)
    p.frame(50, 8, 60, 30, PAPER_EDGE, PAPER_EDGE)
    p.rect(34, 96, 96, 5, 0xD8D8D8)
    p.polygon([(26, 36), (134, 36), (146, 50), (14, 50)], LIGHT)
    p.line([(26, 36), (134, 36)], SHADE, 1)
    p.rect(14, 50, 132, 46, BODY)
    p.frame(14, 50, 132, 46, LIGHT, DARK)
    p.rect(30, 66, 100, 4, DARK)
    p.polygon([(28, 96), (132, 96), (140, 104), (20, 104)], 0xD0D0D0)
    p.line([(20, 104), (140, 104)], SHADE, 1)
    p.rect(124, 54, 16, 7, SHADE)
    p.rect(126, 56, 4, 3, 0xF0A000)
    # The jammed sheet, creased, coming out of the slot.
    out = 10 + step * 9
    p.polygon([(40, 68), (120, 68), (116, 68 + out), (96, 62 + out), (70, 70 + out), (44, 64 + out)], PAPER)
    p.line([(40, 68), (44, 64 + out), (70, 70 + out), (96, 62 + out), (116, 68 + out), (120, 68)], PAPER_EDGE, 1)
    p.line([(70, 70), (70, 70 + out)], 0xB0B0B0, 1)
    # The arrow: pull the sheet out towards you.
    arrow = [(71, 30), (89, 30), (89, 64), (101, 64), (80, 88), (59, 64), (71, 64)]
    p.polygon(arrow, BLACK)
    p.polygon([(73, 32), (87, 32), (87, 66), (97, 66), (80, 85), (63, 66), (73, 66)], rgb)
    rows = p.save8(os.path.join(BITMAPS, "paperjam-%d.bmp" % number))
    if rows[60][80] & 0xFFFFFF != rgb:
        sys.exit("paperjam-%d.bmp: %06X in the middle" % (number, rows[60][80] & 0xFFFFFF))
    return rows


DUPLEX = 0x1E50A0


def sheet(p, x, y, side, lines):
    """A printed sheet, its page number in the corner; `side` 0 the front, 1 the back."""
    p.rect(x + 4, y + 4, 52, 70, SHADE)
    p.rect(x, y, 52, 70, DARK)
    p.rect(x + 1, y + 1, 50, 68, PAPER if side == 0 else 0xF4F4F4)
    for i in range(lines):
        p.rect(x + 7, y + 18 + i * 6, 38 if i % 3 != 2 else 24, 2, 0x606060)
    p.text(x + 7, y + 14, 11, True, BLACK, "1" if side == 0 else "2")


def duplex_picture():
    """The double-sided printing dialog's picture: the front printed, the sheet turned over and
    fed again, the back printed; the turning arrow runs through the middle."""
    p = Picture(418, 102)
    sheet(p, 22, 14, 0, 8)
    sheet(p, 344, 14, 1, 6)
    # The turning arrow from the front to the back, over the printer's feed.
    p.rect(96, 40, 2, 22, DARK)
    p.rect(98, 40, 210, 22, DUPLEX)
    p.rect(98, 40, 210, 3, 0x5A88D0)
    p.polygon([(306, 26), (332, 51), (306, 76)], DUPLEX)
    p.line([(306, 26), (332, 51), (306, 76)], 0x0A2860, 1)
    # The sheet half turned, seen edge on, in the arrow's middle.
    p.polygon([(196, 30), (222, 30), (222, 72), (196, 72)], 0xF4F4F4)
    p.frame(196, 30, 26, 42, DARK, DARK)
    p.rect(202, 44, 14, 14, DUPLEX)
    rows = p.save8(os.path.join(BITMAPS, "duplex-30500.bmp"))
    if rows[51][209] & 0xFFFFFF != DUPLEX:
        sys.exit("duplex-30500.bmp: %06X in the middle" % (rows[51][209] & 0xFFFFFF))


def entry_icon(name, shown, badge=None):
    """The start-up question's picture: the corner of the desktop and its task bar, the tray
    program's icon in the notification area or its place empty; the question alternates them.
    With a badge, the icon carries it (the preferences dialog's previews)."""
    p = Picture(105, 80, 0x3A6EA5)
    p.rect(0, 38, 105, 42, 0xD4D0C8)
    p.rect(0, 39, 105, 1, PAPER)
    p.rect(14, 42, 88, 36, 0xD4D0C8)
    p.frame(14, 42, 88, 36, SHADE, PAPER)
    p.text(62, 65, 10, False, BLACK, "12:00")
    if shown:
        tray_printer(p, 20, 44, 2, badge)
    else:
        for x in range(22, 52, 4):
            p.rect(x, 45, 2, 1, SHADE)
            p.rect(x, 74, 2, 1, SHADE)
        for y in range(45, 75, 4):
            p.rect(21, y, 1, 2, SHADE)
            p.rect(52, y, 1, 2, SHADE)
    # The pointer over the icon's place.
    p.polygon([(40, 12), (40, 29), (44, 25), (47, 32), (50, 31), (47, 24), (52, 24)], BLACK)
    p.polygon([(41, 15), (41, 27), (44, 23), (47, 30), (48, 29), (45, 23), (49, 23)], PAPER)
    rows = p.pixels()
    p_save_at(p, os.path.join(BITMAPS, name))
    return rows


# The remaining pictures of the image library, each with its signal colour (see SIGNALS2): the
# non-genuine ink warnings' picture at its three sizes, the preferences dialog's notification
# states, tray icon previews, tray symbol and sound icon, and the status window's information
# icon (beside troubleshooting and the tips) and the paused job's overlay.
VORN, NOTIFY_ON, NOTIFY_OFF = 0xFFD200, 0x10A010, 0xD01010
TRAY_SYMBOL, SOUND, INFO, PAUSE = 0x008080, 0x2060C0, 0x2058D0, 0xF0B000
FACE, NAVY_MASK, CAPTION = 0xD4D0C8, 0x000080, 0x0A246A


def vorn_warning():
    """An ink cartridge behind a warning triangle, drawn on a 32-unit grid at 32, 64 and 96 pixels;
    the outlines stay one pixel wide, as the classic large icons have them."""
    images = []
    made = {}
    for size in (32, 64, 96):
        k = size // 32
        p = Picture(size, size, None)

        def rect(x, y, w, h, rgb):
            p.rect(x * k, y * k, w * k, h * k, rgb)

        # The cartridge: its cap, the grey body with a raised edge, and the label's ink stripes.
        rect(6, 0, 8, 3, BLACK)
        p.rect(6 * k + 1, 1, 8 * k - 2, 3 * k - 1, SHADE)
        rect(2, 2, 16, 23, BLACK)
        p.rect(2 * k + 1, 2 * k + 1, 16 * k - 2, 23 * k - 2, BODY)
        p.rect(2 * k + 1, 2 * k + 1, 16 * k - 2, 1, PAPER)
        p.rect(2 * k + 1, 2 * k + 1, 1, 23 * k - 2, PAPER)
        p.rect(18 * k - 2, 2 * k + 2, 1, 23 * k - 3, SHADE)
        rect(5, 7, 10, 12, BLACK)
        p.rect(5 * k + 1, 7 * k + 1, 10 * k - 2, 12 * k - 2, PAPER)
        for i, ink in enumerate((0x00B0E0, 0xE00090, 0xF0D000)):
            p.rect(6 * k, (8 + i * 3) * k + 1, 8 * k, 3 * k - 1, ink)
        # The warning triangle in front of it: black outline, yellow face, black exclamation mark.
        apex, left, right = (20 * k, 7 * k), (7 * k, 31 * k + k - 1), (32 * k - 1, 31 * k + k - 1)
        p.polygon([apex, right, left], BLACK)
        p.polygon([(apex[0], apex[1] + 3), (right[0] - 3, right[1] - 1), (left[0] + 3, left[1] - 1)], VORN)
        rect(19, 14, 2, 9, BLACK)
        rect(19, 25, 2, 3, BLACK)
        rows, image = p.icon_image()
        images.append((size, size, image))
        made[size] = rows
        probe = rows[size * 88 // 100][size * 40 // 100]
        if probe != 0xFF000000 | VORN:
            sys.exit("vorn-warning.ico %d: %08X at the triangle's lower left" % (size, probe))
    write_icon(os.path.join(BITMAPS, "vorn-warning.ico"), images)
    return made


def notify_window(p, x, on):
    """One 16 x 16 state of the notification list on the mask colour: the message window a
    notification shows, with a tick when it is shown and greyed under a cross when it is not."""
    p.rect(x + 1, 1, 13, 12, BLACK if on else SHADE)
    p.rect(x + 2, 2, 11, 3, CAPTION if on else SHADE)
    p.rect(x + 10, 3, 2, 1, PAPER if on else BODY)
    p.rect(x + 2, 5, 11, 7, PAPER if on else BODY)
    for y, w in ((7, 8), (9, 5)):
        p.rect(x + 4, y, w, 1, SHADE if on else PAPER)
    if on:
        # The tick, dark-edged, over the window's lower right.
        for i, (dx, dy) in enumerate(((8, 10), (9, 11), (10, 12), (11, 11), (12, 10), (13, 9), (14, 8))):
            p.rect(x + dx - 1, dy - 2, 3, 4, BLACK)
        for dx, dy in ((8, 10), (9, 11), (10, 12), (11, 11), (12, 10), (13, 9), (14, 8)):
            p.rect(x + dx, dy - 1, 1, 2, NOTIFY_ON)
    else:
        for d in range(6):
            p.rect(x + 8 + d, 9 + d, 2, 1, NOTIFY_OFF)
            p.rect(x + 13 - d, 9 + d, 2, 1, NOTIFY_OFF)


def notify_states():
    """The strip of the two states (off, on) that the preferences dialog's list cuts into 16 x 16
    icons; the mask colour 000080 is the list's background."""
    p = Picture(32, 16, NAVY_MASK)
    notify_window(p, 0, False)
    notify_window(p, 16, True)
    rows = p.pixels()
    p_save_at(p, os.path.join(BITMAPS, "notify-states.bmp"))
    for half, (wanted, other) in enumerate(((NOTIFY_OFF, NOTIFY_ON), (NOTIFY_ON, NOTIFY_OFF))):
        cells = [c for row in rows for c in row[half * 16:half * 16 + 16]]
        if cells.count(0xFF000000 | wanted) < 8 or cells.count(0xFF000000 | other):
            sys.exit("notify-states.bmp: state %d has %06X in %d pixels" % (half, wanted,
                                                                             cells.count(0xFF000000 | wanted)))
    return {"notify-states.bmp": rows}


def tray_symbol():
    """The tray icon's symbol: the corner of the desktop over the task bar, whose notification
    area holds the printer's icon."""
    p = Picture(16, 16, None)
    p.rect(0, 1, 16, 14, BLACK)
    p.rect(1, 2, 14, 6, TRAY_SYMBOL)
    p.rect(1, 8, 14, 6, FACE)
    p.rect(1, 8, 14, 1, PAPER)
    p.rect(5, 9, 10, 5, SHADE)
    p.rect(6, 10, 9, 4, FACE)
    # The printer in the notification area, and the clock's figures beside it.
    p.rect(7, 10, 4, 2, PAPER)
    p.rect(6, 11, 6, 2, MARK)
    p.rect(11, 11, 1, 1, 0x40E040)
    p.rect(13, 11, 1, 2, BLACK)
    return library_icon(p, "tray-symbol.ico")


def sound_icon():
    """The sound icon: a loudspeaker and the waves of its sound."""
    p = Picture(16, 16, None)
    p.rect(1, 5, 5, 6, BLACK)
    p.polygon([(4, 5), (9, 0), (10, 0), (10, 16), (9, 16), (4, 11)], BLACK)
    p.rect(2, 6, 3, 4, BODY)
    p.polygon([(5, 6), (9, 2), (9, 14), (5, 10)], BODY)
    p.rect(2, 6, 3, 1, PAPER)
    p.rect(5, 6, 1, 4, PAPER)
    p.rect(8, 3, 1, 10, SHADE)
    # The waves: a short arc near the cone and a longer one further out.
    for x, top, bottom in ((12, 6, 10), (14, 4, 12)):
        p.rect(x, top, 1, bottom - top, SOUND)
        p.rect(x - 1, top - 1, 1, 1, SOUND)
        p.rect(x - 1, bottom, 1, 1, SOUND)
    return library_icon(p, "sound.ico")


def info_icon():
    """The information icon beside troubleshooting and the tips: a white i on a blue disc with
    its shadow."""
    p = Picture(32, 32, None)
    p.disc(17, 17, 14, SHADE)
    p.disc(15, 15, 14, BLACK)
    p.disc(15, 15, 13, INFO)
    p.rect(13, 6, 4, 4, PAPER)
    p.rect(11, 12, 6, 3, PAPER)
    p.rect(13, 12, 4, 11, PAPER)
    p.rect(11, 22, 8, 3, PAPER)
    return library_icon(p, "info.ico")


def pause_overlay():
    """The paused job's overlay, drawn over the printer's upper left: a round amber button with
    the two bars of a pause."""
    p = Picture(32, 32, None)
    p.disc(14, 14, 13, BLACK)
    p.disc(14, 14, 12, PAUSE)
    for x in (8, 16):
        p.rect(x, 7, 5, 15, BLACK)
        p.rect(x + 1, 8, 3, 13, PAPER)
    return library_icon(p, "pause.ico")


def library_icon(p, name):
    """Saves a picture as one of the image library's icons: its pixels by the file's name."""
    rows = p.pixels()
    p_save_icon_at(p, os.path.join(BITMAPS, name))
    return {name: rows}


def tray_previews():
    """The preferences dialog's previews of the second and third tray icon, the ready and the
    alert badge (the first is the start-up question's picture with the plain icon)."""
    made = {}
    for name, badge in (("tray-preview2.bmp", 0x00A000), ("tray-preview3.bmp", 0xFF0000)):
        made[name] = entry_icon(name, True, badge)
    return made


# Each picture's signal colour, in the picture only (of these), and how many pixels of it at least.
SIGNALS2 = {"vorn-warning.ico": (VORN, 150), "notify-states.bmp": (NOTIFY_ON, 8),
            "tray-preview2.bmp": (0x00A000, 40), "tray-preview3.bmp": (0xFF0000, 40),
            "tray-symbol.ico": (TRAY_SYMBOL, 60), "sound.ico": (SOUND, 12), "info.ico": (INFO, 400),
            "pause.ico": (PAUSE, 200)}


def p_save_at(p, path):
    p.save(os.path.basename(path))
    os.replace(os.path.join(HERE, os.path.basename(path)), path)


def main():
    made = {}
    tray_icon("plain.ico")
    tray_icon("ready.ico", 0x00A000)
    tray_icon("alert.ico", 0xFF0000)
    for number, ink in INKS.items():
        cartridge_icon(number, ink)
    duplex_picture()
    entry_icon("entry-icon1.bmp", True)
    entry_icon("entry-icon2.bmp", False)
    rest = {"vorn-warning.ico": [row for rows in vorn_warning().values() for row in rows]}
    for draw in (notify_states, tray_previews, tray_symbol, sound_icon, info_icon, pause_overlay):
        rest.update(draw())
    for name, rows in rest.items():
        for other, (rgb, minimum) in SIGNALS2.items():
            count = sum(row.count(0xFF000000 | rgb) for row in rows)
            if (other == name and count < minimum) or (other != name and count):
                sys.exit("%s: %06X in %d pixels" % (name, rgb, count))
    jams = {n: paper_jam(n, rgb, step) for n, (rgb, step) in JAMS.items()}
    for n, rows in jams.items():
        for m, (rgb, _) in JAMS.items():
            count = sum(row.count(0xFF000000 | rgb) for row in rows)
            if (m == n) != (count > 0):
                sys.exit("paperjam-%d.bmp: %06X in %d pixels" % (n, rgb, count))
    items = {n: menu_item(n, rgb) for n, rgb in ITEMS.items()}
    for n, rows in items.items():
        for m, rgb in ITEMS.items():
            if m != n and any(0xFF000000 | rgb in row for row in rows):
                sys.exit("item%d.bmp: %06X of item%d" % (n, rgb, m))
    p = Picture(111, 88)
    printer(p)
    badge_tick(p, READY)
    made["status-ready.bmp"] = p.save("status-ready.bmp")

    p = Picture(111, 88)
    printer(p, ink_low=True)
    badge_warning(p, WARNING)
    made["status-warning.bmp"] = p.save("status-warning.bmp")

    p = Picture(111, 88)
    printer(p, paper_in=False)
    badge_cross(p, ERROR)
    made["status-error.bmp"] = p.save("status-error.bmp")

    for n, (rgb, out) in enumerate(zip(FRAMES, (6, 11, 16)), start=1):
        p = Picture(111, 88)
        printer(p, out=out)
        badge_printing(p, rgb)
        made["printing%d.bmp" % n] = p.save("printing%d.bmp" % n)

    p = Picture(120, 42, NAVY)
    p.rect(0, 38, 120, 4, 0x0050A0)
    p.text(6, 19, 15, True, 0xFFFFFF, "NORVA")
    p.text(6, 33, 10, False, 0xC8D8F0, "Inkwatch 3")
    for i, ink in enumerate((0x00B0E0, 0xE00090, 0xF0D000, 0x202020)):
        x = 84 + i * 8
        p.polygon([(x + 3, 8), (x + 6, 15), (x, 15)], ink)
        p.disc(x + 3, 17, 3, ink)
    made["banner.bmp"] = p.save("banner.bmp")

    # The blink icons, which the window flashes over a status picture stretched to its size: an
    # ink drop for an ink that runs low or out, a sheet with an arrow for the paper, both in the
    # picture's upper left corner, clear of the badge.
    p = Picture(32, 32, None)
    p.polygon([(6, 1), (11, 9), (1, 9)], BLACK)
    p.disc(6, 10, 5.5, BLACK)
    p.polygon([(6, 3), (10, 9), (2, 9)], BLINK)
    p.disc(6, 10, 4.5, BLINK)
    p.rect(5, 6, 2, 5, BLACK)
    p.rect(5, 12, 2, 2, BLACK)
    p.save_icon("blink-ink.ico")

    p = Picture(32, 32, None)
    p.rect(1, 1, 10, 13, DARK)
    p.rect(2, 2, 8, 11, PAPER)
    p.rect(3, 4, 6, 1, TEXT)
    p.rect(3, 6, 6, 1, TEXT)
    p.polygon([(9, 6), (15, 6), (15, 3), (19, 8), (15, 13), (15, 10), (9, 10)], BLINK)
    p.save_icon("blink-paper.ico")

    # Each signal colour in its own picture only, in more than a thousand pixels there.
    owner = {READY: "status-ready.bmp", WARNING: "status-warning.bmp", ERROR: "status-error.bmp"}
    owner.update({rgb: "printing%d.bmp" % n for n, rgb in enumerate(FRAMES, start=1)})
    for name, rows in made.items():
        for rgb in SIGNALS:
            count = sum(row.count(0xFF000000 | rgb) for row in rows)
            wanted = owner[rgb] == name
            minimum = 1500 if rgb in (READY, ERROR) else 1000 if rgb == WARNING else 600
            if (wanted and count < minimum) or (not wanted and count):
                sys.exit("%s: %06X in %d pixels" % (name, rgb, count))
    navy = sum(row.count(0xFF000000 | NAVY) for row in made["banner.bmp"])
    if navy < 3000:
        sys.exit("banner.bmp: %06X in %d pixels" % (NAVY, navy))


if __name__ == "__main__":
    main()
