/*
 * Checks that message boxes are answered without a user and that each call is recorded. A
 * presenter, if set, is asked first, then the queued answers are used in order, and last the
 * default button that the type flags select. The records are read back by index, so the numbers
 * below follow the order of the calls.
 */
#include <gtest/gtest.h>

#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::TestRoot;

TEST(MessageBox, RecordsEveryBoxAndAnswersFromTheScriptThenTheDefaultButton) {
    TestRoot root;
    const HWND owner = reinterpret_cast<HWND>(IkwMakeHandle(0x2004));
    // Both answers are used up by the next two calls, so the table after them sees only default
    // buttons.
    ikw::QueueMessageBoxAnswer(IDNO);
    ikw::QueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(MessageBoxW(owner, u"Replace the cartridge?", u"NORVA Inkwatch 3", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Order ink", u"Ink", MB_OKCANCEL | MB_ICONINFORMATION), IDCANCEL);
    struct Case {
        UINT type;
        int answer;
    };
    const Case defaults[] = {
        {MB_OK | MB_ICONEXCLAMATION, IDOK},         {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},           {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, {MB_RTLREADING | MB_RIGHT, IDOK},
    };
    for (const Case& c : defaults) {
        EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", c.type), c.answer) << std::hex << c.type;
    }
    // The narrow text further down is in code page 1251; without this setting its bytes would not
    // become the Cyrillic text expected in record 8.
    ikw::SetSetting("IKW_ACP", "1251");
    EXPECT_EQ(MessageBoxA(nullptr, "\xcf\xf0\xe8\xed\xf2\xe5\xf0", nullptr, MB_OK), IDOK);

    const auto records = ikw::MessageBoxRecords();
    // Two scripted calls, six table rows and one narrow call make nine.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].owner, owner);
    EXPECT_EQ(records[0].text, u"Replace the cartridge?");
    EXPECT_EQ(records[0].caption, u"NORVA Inkwatch 3");
    EXPECT_EQ(records[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(records[0].answer, IDNO);
    EXPECT_EQ(records[1].owner, nullptr);
    // Record 7 is the last table row: MB_RTLREADING 0x100000 with MB_RIGHT 0x80000.
    EXPECT_EQ(records[7].type, 0x180000u);
    EXPECT_EQ(records[8].text, u"Принтер");
    // The narrow call passed no caption, and the record shows the default one.
    EXPECT_EQ(records[8].caption, u"Error");
    ikw::ClearMessageBoxRecords();
    EXPECT_TRUE(ikw::MessageBoxRecords().empty());
}

TEST(MessageBox, PresenterAnswersFirstAndTheRecordIsKept) {
    TestRoot root;
    // Returning 0 means the presenter gives no answer, and the box falls through to the queue. The
    // first box is answered here, so the queued IDIGNORE is still there for the second.
    ikw::SetMessageBoxPresenter(
        [](const ikw::MessageBoxRecord& box) { return box.text == u"shown" ? IDRETRY : 0; });
    ikw::QueueMessageBoxAnswer(IDIGNORE);
    EXPECT_EQ(MessageBoxW(nullptr, u"shown", u"c", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, u"scripted", u"c", MB_ABORTRETRYIGNORE), IDIGNORE);
    ikw::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(ikw::MessageBoxRecords().size(), 2u);
}

} // namespace
