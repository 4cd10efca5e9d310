/*
 * Keeps its own copy of a command line's text, so the caller's buffer may go.
 */
#include "foundation/CCmdLineBase.h"

#include "ikw/text.h"

CCmdLineBase::CCmdLineBase(LPCWSTR commandLine) : m_strCommandLine(ikw::WideView(commandLine)) {}

CCmdLineBase::~CCmdLineBase() = default;

void CCmdLineBase::SetCommandText(LPCWSTR commandLine) {
    m_strCommandLine.assign(ikw::WideView(commandLine));
}
