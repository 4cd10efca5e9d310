#include "foundation/CStatusTargetKey.h"

#include <string>

#include "foundation/SharedStatusValues.h"

CStatusTargetKey::CStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, BOOL create) {
    std::u16string path;
    m_bFound = FindStatusTargetKey(printerName, portName, path);
    if (!m_bFound) {
        return;
    }
    if (create) {
        m_key.Create(HKEY_CURRENT_USER, path.c_str(), nullptr, KEY_ALL_ACCESS);
    } else {
        m_key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ);
    }
}
