// The genuine-cartridge check as the exports run it: the printer's driver, model and libraries
// are set up in the monitoring context around one run of the hidden check dialog, whose verdict
// goes to the caller's result pair and detail record. The context's modules are given back and
// registry redirection is switched off on every path. Checks asked from several threads of the
// caller run one after the other.
#pragma once

#include "windows/GenuineCheckDetail.h"

class CCheckGenuineCartridge {
public:
    // Error words beside the check dialog's own.
    static constexpr int kNoRedirect = -1;
    static constexpr int kNoPrinterName = -50;
    static constexpr int kNoDetailSize = -51;
    static constexpr int kUnknownPrinter = -52;
    static constexpr int kNoDriverAndPort = -53;
    static constexpr int kNoLibraries = -55;
    static constexpr int kBufferSize = -62; // VORN_ERR_BUFFSIZE

    // 0 with the result pair {any cartridge flagged, 1 continue or 2 cancel} and the detail record
    // filled, or an error word with nothing written (but the needed size for -62).
    int ProcMain(LPCWSTR printerName, int* result, GenuineCheckDetail* detail, unsigned* detailSize,
                 int windowMode);

private:
    // From step 4 on, with registry redirection on.
    int CheckWithRedirect(LPCWSTR printerName, int* result, GenuineCheckDetail* detail, unsigned* detailSize,
                          int windowMode);
};
