// DCs for the display and for printers. A printer DC draws no pixels: it records the document,
// its pages and the destination rectangles, which is what the system's printing is judged by.
#include <algorithm>
#include <cstdlib>

#include "Printer.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/devmode.h"
#include "win/error.h"
#include "win/spooler.h"
#include "win/window.h"

using namespace ikw;
using namespace ikw::gdi;

namespace ikw::gdi {

void DefaultAttributes(Dc& dc);

namespace {

constexpr int SP_ERROR = -1;

// The mutex guards the list alone; the contents of a job are guarded by that job's own mutex.
// Where both are held, the job's is taken first, as in StartDocW, so code holding this one must
// not lock a job.
struct Journal {
    std::mutex mutex;
    std::vector<std::shared_ptr<PrinterJob>> jobs;
};

// Made on first use, so it works during static initialisation, and not destroyed, so it still
// works while the process shuts down.
Journal& TheJournal() {
    static auto* journal = new Journal;
    return *journal;
}

// The job enters the journal as soon as it is made, so a DC that prints nothing shows up as well.
// Its fields are filled before that point, while no other thread can see it.
std::shared_ptr<PrinterJob> NewJob(const std::u16string& printer, int dpiX, int dpiY) {
    auto job = std::make_shared<PrinterJob>();
    job->document.printer = printer;
    job->dpiY = dpiY;
    (void)dpiX;
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.jobs.push_back(job);
    return job;
}

// The caller holds the job's mutex.
void Note(PrinterJob& job, const char* call) {
    job.document.calls.emplace_back(call);
}

bool IsDisplay(LPCWSTR name) {
    return name != nullptr && EqualNoCase(name, u"DISPLAY");
}

// The resolution: the machine setting when a test set one, else the device mode's print
// quality, else 600.
void PrinterDpi(const void* devmode, int& x, int& y) {
    x = y = 600;
    if (devmode != nullptr) {
        const auto* dm = static_cast<const DEVMODEW*>(devmode);
        // A field counts only when its dmFields bit is set, and a negative quality is a named
        // grade, not dots per inch. Quality 300 with Y resolution 600 gives 300 x 600.
        if ((dm->dmFields & DM_PRINTQUALITY) != 0 && dm->dmPrintQuality > 0) {
            x = y = dm->dmPrintQuality;
        }
        if ((dm->dmFields & DM_YRESOLUTION) != 0 && dm->dmYResolution > 0) {
            y = dm->dmYResolution;
        }
    }
    // atoi gives 0 for text that is not a number, which leaves the values found so far. A positive
    // setting overrides both directions.
    const int set = std::atoi(Setting("IKW_PRINTER_DPI").c_str());
    if (set > 0) {
        x = y = set;
    }
}

HDC CreateDc(LPCWSTR driver, LPCWSTR device, const void* devmode, bool info) {
    if (IsDisplay(driver) || IsDisplay(device)) {
        auto dc = std::make_shared<Dc>();
        dc->dcKind = info ? DcKind::Info : DcKind::Screen;
        DefaultAttributes(*dc);
        return static_cast<HDC>(Insert(dc));
    }
    if (device == nullptr || device[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // OpenPrinterW takes a writable name, hence the copy.
    std::u16string name(device);
    HANDLE printer = nullptr;
    if (OpenPrinterW(name.data(), &printer, nullptr) == FALSE) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Opening merely proves that the printer exists; nothing is sent through the handle.
    ClosePrinter(printer);
    auto dc = std::make_shared<Dc>();
    // An information DC also gets a job and a resolution, but its kind makes PrinterDc refuse it,
    // so no document can be started on it.
    dc->dcKind = info ? DcKind::Info : DcKind::Printer;
    DefaultAttributes(*dc);
    int x = 0;
    int y = 0;
    PrinterDpi(devmode, x, y);
    dc->dpi = x;
    dc->printer = NewJob(name, x, y);
    {
        // The job is in the journal already, where a test may be reading it.
        std::lock_guard<std::mutex> lock(dc->printer->mutex);
        Note(*dc->printer, info ? "CreateIC" : "CreateDC");
    }
    return static_cast<HDC>(Insert(dc));
}

// The gate for the document and page calls: it yields the DC only if it is a real printer DC with
// a job, and otherwise sets the last error.
std::shared_ptr<Dc> PrinterDc(HDC hdc) {
    auto dc = FindDc(hdc);
    if (!dc || !dc->printer || dc->dcKind != DcKind::Printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc;
}

} // namespace

int PrinterCaps(const Dc& dc, int index) {
    const int x = dc.dpi;
    // The DC holds the horizontal resolution and the job the vertical one, since the two can
    // differ.
    const int y = dc.printer ? dc.printer->dpiY : x;
    // An A4 page: 210 x 297 mm.
    switch (index) {
    case LOGPIXELSX:
        return x;
    case LOGPIXELSY:
        return y;
    case HORZRES:
    case PHYSICALWIDTH:
        // The page is 8.27 inches wide, so 600 dpi gives 4962 pixels; the 11.69 inches of height
        // give 7014. The printable area equals the whole sheet, without margins.
        return x * 827 / 100;
    case VERTRES:
    case PHYSICALHEIGHT:
        return y * 1169 / 100;
    case HORZSIZE:
        return 210;
    case VERTSIZE:
        return 297;
    case BITSPIXEL:
        return 24;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default:
        return 0;
    }
}

// Requires a DC with a job. The record outlives the DC, because the journal shares ownership of
// it.
void PrinterDcDeleted(Dc& dc) {
    std::lock_guard<std::mutex> lock(dc.printer->mutex);
    Note(*dc.printer, "DeleteDC");
    // A document still open when its DC goes is dropped by the spooler.
    if (dc.printer->inDocument) {
        dc.printer->document.aborted = true;
        dc.printer->inDocument = false;
    }
}

bool RecordPrinted(Dc& dc, const char* call, const RECT& destination) {
    PrinterJob& job = *dc.printer;
    std::lock_guard<std::mutex> lock(job.mutex);
    if (!job.inPage) {
        return false;
    }
    // StartPage has already counted the open page, so page numbers start at 1.
    job.document.rectangles.push_back(gditest::PrintedRectangle{job.document.pages, call, destination});
    return true;
}

} // namespace ikw::gdi

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode) {
    return CreateDc(driver, device, devmode, false);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode) {
    return CreateDc(driver, device, devmode, true);
}

int StartDocW(HDC hdc, const DOCINFOW* info) {
    auto dc = PrinterDc(hdc);
    if (!dc || info == nullptr) {
        return SP_ERROR;
    }
    // This extra reference keeps the old job, and the mutex locked below, alive when the DC is
    // given a new one.
    std::shared_ptr<PrinterJob> job = dc->printer;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->inDocument) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
    }
    // A DC that already printed a document starts a new record for the next one.
    bool used = false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        used = job->document.ended || job->document.aborted;
    }
    // An earlier record is left as it was. The new one takes over the printer and resolution, and
    // its calls begin with StartDoc.
    if (used) {
        dc->printer = NewJob(job->document.printer, dc->dpi, job->dpiY);
        job = dc->printer;
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    job->inDocument = true;
    job->document.name = info->lpszDocName != nullptr ? std::u16string(info->lpszDocName) : std::u16string();
    Note(*job, "StartDoc");
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> jl(j.mutex);
    // The length of the journal serves as the job number: 3 when it holds three records. The job's
    // lock is still held here, which sets the lock order for the two mutexes.
    return static_cast<int>(j.jobs.size());
}

