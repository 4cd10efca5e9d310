// One extra item of the tray menu that the printer driver declares: its command, its picture
// and its text. The tray window deletes the pictures; the record only holds them.
#pragma once

#include "win/types.h"

class CExMenuItem {
public:
    CExMenuItem();
    virtual ~CExMenuItem();

    int m_nID;
    HBITMAP m_hBitmap;
    WCHAR m_szText[MAX_PATH];
};
