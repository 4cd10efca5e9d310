/*
 * Copies a job request block into its own heap memory after checking the header, then answers for
 * entries and flags from that copy. Load comes first and stores the checked sizes and offsets
 * beside the copy. The entry methods fetch a table record through ReadEntry; those that touch its
 * data then check the record's own offset, which Load does not look at. The flag area is taken to
 * start where the entry table ends.
 */
#include "foundation/CDataBlockReader.h"

#include <cstring>

#include "foundation/CTraceLog.h"
#include "win/heap.h"

namespace {

void TraceRefusal(LPCWSTR reason, DWORD total, SIZE_T available) {
    CTraceLog log(u"CDataBlockReader::Load");
    log.Print(u"JobRequestData refused: %s (total size %u, available %I64u)\n", reason, total,
              static_cast<unsigned long long>(available));
}

} // namespace

CDataBlockReader::~CDataBlockReader() {
    Reset();
}

void CDataBlockReader::Reset() {
    if (m_pBlock != nullptr) {
        HeapFree(GetProcessHeap(), 0, m_pBlock);
        m_pBlock = nullptr;
    }
    m_dwTotalSize = m_dwTableOffset = m_dwTableSize = m_dwReserved = m_dwFlagSize = m_dwEntryCount = 0;
}

BOOL CDataBlockReader::Load(const void* block, SIZE_T available) {
    // Done before any check, so a refused block leaves the reader empty instead of still holding
    // the previous one.
    Reset();
    if (block == nullptr || available < sizeof(JobRequestData)) {
        TraceRefusal(u"no header", 0, block == nullptr ? 0 : available);
        return FALSE;
    }
    JobRequestData header;
    // The checks and the stored members all use this one local header, and memcpy lets the block
    // start at any alignment.
    std::memcpy(&header, block, sizeof header);
    // Every sum is taken in 64 bits so that no field can wrap another past a check.
    const std::uint64_t total = header.dwTotalSize;
    // A table offset of 0xFFFFFFF0 with a table size of 0x20 gives 0x100000010 and is refused; in
    // 32 bits the sum would be 0x10 and could pass.
    const std::uint64_t tableEnd = std::uint64_t{header.dwTableOffset} + header.dwTableSize;
    LPCWSTR reason = nullptr;
    if (total == 0) {
        reason = u"total size is 0";
    } else if (total < sizeof(JobRequestData)) {
        reason = u"total size below the header";
    } else if (total > available) {
        // Not reached with kSizeUnknown, since no 32-bit total exceeds SIZE_MAX; the block's own
        // total then sets the copy size.
        reason = u"total size above the bytes given";
    } else if (tableEnd > total) {
        reason = u"entry table outside the block";
    } else if (tableEnd + header.dwFlagSize > total) {
        reason = u"flag area outside the block";
    } else if (std::uint64_t{header.dwTableSize} <
               std::uint64_t{header.dwEntryCount} * sizeof(JobRequestEntry)) {
        reason = u"entry table too small for the entry count";
    }
    if (reason != nullptr) {
        TraceRefusal(reason, header.dwTotalSize, available);
        return FALSE;
    }
    auto* copy = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, header.dwTotalSize));
    if (copy == nullptr) {
        TraceRefusal(u"no memory for the copy", header.dwTotalSize, available);
        return FALSE;
    }
    std::memcpy(copy, block, header.dwTotalSize);
    m_pBlock = copy;
    m_dwTotalSize = header.dwTotalSize;
    m_dwTableOffset = header.dwTableOffset;
    m_dwTableSize = header.dwTableSize;
    m_dwReserved = header.dwReserved;
    m_dwFlagSize = header.dwFlagSize;
    m_dwEntryCount = header.dwEntryCount;
    return TRUE;
}

int CDataBlockReader::ReadEntry(DWORD index, JobRequestEntry* entry) const {
    if (m_pBlock == nullptr || index >= m_dwEntryCount) {
        return -1;
    }
    const std::uint64_t start = std::uint64_t{index} * sizeof(JobRequestEntry);
    // Load refuses a table smaller than the entry count needs, so an index below the count passes
    // here too.
    if (start + sizeof(JobRequestEntry) > m_dwTableSize) {
        return 0;
    }
    std::memcpy(entry, m_pBlock + m_dwTableOffset + start, sizeof *entry);
    return 1;
}

