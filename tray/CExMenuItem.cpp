/*
 * Sets up a menu record with zero command, null picture and empty text.
 */
#include "tray/CExMenuItem.h"

CExMenuItem::CExMenuItem() : m_nID(0), m_hBitmap(nullptr), m_szText{} {}

CExMenuItem::~CExMenuItem() = default;
