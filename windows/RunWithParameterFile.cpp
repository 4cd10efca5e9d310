/*
 * Hands a program its switches by way of a temporary file whose path goes on the command line, and
 * deletes that file when the start fails.
 */
#include "windows/RunWithParameterFile.h"

#include "foundation/CTempFile.h"
#include "foundation/CTraceLog.h"
#include "foundation/RunProgram.h"

BOOL RunWithParameterFile(const std::u16string& program, const std::u16string& text, CTraceLog& trace) {
    CTempFile file;
    DWORD written = 0;
    // The added one counts the terminating zero: "ab" is written as 6 bytes.
    if (!file.Write(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), &written)) {
        trace.Print(u"parameter file not written\n");
        return FALSE;
    }
    file.CloseFile();
    const std::u16string commandLine = u"\"" + program + u"\" /FU \"" + file.GetPath() + u"\"";
    trace.Print(u"CmdLine = %s\n", commandLine.c_str());
    if (!RunProgram(commandLine.c_str())) {
        file.Remove();
        return FALSE;
    }
    return TRUE;
}
