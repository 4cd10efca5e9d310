/*
 * Owns one heap copy of a string; Assign frees the old copy first, so its argument must not point
 * into it.
 */
#include "foundation/CHeapStr.h"

#include "foundation/ProcessHeap.h"

CHeapStr::CHeapStr(LPCWSTR text) : m_pszText(HeapStrDupW(text)) {}

CHeapStr::~CHeapStr() {
    Free();
}

BOOL CHeapStr::Assign(LPCWSTR text) {
    Free();
    m_pszText = HeapStrDupW(text);
    return m_pszText != nullptr || text == nullptr || text[0] == 0 ? TRUE : FALSE;
}

void CHeapStr::Free() {
    HeapFreeBlock(m_pszText);
    m_pszText = nullptr;
}
