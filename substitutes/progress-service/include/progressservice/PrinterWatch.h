// Whether the printer that prints the agent's jobs stands still on an error (its error state:
// paper out, a jam, an open cover), as the simulated printer the machine hive names for the
// printer or its port answers on its local socket. The printer is asked at most once in
// kAskEveryMs of the layer's clock; between two questions the last answer stands.
#pragma once

#include <string>

#include "win/types.h"

namespace progresssvc {

class PrinterWatch {
public:
    static constexpr ULONGLONG kAskEveryMs = 1000;

    // A printer that cannot be asked, or whose answer gives no state, prints on.
    bool Stopped(const std::u16string& printer, const std::u16string& port);

private:
    ULONGLONG m_lastAsk{0};
    bool m_bAsked{false};
    bool m_bStopped{false};
};

} // namespace progresssvc
