// The job side of a print path, as the demo plays it beside the monitoring caller: while the
// printer's status names a job, the job is followed the way a printing program's side follows
// it. Its document is queued in the spooler and made known to the driver's progress agent, the
// mapping "IKWPRN_" + printer tells the status window that a job is followed (the window then
// takes the statuses the caller stores), and the status window is opened for the job in a
// process of its own through the window export. Each layout the window settles in is kept as a
// picture, and so is the launcher's start-up question, which the window's first use puts up;
// when the printer no longer names the job, the document leaves the spooler.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win/windows.h"

class CJobSide {
public:
    // `pictures` is a host folder; the window's captures are written below it.
    CJobSide(std::u16string printer, std::u16string model, std::string pictures);
    ~CJobSide();
    CJobSide(const CJobSide&) = delete;
    CJobSide& operator=(const CJobSide&) = delete;

    // After each poll: the job the printer's reply names (0 for none), its name, the status, the
    // status's message (the title the window shows for it) and whether it pops the window up.
    void Update(DWORD printerJob, const std::u16string& document, int statusNo, const std::u16string& message,
                bool popup);
    // Looks at the window: the first picture the layer wrote of it once it had drawn the polled
    // status (its title in the picture's texts) is kept, once per status and layout.
    void Watch();
    // Waits a while for the picture of the last status, then ends the window when it is still
    // open (a status that asks the person to act keeps it).
    void Finish();

private:
    void Follow(const std::u16string& document);
    void EndJob();
    HWND FindWindowOfProcess() const;
    HWND FindQuestion(pid_t& process) const;
    void WatchQuestion();
    // Whether a picture's texts (its caption first, then its controls' texts) show what is waited for.
    using Shows = std::function<bool(const std::vector<std::string>& lines)>;
    // Copies the window's last capture to `name` when the layer had drawn it settled and its
    // texts then show what is waited for; the picture's caption in *caption.
    bool CopyCapture(HWND window, const Shows& shows, const char* name, std::string* caption) const;
    // FALSE while the layer has written no capture of the window showing the polled status yet.
    bool TakePicture(HWND window);
    // Counts the stored statuses the window took.
    void NoteTaken();
    // Whether the layer's last picture of the window shows a status the caller stored.
    bool DrawnSinceTaken(HWND window);
    bool WindowEnded();

    std::u16string m_strPrinter;
    std::u16string m_strModel;
    std::string m_strPictures;
    std::string m_strCaptures;
    DWORD m_dwPrinterJob{0};
    DWORD m_dwSpoolerJob{0};
    HANDLE m_hMapping{nullptr};
    pid_t m_window{-1};
    int m_nStatusNo{0};        // the status of the last poll
    std::string m_strTitle;    // its message, as the window's title shows it
    bool m_bPopup{false};      // whether it pops the window up
    std::string m_strDocument; // the followed job's document, as the window shows it
    std::string m_strPictured; // the status and layout of the last picture
    int m_nPictures{0};
    pid_t m_question{-1};                        // the process of the question pictured
    bool m_bStoredNotTaken{false};               // the last poll's status is stored and not yet taken
    int m_nTaken{0};                             // the stored statuses the window took
    std::filesystem::file_time_type m_takenAt{}; // when the second one was seen taken
};
