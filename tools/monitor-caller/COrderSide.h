// The driver's ordering program, as the demo plays it: it asks the monitoring library for the
// printer's ink order dialog through the export PrOrdivaPopUp ("MENU", so that the dialog reads the
// printer's levels itself), keeps a picture of the dialog once the layer has drawn it settled, and
// closes it the way a user does.
#pragma once

#include <atomic>
#include <string>

#include "api/IkwMon01.h"
#include "win/windows.h"

class COrderSide {
public:
    // `picture` is the host file the dialog's picture is written to; the layer's captures are
    // written into a folder beside it.
    explicit COrderSide(std::string picture);

    // Runs the export on this thread as the program the driver names ("DepExe") and returns once
    // the dialog has closed: TRUE when it showed and was pictured.
    bool Run(PFN_PrOrdivaPopUp popUp, const std::u16string& printer, const std::u16string& driver,
             const std::u16string& port, const std::u16string& model);

private:
    // On a thread of its own while the export runs: waits for the dialog's settled picture (a
    // last-resort deadline of minutes aside, however long it takes to come).
    void Watch();
    bool TakePicture(HWND dialog) const;

    std::string m_strPicture;
    std::string m_strCaptures;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bPictured{false};
};
