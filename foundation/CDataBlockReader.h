// A private, checked copy of a job request block (JobRequestData) that hands out its entries and
// its flag area. The block comes from another program, so nothing in it is trusted.
#pragma once

#include <cstdint>

#include "foundation/JobRequestData.h"
#include "win/types.h"

class CDataBlockReader {
public:
    // For a caller that is given no byte count: the block's own total size is used, still
    // with every header check.
    static constexpr SIZE_T kSizeUnknown = SIZE_MAX;

    CDataBlockReader() = default;
    ~CDataBlockReader();
    CDataBlockReader(const CDataBlockReader&) = delete;
    CDataBlockReader& operator=(const CDataBlockReader&) = delete;

    // FALSE (and empty) for a null block, a header that does not fit the available bytes, a
    // total size of 0, below the header or above the available bytes, an entry table or flag
    // area outside the total size, a table too small for the entry count, or no memory.
    BOOL Load(const void* block, SIZE_T available);
    // 1 with the entry's size and type; -1 when index is not below the entry count; 0 when the
    // entry lies outside the table.
    int GetEntryInfo(DWORD index, DWORD* size, DWORD* type) const;
    // 1 after copying length bytes of the entry's data; -1 as above; 0 when the entry has no
    // data or its data (offset plus length) lies outside the block.
    int GetEntryData(DWORD index, void* out, DWORD length) const;
    // FALSE when length is smaller than the flag area; else the whole flag area is copied.
    BOOL GetTrailingData(void* out, DWORD length) const;

    // The entry's text as a decimal number: TRUE only for digits (after blanks and an optional
    // '+') whose value fits 32 bits. The text is read within the entry's size only.
    BOOL GetEntryNumber(DWORD index, DWORD* value) const;
    // Whether any byte of the flag area equals code.
    BOOL HasFlag(BYTE code) const;

    DWORD GetEntryCount() const { return m_dwEntryCount; }
    DWORD GetFlagSize() const { return m_dwFlagSize; }
    BOOL IsLoaded() const { return m_pBlock != nullptr ? TRUE : FALSE; }

private:
    void Reset();
    // -1, 0 or 1 as GetEntryInfo; the entry is copied out (the table need not be aligned).
    int ReadEntry(DWORD index, JobRequestEntry* entry) const;

    DWORD m_dwTotalSize{0};
    DWORD m_dwTableOffset{0};
    DWORD m_dwTableSize{0};
    DWORD m_dwReserved{0};
    DWORD m_dwFlagSize{0};
    DWORD m_dwEntryCount{0};
    BYTE* m_pBlock{nullptr};
};
