// The setup program substitute reads the command line the wait dialog writes, and refuses what
// it cannot read rather than post a message nobody asked for.
#include <gtest/gtest.h>

#include <string>

#include "twapiset/SetupCommandLine.h"

namespace {

// Runs a table of command lines through ParseSetupCommand and checks the result, the error text
// and, for accepted lines, the parsed fields. Each row gets a fresh command and error, so nothing
// carries over between rows.
TEST(SetupCommandLine, TheDialogsLineIsReadAndAnythingElseRefused) {
    const struct {
        const char* what;
        std::u16string line;
        bool ok;
        // Both numbers after /Ret=WM: are hexadecimal: 1a2B;40a gives window 0x1A2B and message
        // 0x40A. Without /Ret both are 0.
        DWORD window;
        UINT message;
        // 1 for On or on, 0 for Off, -1 when an accepted line has no /Agt.
        int agent;
    } cases[] = {
        {"on", u" /Act=Ch /TWP=A:NC /Ret=WM:1a2B;40a  /Agt=On", true, 0x1A2B, 0x40A, 1},
        {"off without a window", u" /Act=Ch /TWP=A:NC /Ret=WM:0;40a  /Agt=Off", true, 0, 0x40A, 0},
        {"no return", u"/Act=Ch /Agt=on", true, 0, 0, 1},
        {"empty", u"", true, 0, 0, -1},
        {"nine digits", u"/Ret=WM:123456789;40a", false, 0, 0, -1},
        {"no message", u"/Ret=WM:12", false, 0, 0, -1},
        {"a message below WM_USER", u"/Ret=WM:12;10", false, 0, 0, -1},
        {"a message above 0xFFFF", u"/Ret=WM:12;10000", false, 0, 0, -1},
        {"not hexadecimal", u"/Ret=WM:12g;40a", false, 0, 0, -1},
        {"another kind of return", u"/Ret=EV:12;40a", false, 0, 0, -1},
        {"an agent neither on nor off", u"/Agt=Maybe", false, 0, 0, -1},
        {"given twice", u"/Agt=On /Agt=Off", false, 0, 0, -1},
        {"an unknown switch", u"/Act=Ch /Now=1", false, 0, 0, -1},
        {"not a switch", u"/Act=Ch stray", false, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        twapiset::SetupCommand command;
        std::string error;
        EXPECT_EQ(twapiset::ParseSetupCommand(c.line, command, error), c.ok);
        // A refusal must give a reason, and an accepted line must leave none.
        EXPECT_EQ(error.empty(), c.ok);
        // The fields are not compared after a refusal, so the 0, 0, -1 in those rows are fillers.
        if (c.ok) {
            EXPECT_EQ(command.window, c.window);
            EXPECT_EQ(command.message, c.message);
            EXPECT_EQ(command.agent, c.agent);
        }
    }
}

} // namespace
