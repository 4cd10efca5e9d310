/*
 * Folds two bytes of logo flags into one error bit per ink slot, then writes the slots as 0 or 1
 * to the caller's array and to the trace.
 */
#include "windows/VornWrDlg.h"

#include <algorithm>
#include <cstring>

#include "foundation/CTraceLog.h"

void VornWrDlg::CheckLOGOflagErr(int logoFlags, unsigned inkMask, int* out, int size) {
    CTraceLog trace(u"VornWrDlg::CheckLOGOflagErr");
    if (out == nullptr || size <= 0) {
        trace.Print(u"no result words\n");
        return;
    }
    // A size beyond the four words would clear the caller's memory past them.
    const int bytes = std::min(size, static_cast<int>(kCartridges * sizeof(int)));
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    const auto flags = static_cast<unsigned>(logoFlags);
    // Either byte can flag a slot: flags 0x0102 with mask 0x0E give 0x03 & 0x0E = 0x02, so only
    // out[1] becomes 1.
    const unsigned bits = ((flags & 0xFFu) | ((flags >> 8) & 0xFFu)) & (inkMask & 0xFFu) & 0x3Fu;
    trace.Print(u"Logo check Result & RC flag = %#x\n", bits);
    for (int i = 0; i < kCartridges; ++i) {
        const int flagged = static_cast<int>((bits >> i) & 1u);
        // Only whole words are written: size 10 stores two, though all four slots are still
        // traced.
        if (i < bytes / static_cast<int>(sizeof(int))) {
            out[i] = flagged;
        }
        trace.Print(u"*** Bit %d   ink : %s\n", i, flagged != 0 ? u"Error ***" : u"Ok    ***");
    }
}
