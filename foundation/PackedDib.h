// Reading a packed device-independent bitmap in memory (a header, its masks and colour table,
// then the pixel rows) as a bitmap resource holds it. The header is the 12-byte core header or
// an information header of 40 bytes or more.
#pragma once

#include <cstddef>

#include "win/types.h"

// The width and the number of rows of the header: 16-bit fields of a core header, signed 32-bit
// ones of an information header, whose negative height stands for rows stored top down. 0 for a
// width or height no bitmap has.
int DibWidth(const void* dib);
int DibHeight(const void* dib);
// Colour table entries: the used-colour count of a header that has one (36 bytes or more) when
// it is not 0, else 2 to the power of the bit count up to 8 bits per pixel, else none.
int DibColorCount(const void* dib);
// 3 for a core header, 4 otherwise.
int DibColorEntrySize(const void* dib);
// Where the colour table starts: right after the header, and after the three masks that follow
// a 40-byte header of a bit-field bitmap.
std::size_t DibColorTableOffset(const void* dib);
// Where the pixel rows start.
const BYTE* DibBits(const void* dib);
// The offset of the pixel rows, or 0 when the header or its table do not fit in `size` bytes.
std::size_t DibBitsOffset(const void* dib, std::size_t size);
// The bytes of the pixel rows the header claims, each row padded to 4 bytes.
std::size_t DibRowsSize(const void* dib);
// TRUE when the header, its table and every row it claims lie in `size` bytes, and the picture
// has a size: a bitmap that can be drawn whole from those bytes.
BOOL DibFits(const void* dib, std::size_t size);
