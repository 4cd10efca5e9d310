// The raw text of a command line, base of the option set (the tray program keeps the command
// line it was started with here).
#pragma once

#include <string>

#include "win/types.h"

class CCmdLineBase {
public:
    CCmdLineBase() = default;
    explicit CCmdLineBase(LPCWSTR commandLine);
    virtual ~CCmdLineBase();

    const std::u16string& GetCommandText() const { return m_strCommandLine; }
    void SetCommandText(LPCWSTR commandLine);

protected:
    std::u16string m_strCommandLine;
};
