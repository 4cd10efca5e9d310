/*
 * Fills the record of one monitored printer with its own copies of the caller's names; a null name
 * becomes an empty string, since a std::u16string must not be built from null.
 */
#include "api/MonitorBuffer.h"

namespace {

std::u16string Text(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

MonitorBuffer::MonitorBuffer(HWND hWnd, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                             LPCWSTR modelId, LPCWSTR datFileName, LPCWSTR resourceName)
    : hMonWnd(hWnd), m_strPrinterName(Text(printerName)), m_strDriverName(Text(driverName)),
      m_strPortName(Text(portName)), m_strModelID(Text(modelId)), m_strDatFileName(Text(datFileName)),
      m_strResourceName(Text(resourceName)) {}
