// The printer driver's progress agent, reached either through its interface library (local
// form, entry points by ordinal) or through the progress service of the print server (remote
// form, the PM_RPCV2 interface). Used by one progress worker at a time.
#pragma once

#include <memory>
#include <vector>

#include "engine/RpcBindingHolder.h"
#include "win/rpc.h"
#include "win/types.h"

class ProgressMeterAgent {
public:
    ProgressMeterAgent() = default;
    ~ProgressMeterAgent();
    ProgressMeterAgent(const ProgressMeterAgent&) = delete;
    ProgressMeterAgent& operator=(const ProgressMeterAgent&) = delete;

    int NVMA_Load(LPCWSTR interfaceName, LPCWSTR printerName, DWORD winJobId, LPCWSTR serviceName);
    int NVMA_Free(HMODULE module);
    int NVMA_Open(LPCWSTR printerName, LPCWSTR portName, DWORD level, const void* data, DWORD size);
    int NVMA_Close(HANDLE handle);
    int NVMA_Test(HANDLE handle);
    int NVMA_GetCurrentJob(HANDLE handle);
    int NVMA_TestJob(HANDLE handle, DWORD jobId);
    int NVMA_SetJobInfo(HANDLE handle, DWORD jobId, DWORD infoId, const void* data);
    int NVMA_GetJobInfo(HANDLE handle, DWORD jobId, DWORD infoId, void* buffer, DWORD size, DWORD* returned);
    int NVMA_StartProgress(HANDLE handle, DWORD jobId);
    int NVMA_EndProgress(HANDLE handle, DWORD jobId);
    void Cleanup();

    int GetMode() const { return m_nMode; }
    // Bytes that the remote form sends for a job information id (0: the empty payload).
    static DWORD RemoteInfoSize(DWORD infoId, const void* data);

private:
    FARPROC Entry(WORD ordinal) const;
    // One remote procedure: params after the context handle; the reply is the 32-bit result
    // and the out parameters. Any run-time failure gives 0.
    int Remote(DWORD procNum, const std::vector<BYTE>& params, std::vector<BYTE>* out = nullptr,
               DWORD outCapacity = 0);

    std::unique_ptr<RpcBindingHolder> m_pBinding;
    DWORD_PTR m_hOpen{0};
    DWORD_PTR m_hIfModule{0};
    int m_nMode{-1};
    RPC_CONTEXT_HANDLE m_hContext{nullptr};
};
