/*
 * Keeps command records in arrival order: a reader copies the front with Peek, then removes it
 * with Pop, harmless when empty.
 */
#include "engine/CmdRecordList.h"

void CmdRecordList::Push(CmdRecord record) {
    m_records.push_back(std::move(record));
}

BOOL CmdRecordList::Peek(CmdRecord* out) const {
    if (m_records.empty()) {
        return FALSE;
    }
    if (out != nullptr) {
        *out = m_records.front();
    }
    return TRUE;
}

void CmdRecordList::Pop() {
    if (!m_records.empty()) {
        m_records.pop_front();
    }
}

void CmdRecordList::Clear() {
    m_records.clear();
}
