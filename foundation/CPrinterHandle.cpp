/*
 * Wraps one spooler handle: the constructor tries to open the printer and the destructor closes
 * what was opened. A null or empty name or a failed open leaves the handle null, which the other
 * methods test.
 */
#include "foundation/CPrinterHandle.h"

#include "foundation/DriverPaths.h"

CPrinterHandle::CPrinterHandle(LPCWSTR printerName) {
    HANDLE handle = nullptr;
    if (printerName != nullptr && printerName[0] != 0 && OpenPrinterForUse(printerName, &handle, nullptr)) {
        m_hPrinter = handle;
    }
}

CPrinterHandle::~CPrinterHandle() {
    if (m_hPrinter != nullptr) {
        ClosePrinter(m_hPrinter);
    }
}

const DRIVER_INFO_3W* CPrinterHandle::GetDriverInfo3(std::vector<BYTE>& buffer) const {
    if (m_hPrinter == nullptr) {
        return nullptr;
    }
    DWORD needed = 0;
    // This call passes no buffer and is made only to learn `needed`, so its result is ignored.
    GetPrinterDriverW(m_hPrinter, nullptr, 3, nullptr, 0, &needed);
    if (needed < sizeof(DRIVER_INFO_3W)) {
        return nullptr;
    }
    buffer.assign(needed, 0);
    if (!GetPrinterDriverW(m_hPrinter, nullptr, 3, buffer.data(), needed, &needed)) {
        return nullptr;
    }
    // The strings the structure points to lie in `buffer` too, so the result is valid only while
    // the caller keeps that vector unchanged.
    return reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
}
