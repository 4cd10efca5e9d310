// Printer DCs: the resolution, the document and page calls, and where pictures were printed.
#include <gtest/gtest.h>

#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

// Runs printer DCs through whole print jobs and checks both what the calls return and the record
// the layer keeps of each job. The fixture registers one driver and one printer, each test opens a
// DC by the printer's name and makes its document, page and drawing calls, and PrintedDocuments
// then gives the result. The record is emptied before each test, so docs[0] is the test's own
// first document.
constexpr const char16_t* kPrinter = u"Norva PX-100";

class PrinterDc : public ::testing::Test {
protected:
    // Members are built before this body runs, so m_root is in place before the setting, driver
    // and printer are made. The driver is added first because the printer refers to it by name.
    PrinterDc() {
        ikw::SetSetting("IKW_ADMIN", "1");
        ikw::spooler::DriverSpec d;
        d.name = u"Norva PX Series";
        d.driverFile = u"NVPXDRV.DLL";
        EXPECT_EQ(ikw::spooler::AddDriver(d), ERROR_SUCCESS);
        ikw::spooler::PrinterSpec p;
        p.name = kPrinter;
        p.driver = d.name;
        EXPECT_EQ(ikw::spooler::AddPrinter(p), ERROR_SUCCESS);
        ikw::gditest::ClearPrintedDocuments();
    }
    ikw::testing::TestRoot m_root;
};

TEST_F(PrinterDc, RecordsTheDocumentItsPagesAndThePictureRectangles) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);

    EXPECT_LE(StartPage(dc), 0); // no document yet
    DOCINFOW doc{sizeof(DOCINFOW), u"Ink package", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    // A 120 x 80 picture drawn at the printer's scale: W * 600 / 96, truncated.
    struct {
        // A 24-bit BI_RGB picture needs no colour table, so the header alone can be passed as a
        // BITMAPINFO.
        BITMAPINFOHEADER h;
    } info{{40, 120, 80, 1, 24, BI_RGB, 0, 0, 0, 0, 0}};
    // DIB rows are padded to four bytes: 120 * 3 = 360 is already a multiple, so the buffer is 360
    // * 80 = 28800 bytes.
    std::vector<BYTE> bits(static_cast<std::size_t>(((120 * 3 + 3) / 4) * 4 * 80), 0x80);
    const int w = 120 * 600 / 96, h = 80 * 600 / 96;
    // The result counts source scan lines, so it is 80 although the picture covers 750 x 500 on
    // the page.
    EXPECT_EQ(StretchDIBits(dc, 100, 200, w, h, 0, 0, 120, 80, bits.data(),
                            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY),
              80);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_LE(EndPage(dc), 0); // the page is closed
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));

    const auto docs = ikw::gditest::PrintedDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].printer, kPrinter);
    EXPECT_EQ(docs[0].name, u"Ink package");
    EXPECT_EQ(docs[0].pages, 1);
    EXPECT_TRUE(docs[0].ended);
    EXPECT_FALSE(docs[0].aborted);
    // The refused StartPage before the document and the second EndPage leave no entry; drawing is
    // listed under rectangles instead.
    const std::vector<std::string> calls{"CreateDC", "StartDoc", "StartPage",
                                         "EndPage",  "EndDoc",   "DeleteDC"};
    EXPECT_EQ(docs[0].calls, calls);
    ASSERT_EQ(docs[0].rectangles.size(), 1u);
    EXPECT_EQ(docs[0].rectangles[0].page, 1);
    EXPECT_EQ(docs[0].rectangles[0].call, "StretchDIBits");
    EXPECT_EQ(docs[0].rectangles[0].destination.left, 100);
    EXPECT_EQ(docs[0].rectangles[0].destination.right, 100 + 750);
    EXPECT_EQ(docs[0].rectangles[0].destination.bottom, 200 + 500);
}

TEST_F(PrinterDc, ResolutionIsConfigurableAndAbortedDocumentsAreMarked) {
    // Set before the DC is created, which then reports 300 instead of the 600 seen above.
    ikw::gditest::SetPrinterDpi(300);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    DOCINFOW doc{sizeof(DOCINFOW), u"Cancelled", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_LE(EndDoc(dc), 0); // nothing left to end
    // Drawing outside a page is not recorded.
    struct {
        BITMAPINFOHEADER h;
    } info{{40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0}};
    // One 24-bit pixel takes three bytes, padded to a four-byte row.
    BYTE px[4]{};
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 1, 0, 0, 1, 1, px, reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    DeleteDC(dc);
    const auto docs = ikw::gditest::PrintedDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(docs[0].aborted);
    EXPECT_FALSE(docs[0].ended);
    EXPECT_TRUE(docs[0].rectangles.empty());

    // A document left open when its DC goes is dropped.
    HDC open = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    // This document is never ended, so it is the last in the record, behind the one cancelled
    // above; back() picks it.
    StartDocW(open, &doc);
    DeleteDC(open);
    EXPECT_TRUE(ikw::gditest::PrintedDocuments().back().aborted);
}

TEST_F(PrinterDc, UnknownPrintersHaveNoDcButTheDisplayHasOne) {
    // Cleared first, so that the code read below can only come from the failed CreateDCW.
    SetLastError(0);
    EXPECT_EQ(CreateDCW(nullptr, u"No such printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    HDC display = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32W(display, u"Menu", 4, &s));
    EXPECT_GT(s.cx, 0);
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 96);
    EXPECT_TRUE(DeleteDC(display));
}

} // namespace
