// The system's texts of error codes: in the user's language or the one asked for, ended as a line,
// and a plain failure where the layer has no text, speaks no such language or has no room.
#include <gtest/gtest.h>

#include <string>

#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/error.h"

namespace {

constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST(SystemMessage, AnErrorCodeHasItsTextInTheUsersLanguageOrTheOneAskedFor) {
    ikw::testing::TestRoot root;
    WCHAR text[256]{};
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, 256, nullptr), 21u);
    EXPECT_EQ(std::u16string(text), u"Отказано в доступе.\r\n") << "the machine's user speaks Russian";
    EXPECT_GT(FormatMessageW(kFlags, nullptr, ERROR_CANTWRITE, 0x0409, text, 256, nullptr), 0u);
    EXPECT_EQ(std::u16string(text), u"The configuration registry key could not be written.\r\n");
    ikw::SetSetting("IKW_LANG", "0x0407");
    EXPECT_GT(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, 256, nullptr), 0u);
    EXPECT_EQ(std::u16string(text), u"Access is denied.\r\n") << "a language without texts: English";

    const struct {
        const char* what;
        DWORD flags;
        DWORD code;
        DWORD language;
        DWORD size;
        DWORD error;
    } failures[] = {
        {"no text", kFlags, 4242, 0, 256, ERROR_MR_MID_NOT_FOUND},
        {"another language asked for", kFlags, ERROR_ACCESS_DENIED, 0x0407, 256,
         ERROR_RESOURCE_LANG_NOT_FOUND},
        {"no room for the end", kFlags, ERROR_ACCESS_DENIED, 0x0409, 19, ERROR_INSUFFICIENT_BUFFER},
        {"not from the system", FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_ACCESS_DENIED, 0, 256,
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        text[0] = u'x';
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(f.flags, nullptr, f.code, f.language, text, f.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), f.error);
    }
    ikw::ClearSetting("IKW_LANG");
}

} // namespace
