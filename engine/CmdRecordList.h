// A first-in first-out list of command records, each owned by the list.
#pragma once

#include <list>

#include "engine/CmdRecord.h"

class CmdRecordList {
public:
    void Push(CmdRecord record);
    // A copy of the oldest record; FALSE when the list is empty.
    BOOL Peek(CmdRecord* out) const;
    void Pop();
    void Clear();
    int GetCount() const { return static_cast<int>(m_records.size()); }

private:
    std::list<CmdRecord> m_records;
};
