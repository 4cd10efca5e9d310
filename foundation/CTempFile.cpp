/*
 * Writes a block of bytes to a new file in the temp folder, or reads a whole file into global
 * memory. One object holds one path, one handle and one memory block, and a new Write or ReadAll
 * first lets go of the earlier path and handle. Write closes its file before it returns, while a
 * successful ReadAll leaves it open. The buffer from ReadAll stays the object's own and is freed
 * by the next ReadAll or the destructor. The destructor does not delete the file on disk; that
 * takes Remove.
 */
#include "foundation/CTempFile.h"

#include <algorithm>
#include <vector>

#include "foundation/HelperLog.h"
#include "foundation/ProcessHeap.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/heap.h"

CTempFile::~CTempFile() {
    CloseFile();
    FreePath();
    FreeMemory();
}

void CTempFile::FreeMemory() {
    if (m_hMemory != nullptr) {
        GlobalFree(m_hMemory);
        m_hMemory = nullptr;
        m_dwMemorySize = 0;
    }
}

void CTempFile::FreePath() {
    HeapFreeBlock(m_pszPath);
    m_pszPath = nullptr;
    m_dwPathLength = 0;
}

BOOL CTempFile::CloseFile() {
    // Null is the only mark for no file: INVALID_HANDLE_VALUE is never stored in the member.
    if (m_hFile == nullptr) {
        return TRUE;
    }
    const BOOL closed = CloseHandle(m_hFile);
    m_hFile = nullptr;
    return closed;
}

BOOL CTempFile::Write(const void* bytes, DWORD byteCount, LPDWORD written) {
    if (bytes == nullptr || byteCount == 0 || written == nullptr) {
        return FALSE;
    }
    *written = 0;
    CloseFile();
    FreePath();
    const DWORD folderLength = GetTempPathW(0, nullptr);
    if (folderLength == 0) {
        return FALSE;
    }
    std::vector<WCHAR> folder(folderLength + 1);
    const DWORD got = GetTempPathW(folderLength + 1, folder.data());
    // The first call counts the closing NUL, the second does not: for a folder of 5 characters
    // they answer 6 and 5. More than 6 means the folder changed in between and did not fit.
    if (got == 0 || got > folderLength) {
        return FALSE;
    }
    const DWORD size = folderLength + MAX_PATH;
    m_pszPath = static_cast<LPWSTR>(HeapAllocZeroed(size * sizeof(WCHAR)));
    if (m_pszPath == nullptr) {
        return FALSE;
    }
    // With 0 as the number the system picks an unused name and creates the empty file, which
    // CREATE_ALWAYS below then reopens.
    if (GetTempFileNameW(folder.data(), u"IK_", 0, m_pszPath) == 0) {
        FreePath();
        return FALSE;
    }
    m_dwPathLength = static_cast<DWORD>(ikw::WideLength(m_pszPath));
    const HANDLE file = CreateFileW(m_pszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(m_pszPath); // the empty file the name was made with
        return FALSE;
    }
    m_hFile = file;
    BOOL ok = WriteFile(m_hFile, bytes, byteCount, written, nullptr);
    if (ok && *written != byteCount) {
        ok = FALSE;
    }
    // Closed before the delete, because the handle does not share delete access and DeleteFileW
    // would fail while it is open.
    CloseFile();
    if (!ok) {
        DeleteFileW(m_pszPath);
    }
    return ok;
}

// Acts on the file of the last call, so after ReadAll it deletes the file that was read. The path
// is kept, and a second call finds no file and returns FALSE.
BOOL CTempFile::Remove() {
    CloseFile();
    if (m_pszPath == nullptr || GetFileAttributesW(m_pszPath) == INVALID_FILE_ATTRIBUTES) {
        return FALSE;
    }
    return DeleteFileW(m_pszPath);
}

int CTempFile::ReadAll(LPCWSTR path, LPBYTE* buffer, LPDWORD size) {
    if (path == nullptr || buffer == nullptr) {
        return 0;
    }
    *buffer = nullptr;
    if (size != nullptr) {
        *size = 0;
    }
    CloseFile();
    FreePath();
    FreeMemory();
    const std::size_t length = ikw::WideLength(path);
    m_pszPath = static_cast<LPWSTR>(HeapAllocZeroed((length + 1) * sizeof(WCHAR)));
    if (m_pszPath == nullptr) {
        return 0;
    }
    std::copy_n(path, length, m_pszPath);
    m_dwPathLength = static_cast<DWORD>(length);
    const HANDLE file = CreateFileW(m_pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            WriteHelperLogString(u"file not read (not a file or no access)", m_pszPath);
        }
        FreePath();
        return 0;
    }
    const DWORD fileSize = GetFileSize(file, nullptr);
    HGLOBAL memory = nullptr;
    BOOL ok = fileSize != INVALID_FILE_SIZE && fileSize <= kMaxReadBytes;
    if (fileSize != INVALID_FILE_SIZE && fileSize > kMaxReadBytes) {
        WriteHelperLogString(u"file too large to read", m_pszPath);
    }
    if (ok) {
        // GMEM_FIXED makes the handle the pointer itself, so no GlobalLock is needed. The two
        // extra zero bytes end the data as narrow or wide text: 10 bytes take 12, and 10 is
        // reported. An empty file still gets a buffer and counts as read.
        memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, fileSize + 2);
        ok = memory != nullptr;
    }
    DWORD got = 0;
    if (ok && fileSize > 0) {
        ok = ReadFile(file, memory, fileSize, &got, nullptr) && got == fileSize;
    }
    if (!ok) {
        CloseHandle(file);
        if (memory != nullptr) {
            GlobalFree(memory);
        }
        FreePath();
        return 0;
    }
    m_hFile = file;
    m_hMemory = memory;
    m_dwMemorySize = fileSize;
    *buffer = static_cast<LPBYTE>(memory);
    if (size != nullptr) {
        *size = fileSize;
    }
    return 1;
}
