// A list of 32-bit pairs kept in the order they were added: the progress meter's jobs and the
// status window's tips.
#pragma once

#include "win/types.h"

class CPairList {
public:
    CPairList() = default;
    virtual ~CPairList();
    CPairList(const CPairList&) = delete;
    CPairList& operator=(const CPairList&) = delete;

    // The count before the append; a pair that cannot be allocated is not added.
    int Add(DWORD first, DWORD second);
    // FALSE (nothing copied) when index is not below the count.
    BOOL GetAt(int index, DWORD* first, DWORD* second) const;
    // Up to n pairs from index on; nothing when index is not below the count.
    void RemoveAt(int index, int n = 1);
    void RemoveAll();
    int GetCount() const { return m_nCount; }

private:
    struct Node {
        Node* next;
        DWORD first;
        DWORD second;
    };
    int m_nCount{0};
    Node* m_pHead{nullptr};
    Node* m_pTail{nullptr};
};
