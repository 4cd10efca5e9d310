// Which cartridge slot each bit of an ink mask stands for, and how the "ii" command numbers it.
#pragma once

struct InkBitRow {
    int nMaskBit;   // the slot's bit of the ink mask; -1 in the end row
    int nInkIndex;  // the slot
    int nChipIndex; // the cartridge index the "ii" command is given
};

// Row i serves slot i; the end row closes the table.
inline constexpr InkBitRow InkBitTable[] = {{1, 0, 0}, {2, 1, 1}, {4, 2, 2}, {8, 3, 3}, {-1, -2, 0}};

// The first row whose bit is in the mask, or null: the search stops at the end row, so a mask
// with none of the four slots' bits finds nothing.
const InkBitRow* FindInkBitRow(int mask);
