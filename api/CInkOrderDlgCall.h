// Runs the ink order dialog of a language library for an outside ordering program's record.
#pragma once

#include "win/types.h"
#include "windows/InkOrderExpInfo.h"

class CInkOrderDlgCall {
public:
    CInkOrderDlgCall() = default;
    virtual ~CInkOrderDlgCall() = default;

    // The dialog's result, 2 when the library does not load. The context's modules are what
    // they were before when it returns, and the library is freed.
    int DoModal(LPCWSTR resourcePath, const InkOrderExpInfo* info);
};
