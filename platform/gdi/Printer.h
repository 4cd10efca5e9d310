// Printer DCs: what a document printed, kept for tests.
#pragma once

#include <mutex>

#include "GdiImpl.h"
#include "ikw/gditest.h"

namespace ikw::gdi {

struct PrinterJob {
    std::mutex mutex;
    gditest::PrintedDocument document;
    bool inDocument{false};
    bool inPage{false};
    int dpiY{600};
};

int PrinterCaps(const Dc& dc, int index);
void PrinterDcDeleted(Dc& dc);
// Records a destination rectangle (device coordinates) drawn on a printer DC; false when no page
// is open.
bool RecordPrinted(Dc& dc, const char* call, const RECT& destination);

} // namespace ikw::gdi
