/*
 * A singly linked list with a tail pointer: appending needs no walk, reading and removing by index
 * walk from the head, and head and tail are both null exactly when the count is 0.
 */
#include "engine/CPairList.h"

#include <new>

CPairList::~CPairList() {
    RemoveAll();
}

int CPairList::Add(DWORD first, DWORD second) {
    const int before = m_nCount;
    Node* node = new (std::nothrow) Node{nullptr, first, second};
    if (node == nullptr) {
        return before;
    }
    if (m_pTail != nullptr) {
        m_pTail->next = node;
    } else {
        m_pHead = node;
    }
    m_pTail = node;
    ++m_nCount;
    return before;
}

BOOL CPairList::GetAt(int index, DWORD* first, DWORD* second) const {
    if (index < 0 || index >= m_nCount) {
        return FALSE;
    }
    const Node* node = m_pHead;
    for (int i = 0; i < index; ++i) {
        node = node->next;
    }
    if (first != nullptr) {
        *first = node->first;
    }
    if (second != nullptr) {
        *second = node->second;
    }
    return TRUE;
}

void CPairList::RemoveAt(int index, int n) {
    if (index < 0 || index >= m_nCount || n <= 0) {
        return;
    }
    // After the walk this is the last node kept in front of the gap, or null when the removal
    // starts at the head.
    Node* before = nullptr;
    Node* node = m_pHead;
    for (int i = 0; i < index; ++i) {
        before = node;
        node = node->next;
    }
    for (int i = 0; i < n && node != nullptr; ++i) {
        Node* next = node->next;
        delete node;
        node = next;
        --m_nCount;
    }
    if (before != nullptr) {
        before->next = node;
    } else {
        m_pHead = node;
    }
    // The removal reached the end, so the tail moves back to the last kept node. With three pairs,
    // RemoveAt(1, 5) deletes two and head and tail meet on the first.
    if (node == nullptr) {
        m_pTail = before;
    }
}

void CPairList::RemoveAll() {
    while (m_pHead != nullptr) {
        Node* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
    m_pTail = nullptr;
    m_nCount = 0;
}