int CDataBlockReader::GetEntryInfo(DWORD index, DWORD* size, DWORD* type) const {
    JobRequestEntry entry;
    const int found = ReadEntry(index, &entry);
    if (found != 1) {
        return found;
    }
    if (size != nullptr) {
        *size = entry.dwDataSize;
    }
    if (type != nullptr) {
        *type = entry.dwType;
    }
    return 1;
}

int CDataBlockReader::GetEntryData(DWORD index, void* out, DWORD length) const {
    JobRequestEntry entry;
    const int found = ReadEntry(index, &entry);
    if (found != 1) {
        return found;
    }
    // An offset of 0 marks an entry without data. The limit is the end of the block, not the
    // entry's declared size: in a block of 100 bytes, offset 90 allows a length of 10 and refuses
    // 11.
    if (entry.dwDataOffset == 0 || std::uint64_t{entry.dwDataOffset} + length > m_dwTotalSize) {
        return 0;
    }
    if (length != 0) {
        if (out == nullptr) {
            return 0;
        }
        std::memcpy(out, m_pBlock + entry.dwDataOffset, length);
    }
    return 1;
}

BOOL CDataBlockReader::GetTrailingData(void* out, DWORD length) const {
    if (m_pBlock == nullptr || length < m_dwFlagSize) {
        return FALSE;
    }
    if (m_dwFlagSize != 0) {
        if (out == nullptr) {
            return FALSE;
        }
        // Exactly the flag area's size is copied; if length is larger, the rest of out stays as it
        // was.
        std::memcpy(out, m_pBlock + m_dwTableOffset + m_dwTableSize, m_dwFlagSize);
    }
    return TRUE;
}

BOOL CDataBlockReader::HasFlag(BYTE code) const {
    if (m_pBlock == nullptr) {
        return FALSE;
    }
    // Load checked that table end plus flag size lies within the total, so the scan stays inside
    // the copy; an empty flag area gives FALSE.
    const BYTE* flags = m_pBlock + m_dwTableOffset + m_dwTableSize;
    return std::memchr(flags, code, m_dwFlagSize) != nullptr ? TRUE : FALSE;
}

// Reads UTF-16 decimal text up to the first character that is not a digit: " +42x" gives 42, while
// "-5" has no digit at the start and gives FALSE. On FALSE, *value is left unchanged.
BOOL CDataBlockReader::GetEntryNumber(DWORD index, DWORD* value) const {
    JobRequestEntry entry;
    if (value == nullptr || ReadEntry(index, &entry) != 1 || entry.dwDataOffset == 0 ||
        std::uint64_t{entry.dwDataOffset} + entry.dwDataSize > m_dwTotalSize) {
        return FALSE;
    }
    // Checked before allocating: a declared size is only as large as the block itself.
    const DWORD size = entry.dwDataSize;
    // The text need not be terminated inside the entry: it is copied into a zeroed buffer two
    // bytes longer than the entry and read no further than the entry's own characters.
    const SIZE_T bufferSize = SIZE_T{size} + 2;
    auto* text = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bufferSize));
    if (text == nullptr) {
        return FALSE;
    }
    BOOL ok = FALSE;
    if (GetEntryData(index, text, size) == 1) {
        // An odd size loses its last byte: 7 bytes give 3 characters.
        const SIZE_T count = size / sizeof(WCHAR);
        auto charAt = [text](SIZE_T i) { return static_cast<WCHAR>(text[2 * i] | (text[2 * i + 1] << 8)); };
        SIZE_T i = 0;
        while (i < count && (charAt(i) == u' ' || (charAt(i) >= u'\t' && charAt(i) <= u'\r'))) {
            ++i;
        }
        if (i < count && charAt(i) == u'+') {
            ++i;
        }
        std::uint64_t number = 0;
        SIZE_T digits = 0;
        bool overflow = false;
        for (; i < count && charAt(i) >= u'0' && charAt(i) <= u'9'; ++i, ++digits) {
            number = number * 10 + static_cast<unsigned>(charAt(i) - u'0');
            // Tested after each digit, so number is at most 4294967295 before the next
            // multiplication and cannot wrap 64 bits. 4294967296 sets overflow on its tenth digit.
            if (number > 0xFFFFFFFFu) {
                overflow = true;
                break;
            }
        }
        if (digits != 0 && !overflow) {
            *value = static_cast<DWORD>(number);
            ok = TRUE;
        }
    }
    HeapFree(GetProcessHeap(), 0, text);
    return ok;
}
