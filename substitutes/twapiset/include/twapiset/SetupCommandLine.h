// The setup program's command line as the monitoring library's wait dialog writes it:
// "/Act=Ch /TWP=A:NC /Ret=WM:<window>;<message> /Agt=On" (or "/Agt=Off"), the numbers in
// hexadecimal. Switches are apart by blanks, in any order; names and values without case.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace twapiset {

// Where the completion message goes and the action asked for.
struct SetupCommand {
    std::u16string action; // "/Act=" value ("Ch" switches the agent)
    std::u16string target; // "/TWP=" value
    bool hasReturn = false;
    DWORD window = 0; // 0: nobody to tell
    UINT message = 0; // WM_USER or above, at most 0xFFFF
    int agent = -1;   // 1 "/Agt=On", 0 "/Agt=Off", -1 not given
};

// FALSE with a reason for a switch it does not know, a value it cannot read (a number that is
// not 1 to 8 hexadecimal digits, a message outside WM_USER to 0xFFFF, an agent other than On and
// Off) or a switch given twice.
bool ParseSetupCommand(std::u16string_view arguments, SetupCommand& command, std::string& error);

} // namespace twapiset