int StartPage(HDC hdc) {
    auto dc = PrinterDc(hdc);
    if (!dc) {
        return SP_ERROR;
    }
    std::lock_guard<std::mutex> lock(dc->printer->mutex);
    // A page needs an open document and can't be nested in another page.
    if (!dc->printer->inDocument || dc->printer->inPage) {
        return SP_ERROR;
    }
    dc->printer->inPage = true;
    ++dc->printer->document.pages;
    Note(*dc->printer, "StartPage");
    return 1;
}

int EndPage(HDC hdc) {
    auto dc = PrinterDc(hdc);
    if (!dc) {
        return SP_ERROR;
    }
    std::lock_guard<std::mutex> lock(dc->printer->mutex);
    if (!dc->printer->inPage) {
        return SP_ERROR;
    }
    dc->printer->inPage = false;
    Note(*dc->printer, "EndPage");
    return 1;
}

namespace {

// The end of a document, printed or given up: the page it was in ends with it.
int FinishDocument(HDC hdc, bool aborted) {
    auto dc = PrinterDc(hdc);
    if (!dc) {
        return SP_ERROR;
    }
    std::lock_guard<std::mutex> lock(dc->printer->mutex);
    // A document can be finished once; a second EndDoc or AbortDoc fails until StartDocW opens the
    // next.
    if (!dc->printer->inDocument) {
        return SP_ERROR;
    }
    dc->printer->inDocument = false;
    // Closing the page here adds no EndPage to the recorded calls. From now on RecordPrinted
    // refuses rectangles.
    dc->printer->inPage = false;
    (aborted ? dc->printer->document.aborted : dc->printer->document.ended) = true;
    Note(*dc->printer, aborted ? "AbortDoc" : "EndDoc");
    return 1;
}

} // namespace

int EndDoc(HDC hdc) {
    return FinishDocument(hdc, false);
}

int AbortDoc(HDC hdc) {
    return FinishDocument(hdc, true);
}

namespace ikw::gditest {

// Affects DCs created afterwards, as CreateDc copies the resolution into the DC. Zero or less
// removes the override.
void SetPrinterDpi(int dpi) {
    SetSetting("IKW_PRINTER_DPI", dpi > 0 ? std::to_string(dpi) : std::string());
}

std::vector<PrintedDocument> PrintedDocuments() {
    Journal& j = TheJournal();
    std::vector<std::shared_ptr<PrinterJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(j.mutex);
        // Copying the list lets the journal's lock go before a job is locked, which keeps clear of
        // a deadlock with StartDocW.
        jobs = j.jobs;
    }
    std::vector<PrintedDocument> out;
    for (const auto& job : jobs) {
        std::lock_guard<std::mutex> lock(job->mutex);
        out.push_back(job->document);
    }
    return out;
}

// A DC still holding a job goes on recording into it, but that record no longer appears in
// PrintedDocuments.
void ClearPrintedDocuments() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.jobs.clear();
}

// The comma expression registers the reset during static initialisation; the value itself carries
// nothing.
[[maybe_unused]] const bool g_resetJournal = (AddMachineReset(&ClearPrintedDocuments), true);

void SetDisplayDepth(int bitsPerPixel) {
    SetSetting("IKW_BITSPIXEL", std::to_string(bitsPerPixel));
}

void SetDisplayPalette(bool palette) {
    SetSetting("IKW_RC_PALETTE", palette ? "1" : "0");
}

} // namespace ikw::gditest
