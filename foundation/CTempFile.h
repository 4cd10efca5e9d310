// A temporary file written once and handed to a started program, which reads it (and deletes
// it, unless told to keep it). The object forgets the file when it goes; only Remove deletes it.
#pragma once

#include "win/types.h"

class CTempFile {
public:
    CTempFile() = default;
    // Closes the handle and frees the path and the memory block; the file stays.
    virtual ~CTempFile();
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // A new file with the prefix "IK_" in the temporary folder holding the bytes; a file whose
    // bytes could not all be written is deleted again.
    BOOL Write(const void* bytes, DWORD byteCount, LPDWORD written);
    // Closes the file and deletes it when it exists.
    BOOL Remove();
    BOOL CloseFile();
    // Reads a whole file into a zero-filled block two bytes longer (so UTF-16 text ends there),
    // kept by the object; 1, or 0 with nothing kept. Files above kMaxReadBytes are refused.
    int ReadAll(LPCWSTR path, LPBYTE* buffer, LPDWORD size);

    static constexpr DWORD kMaxReadBytes = 1024 * 1024;

    // The file's full path; NULL before a Write.
    LPCWSTR GetPath() const { return m_pszPath; }
    DWORD GetPathLength() const { return m_dwPathLength; }

protected:
    void FreePath();
    void FreeMemory();

    HANDLE m_hFile{nullptr};
    DWORD m_dwPathLength{0};
    LPWSTR m_pszPath{nullptr}; // process heap
    HGLOBAL m_hMemory{nullptr};
    DWORD m_dwMemorySize{0};
};
