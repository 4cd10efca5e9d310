// The printer driver's URL module: web addresses of a category for a model. The entries record
// their calls (see GoNorvaControl.h) and show nothing.
#pragma once

#include "win/types.h"

extern "C" {

// The address length in characters (the control key's "Length" when set), with the address in a
// zeroed global memory block at *url (NULL when there is none). `additional` may be NULL.
IKW_API int GN_GetURLW(int category, LPCWSTR modelName, LPCWSTR additional, LPWSTR* url);
// Frees an address that GN_GetURLW gave.
IKW_API void GN_freeW(LPWSTR url);

} // extern "C"
