// The setup program's command line comes from whoever starts it: any text is read into a
// command whose return message lies in the user range and whose numbers fit 32 bits, or refused
// with a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "twapiset/SetupCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    twapiset::SetupCommand command;
    std::string error;
    if (!twapiset::ParseSetupCommand(text, command, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(command.agent >= -1 && command.agent <= 1);
    if (command.hasReturn) {
        FUZZ_CHECK(command.message >= 0x400 && command.message <= 0xFFFF);
    } else {
        FUZZ_CHECK(command.window == 0 && command.message == 0);
    }
    FUZZ_CHECK(command.action.size() <= text.size() && command.target.size() <= text.size());
    return 0;
}
