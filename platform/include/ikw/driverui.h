// What the layer's spooler asks of a printer driver's configuration file (the driver's "user
// interface" library that the driver's record names): the dialog in which a person changes a
// document's settings. DocumentPropertiesW shows it when it is asked to prompt.
#pragma once

#include "win/devmode.h"
#include "win/types.h"

namespace ikw::driverui {

// The entry the configuration file exports, by this name.
inline constexpr char kDocumentDialogEntry[] = "DrvDocumentPropertiesDialog";

// Shows the dialog for the printer, owned by `owner` (may be NULL), with the settings of the
// device mode (its full size, private bytes included), and changes them in place only when the
// person confirms: IDOK, IDCANCEL, or -1 when the dialog cannot be shown.
using DocumentDialog = LONG (*)(HWND owner, LPCWSTR printerName, DEVMODEW* devMode);

} // namespace ikw::driverui
