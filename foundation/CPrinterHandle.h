// A printer opened for use only, closed when the object goes.
#pragma once

#include <vector>

#include "win/spooler.h"
#include "win/types.h"

class CPrinterHandle {
public:
    explicit CPrinterHandle(LPCWSTR printerName);
    virtual ~CPrinterHandle();
    CPrinterHandle(const CPrinterHandle&) = delete;
    CPrinterHandle& operator=(const CPrinterHandle&) = delete;

    BOOL IsOpen() const { return m_hPrinter != nullptr ? TRUE : FALSE; }
    HANDLE Get() const { return m_hPrinter; }
    // The printer's driver information at level 3 (size, then data), held in `buffer`; null
    // when the printer is not open or the spooler does not answer.
    const DRIVER_INFO_3W* GetDriverInfo3(std::vector<BYTE>& buffer) const;

private:
    HANDLE m_hPrinter{nullptr};
};
