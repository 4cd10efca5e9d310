// A wide string copied to the process heap, freed when the holder goes.
#pragma once

#include "win/types.h"

class CHeapStr {
public:
    CHeapStr() = default;
    // NULL (nothing held) for a NULL or empty text.
    explicit CHeapStr(LPCWSTR text);
    virtual ~CHeapStr();
    CHeapStr(const CHeapStr&) = delete;
    CHeapStr& operator=(const CHeapStr&) = delete;

    // Replaces the copy; FALSE when a non-empty text could not be copied.
    BOOL Assign(LPCWSTR text);
    void Free();
    LPWSTR Get() const { return m_pszText; }
    BOOL IsEmpty() const { return m_pszText == nullptr ? TRUE : FALSE; }

private:
    LPWSTR m_pszText{nullptr};
};
