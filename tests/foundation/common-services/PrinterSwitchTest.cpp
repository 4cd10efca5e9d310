// The printer switch: only the printer's own value or a printer the spooler does not know
// take it out of monitoring.
#include <gtest/gtest.h>

#include "foundation/PrinterSwitch.h"
#include "ikw/spooler.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/spooler.h"

#include "../SampleDriver.h"

namespace {

using sampledriver::kPrinter;
constexpr DWORD kRpcServerUnavailable = 1722;

// Each test starts with the sample printer known to the spooler and no IKWSetting stored.
// IsIkwSettingSet returning TRUE means the printer leaves monitoring, so FALSE is the expected
// answer wherever there is doubt.
class PrinterSwitch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sampledriver::AddToSpooler(), 0); }

    // Type and size are left to the caller so that a test can store a value of the wrong kind. A
    // failed ASSERT here ends only this helper, and the calling test runs on.
    void SetData(DWORD type, const void* data, DWORD size) {
        PRINTER_DEFAULTSW admin{};
        // Writing printer data needs administer access, which an open without these defaults would
        // not ask for.
        admin.DesiredAccess = PRINTER_ALL_ACCESS;
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &admin));
        // EXPECT rather than ASSERT, so that the handle is still closed when the write fails.
        EXPECT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"IKWSetting"), type,
                                  static_cast<LPBYTE>(const_cast<void*>(data)), size),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ClosePrinter(printer);
    }

    ikw::testing::TestRoot root;
};

TEST_F(PrinterSwitch, OnlyTheDwordOneSwitchesMonitoringOff) {
    EXPECT_FALSE(IsIkwSettingSet(kPrinter)); // no value
    const DWORD zero = 0;
    const DWORD one = 1;
    const DWORD two = 2;
    SetData(REG_DWORD, &zero, sizeof(zero));
    EXPECT_FALSE(IsIkwSettingSet(kPrinter));
    SetData(REG_DWORD, &two, sizeof(two));
    EXPECT_FALSE(IsIkwSettingSet(kPrinter));
    // With its terminator this text takes 4 bytes, the size of a DWORD, so the length alone does
    // not tell the two apart.
    SetData(REG_SZ, u"1", sizeof(u"1"));
    EXPECT_FALSE(IsIkwSettingSet(kPrinter));
    SetData(REG_DWORD, &one, sizeof(one));
    EXPECT_TRUE(IsIkwSettingSet(kPrinter));
    // An empty or null name names no printer and stays FALSE, unlike a real name the spooler does
    // not know, which gives TRUE.
    EXPECT_FALSE(IsIkwSettingSet(u""));
    EXPECT_FALSE(IsIkwSettingSet(nullptr));
}

TEST_F(PrinterSwitch, APrinterIsGoneOnlyWhenTheSpoolerSaysSo) {
    // A passing failure (spooler not up, server unreachable) keeps the printer monitored.
    for (DWORD error : {static_cast<DWORD>(ERROR_ACCESS_DENIED), kRpcServerUnavailable}) {
        SCOPED_TRACE(error);
        // The count of 1 lets the failure be used up by the next call, so one round does not leak
        // into the following one.
        ikw::spooler::FailOpenPrinter(kPrinter, error, 1);
        EXPECT_FALSE(IsIkwSettingSet(kPrinter));
    }
    ikw::spooler::FailOpenPrinter(kPrinter, ERROR_INVALID_PRINTER_NAME, 1);
    EXPECT_TRUE(IsIkwSettingSet(kPrinter));
    EXPECT_FALSE(IsIkwSettingSet(kPrinter)); // the failure was for one call only
    ASSERT_EQ(ikw::spooler::DeletePrinter(kPrinter), 0);
    // A printer really deleted gives the same answer as the injected error above.
    EXPECT_TRUE(IsIkwSettingSet(kPrinter));
    EXPECT_TRUE(IsIkwSettingSet(u"Never Installed"));
}

} // namespace
