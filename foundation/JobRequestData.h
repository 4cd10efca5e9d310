// The block of job data that a printing program hands the monitoring library: a header, a table
// of entries, a flag area of request codes and the entries' data, all little-endian.
#pragma once

#include <cstddef>

#include "win/types.h"

struct JobRequestData {
    DWORD dwTotalSize;   // header, entry table, flag area and entry data
    DWORD dwTableOffset; // from the start of the block
    DWORD dwTableSize;   // 16 bytes per entry
    DWORD dwReserved;    // copied, not used
    DWORD dwEntryCount;
    DWORD dwFlagSize; // the flag area follows the entry table
};

struct JobRequestEntry {
    DWORD dwDataOffset; // from the start of the block; 0 = no data
    DWORD dwDataSize;
    DWORD dwType;
    DWORD dwReserved;
};

// Entry types; the data of both is a decimal number as UTF-16 text, not necessarily terminated.
constexpr DWORD JOBREQ_ENTRY_JOBID = 10;
constexpr DWORD JOBREQ_ENTRY_OPTION = 11;
// Request codes of the flag area.
constexpr BYTE JOBREQ_FLAG_PORTFILE = 7;
constexpr BYTE JOBREQ_FLAG_NOACTION = 8;

static_assert(sizeof(JobRequestData) == 24);
static_assert(offsetof(JobRequestData, dwTableOffset) == 4);
static_assert(offsetof(JobRequestData, dwTableSize) == 8);
static_assert(offsetof(JobRequestData, dwReserved) == 12);
static_assert(offsetof(JobRequestData, dwEntryCount) == 16);
static_assert(offsetof(JobRequestData, dwFlagSize) == 20);
static_assert(sizeof(JobRequestEntry) == 16);
static_assert(offsetof(JobRequestEntry, dwDataSize) == 4);
static_assert(offsetof(JobRequestEntry, dwType) == 8);
static_assert(offsetof(JobRequestEntry, dwReserved) == 12);
