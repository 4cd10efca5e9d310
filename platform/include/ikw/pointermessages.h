// Window messages whose parameters are addresses. Sent or posted from another process of the
// root, such a message would make the receiving procedure follow an address of the sender's
// memory, so the layer refuses it at the door (a send answers 0, a post fails) and writes a trace
// line. The layer knows the system messages and the messages of the classes it registers; the
// owner of a class registered outside it declares the class's own messages here.
#pragma once

#include <initializer_list>
#include <string_view>

#include "win/types.h"

namespace ikw {

// Which parameters of a message are addresses the receiving procedure follows. A null address is
// no address: the procedure takes it from any process as it takes it from its own.
enum class PointerParameters : unsigned { WParam = 1, LParam = 2, Both = 3 };

// The messages first to last (both included).
struct PointerMessageRange {
    UINT first;
    UINT last;
    PointerParameters pointers;
};

// Declares, for the windows of a class this process registers, which of the class's own messages
// carry addresses. Only messages from WM_USER on are a class's own (the layer knows those below);
// false, and nothing declared, for a range below WM_USER or an empty class name. Class names
// compare without case; a declaration stays for the life of the process.
IKW_API bool DeclarePointerMessages(std::u16string_view className,
                                    std::initializer_list<PointerMessageRange> ranges);

} // namespace ikw
