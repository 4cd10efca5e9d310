/*
 * Finds the lowest marked slot: mask 0xC gives slot 2's row.
 */
#include "windows/InkBitTable.h"

const InkBitRow* FindInkBitRow(int mask) {
    for (const InkBitRow& row : InkBitTable) {
        // The end row's -1 has every bit set and would match any nonzero mask.
        if (row.nMaskBit == -1) {
            break;
        }
        if ((row.nMaskBit & mask) != 0) {
            return &row;
        }
    }
    return nullptr;
}
