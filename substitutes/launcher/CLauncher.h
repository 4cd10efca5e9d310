// The launcher program of the maker (IKWRUN01.EXE), which the tray program's menu and the status
// window export's first use start with an option file after "/FU": it reads the file with the
// system's own option reader, loads the monitoring library the printer's profile names and calls
// the export the options ask for ("/TD": the entry icon question; "/E": the preferences; neither:
// the status window). Each run leaves one record in C:\ikw-launcher.log.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/CCmdLineInfo.h"
#include "win/types.h"

class CLauncher {
public:
    // Exit codes.
    static constexpr int kDone = 0;       // the export ran and answered success
    static constexpr int kRefused = 1;    // the export refused (its answer is in the record)
    static constexpr int kBadOptions = 2; // the option file or the printer's files were unusable

    CLauncher();
    ~CLauncher();
    CLauncher(const CLauncher&) = delete;
    CLauncher& operator=(const CLauncher&) = delete;

    // Runs the arguments' request to its end (the status window's, until it closes).
    int Run(LPCWSTR arguments);
    // What went wrong, naming the option file and the switch or profile key at fault.
    const std::u16string& GetError() const { return m_strError; }

private:
    int ReadOptions(LPCWSTR arguments);
    int CallExport();
    // Notes the error ("subject: field: message"), writes it to the standard error stream and
    // answers `code`.
    int Fail(const std::u16string& subject, const std::u16string& field, const std::u16string& message,
             int code = kBadOptions);
    void WriteRecord(int code) const;

    CCmdLineInfo m_Options;
    std::u16string m_strCommandText;
    std::u16string m_strOptionText;
    std::u16string m_strError;
    HMODULE m_hMonitor{nullptr};
    nlohmann::json m_Record;
};
