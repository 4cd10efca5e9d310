// The process-wide binding of the two-way communication library: loaded by file name, bound by
// entry-point name, initialised once and released when the last user goes. It keeps one channel
// list and one device ID per (name kind, name), each under its own lock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ChannelEntry.h"
#include "foundation/CTraceLog.h"
#include "win/thread.h"
#include "win/types.h"

using PFN_TWInitialize = int (*)();
using PFN_TWRelease = int (*)();
using PFN_TWGetDeviceID = int (*)(int nameKind, const char* name, char* buffer, int* size);
using PFN_TWGetAvailableChannel = int (*)(int nameKind, const char* name, void* buffer, int* size);
using PFN_TWOpenChannel = int (*)(int nameKind, const char* name, DWORD channelId);
using PFN_TWCloseChannel = int (*)(int handle);
using PFN_TWSetOption = int (*)(int handle, int option, const void* data, int size);
using PFN_TWGetOption = int (*)(int handle, int option, void* data, int* size);
using PFN_TWReceiveCancel = int (*)(int handle);
using PFN_TWGetStatus = int (*)(int handle, char* buffer, int* size);
using PFN_TWReceive = int (*)(int handle, char* buffer, int* size, int timeoutMs);
using PFN_TWSend = int (*)(int handle, const char* data, int length);

// The library's answers as the binding keeps them, whatever bytes it wrote: as many whole
// channel entries as both its count and its bytes hold (0 and no list when none), and the device
// ID text in the ANSI code page up to its first NUL.
int ChannelEntriesFromBytes(const std::vector<char>& bytes, int count, std::unique_ptr<ChannelEntry[]>& list);
std::u16string DeviceIdFromBytes(const std::vector<char>& bytes);
// A library call whose C++ exception becomes -99 with a trace line naming the entry point.
template <class F>
int Guarded(const char16_t* entry, F&& call) {
    try {
        return call();
    } catch (...) {
        CTraceLog trace;
        trace.Print(u"Exception Error : %s\n", entry);
        return TW_EXCEPTION;
    }
}

// The name in the ANSI code page for the library; FALSE (traced) when a character has no
// mapping, since a "?" would name another printer.
BOOL NarrowName(LPCWSTR name, std::string& out);
// The file in the layer's system folder; empty when the folder cannot be had.
std::u16string SystemFolderFile(const std::u16string& file);

class CTwApiBase {
public:
    explicit CTwApiBase(BOOL bInitialize);
    ~CTwApiBase();
    CTwApiBase(const CTwApiBase&) = delete;
    CTwApiBase& operator=(const CTwApiBase&) = delete;

    // The one instance of the process (built on first use, initialisation deferred).
    static CTwApiBase& GetInstance();

    BOOL Initialize();
    BOOL SetTwapiFunc(HMODULE hModule);
    // The channel count of the name (-1 on failure); *ppList points at the name's cached
    // entries, valid until Destroy.
    int TWGetAvailableChannel(int nameKind, LPCWSTR name, const ChannelEntry** ppList = nullptr);
    // The name's device ID (empty on any failure); *pResult gets this read's library result.
    std::u16string TWGetDeviceID(int nameKind, LPCWSTR name, int* pResult = nullptr);
    int TWOpenChannel(int nameKind, LPCWSTR name, DWORD channelId);
    int Destroy();

    BOOL IsEnable() const { return m_bEnable.load(); }
    int GetRefCount() const { return m_nRefCount.load(); }
    int GetDeviceIDResult() const { return m_nDeviceIDResult.load(); }
    int AddRef();
    int Release(); // never below 0; does not destroy

protected:
    friend class CTwApi;
    void ClearFunctions();
    void DropCaches();
    std::u16string LibraryPathFromDriver() const;

    using CacheKey = std::pair<int, std::string>;
    struct ChannelCache {
        int nCount{-1};
        std::unique_ptr<ChannelEntry[]> pBuffer;
    };

    std::atomic<int> m_nRefCount{0};
    std::atomic<BOOL> m_bEnable{FALSE};
    HMODULE m_hInst{nullptr};
    int m_hTwApi{-1};

    PFN_TWInitialize m_pTWInitialize{nullptr};
    PFN_TWRelease m_pTWRelease{nullptr};
    PFN_TWGetDeviceID m_pTWGetDeviceID{nullptr};
    PFN_TWGetAvailableChannel m_pTWGetAvailableChannel{nullptr};
    PFN_TWOpenChannel m_pTWOpenChannel{nullptr};
    PFN_TWCloseChannel m_pTWCloseChannel{nullptr};
    PFN_TWSetOption m_pTWSetOption{nullptr};
    PFN_TWGetOption m_pTWGetOption{nullptr};
    PFN_TWReceiveCancel m_pTWReceiveCancel{nullptr};
    PFN_TWGetStatus m_pTWGetStatus{nullptr};
    PFN_TWReceive m_pTWReceive{nullptr};
    PFN_TWSend m_pTWSend{nullptr};

    std::map<CacheKey, ChannelCache> m_channelCache;
    std::map<CacheKey, std::u16string> m_deviceIdCache;
    std::atomic<int> m_nDeviceIDResult{0};

    CRITICAL_SECTION m_CsTWGetAvailableChannel{};
    CRITICAL_SECTION m_CsTWGetDeviceID{};
    BOOL m_bCsChannelReady{FALSE};
    BOOL m_bCsDeviceIdReady{FALSE};
};
