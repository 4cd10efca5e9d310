#include "progressservice/PrinterWatch.h"

#include "ikw/clock.h"
#include "printerwire/LocalStatus.h"
#include "printerwire/Target.h"

namespace progresssvc {
namespace {

// The printer's state code while an error stops it.
constexpr int kErrorState = 0;

bool AskStopped(const std::u16string& printer, const std::u16string& port) {
    printerwire::Target target;
    if (!printerwire::LookUpTarget(true, printer, target) &&
        !printerwire::LookUpTarget(false, port, target)) {
        return false;
    }
    std::string reply;
    // Only a local printer's socket is asked; a network printer's job prints on.
    return target.kind == printerwire::Target::Kind::Unix &&
           printerwire::AskLocalStatus(target.path, reply) && printerwire::ReplyState(reply) == kErrorState;
}

} // namespace

bool PrinterWatch::Stopped(const std::u16string& printer, const std::u16string& port) {
    const ULONGLONG now = ikw::VirtualMilliseconds();
    if (!m_bAsked || now - m_lastAsk >= kAskEveryMs) {
        m_bAsked = true;
        m_lastAsk = now;
        m_bStopped = AskStopped(printer, port);
    }
    return m_bStopped;
}

} // namespace progresssvc
