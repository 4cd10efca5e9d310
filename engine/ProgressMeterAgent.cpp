/*
 * Offers one set of job-progress calls over two routes: a module loaded from the program's folder,
 * with functions found by ordinal, or remote procedures on the server named in the printer's path.
 * NVMA_Load picks the route and keeps it in m_nMode, 0 for the module and 1 for remote, and the
 * later calls branch on it. A load must come first, then an open, the job calls, a close and a
 * free. Remote calls are tied together by the context from the load, so they ignore the handle
 * argument. Cleanup closes and frees what is still held, both on destruction and before each new
 * load.
 */
#include "engine/ProgressMeterAgent.h"

#include <cstring>
#include <string>

#include "foundation/CTraceLog.h"
#include "ikw/rpc.h"
#include "win/error.h"
#include "win/module.h"
#include "win/spooler.h"
#include "win/sysinfo.h"

namespace {

constexpr const char16_t* kInterfaceId = u"749286b0-bbf4-11d2-b3c8-0090cc003031";
constexpr const char16_t* kDefaultService = u"XDHPM_JK_CRSZ5_94";
constexpr char kEmptyPayload[] = "YIXI_NOEXM_XXYT";
// Counts the 15 characters without the literal's terminating zero.
constexpr DWORD kEmptyPayloadSize = 15;
constexpr std::size_t kMaxPath = 260;

// Remote procedure numbers. The module's ordinals below number the same operations differently, so
// the two sets must not be mixed: open is procedure 6 but ordinal 53.
enum : DWORD {
    kProcLoad = 1,
    kProcFree = 2,
    kProcOpen = 6,
    kProcClose = 7,
    kProcTest = 8,
    kProcGetCurrentJob = 11,
    kProcTestJob = 12,
    kProcSetJobInfo = 13,
    kProcGetJobInfo = 15,
    kProcStartProgress = 16,
    kProcEndProgress = 17,
};

enum : WORD {
    kOrdOpen = 53,
    kOrdClose = 4,
    kOrdTest = 5,
    kOrdGetCurrentJob = 102,
    kOrdTestJob = 103,
    kOrdSetJobInfo = 200,
    kOrdGetJobInfo = 202,
    kOrdStartProgress = 300,
    kOrdEndProgress = 301,
};

// Bytes sent for a job information id by the remote form.
struct InfoSize {
    DWORD id;
    DWORD size;
};
// The sender reads this many bytes from the caller's pointer, whatever the caller really holds: id
// 21 needs 6 readable bytes, id 102 needs 8.
constexpr InfoSize kInfoSizes[] = {{2, 16},  {3, 4},   {100, 4}, {101, 4}, {104, 4}, {200, 4},
                                   {201, 4}, {202, 4}, {203, 4}, {21, 6},  {102, 8}, {103, 8}};

using OpenFn = int (*)(LPCWSTR, LPCWSTR, DWORD, const void*);
using HandleFn = int (*)(HANDLE);
using JobFn = int (*)(HANDLE, DWORD);
using SetInfoFn = int (*)(HANDLE, DWORD, DWORD, const void*);
using GetInfoFn = int (*)(HANDLE, DWORD, DWORD, void*, DWORD, DWORD*);

// Nothing checks the signature, so the type given must match the function behind the ordinal.
template <class F>
F As(FARPROC p) {
    return reinterpret_cast<F>(p);
}

bool IsWinNT(DWORD* major) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) {
        return false;
    }
    *major = info.dwMajorVersion;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsEmfJob(LPCWSTR printer, DWORD winJobId) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) {
        return false;
    }
    DWORD needed = 0;
    // With no buffer the call fails but reports the bytes needed, including the strings that
    // follow the structure. If the job cannot be found, needed stays too small and the answer is
    // false.
    GetJobW(h, winJobId, 2, nullptr, 0, &needed);
    bool emf = false;
    if (needed >= sizeof(JOB_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetJobW(h, winJobId, 2, buffer.data(), needed, &needed)) {
            const auto* job = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
            // A substring test, because the datatype carries a version too, as in "NT EMF 1.008".
            emf = job->pDatatype != nullptr &&
                  std::u16string_view(job->pDatatype).find(u"EMF") != std::u16string::npos;
        }
    }
    ClosePrinter(h);
    return emf;
}

bool IsEmfDespoolingOn(LPCWSTR printer, DWORD major) {
    // Before major version 6 the setting is not consulted and counts as on.
    if (major < 6) {
        return true;
    }
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) {
        return false;
    }
    DWORD type = 0;
    DWORD needed = 0;
    bool on = false;
    WCHAR name[] = u"EMFDespoolingSetting";
    if (GetPrinterDataW(h, name, &type, nullptr, 0, &needed) == ERROR_MORE_DATA && needed != 0) {
        // At least 4 bytes are allocated, but a value shorter than that is not read and counts as
        // off.
        std::vector<BYTE> value(std::max<DWORD>(needed, 4));
        if (GetPrinterDataW(h, name, &type, value.data(), needed, &needed) == ERROR_SUCCESS && needed >= 4) {
            DWORD first = 0;
            std::memcpy(&first, value.data(), 4);
            on = first != 0;
        }
    }
    ClosePrinter(h);
    return on;
}

// "\\server\share...": the server between the two leading backslashes and the next one.
bool NetworkServer(LPCWSTR printer, std::u16string& server) {
    const std::u16string_view name(printer);
    if (name.size() < 3 || name[0] != u'\\' || name[1] != u'\\') {
        return false;
    }
    // In "\\srv\laser" the next backslash is at 5, so 3 characters from position 2 give "srv". A
    // name without that backslash, or with nothing before it, is not a network name.
    const auto end = name.find(u'\\', 2);
    if (end == std::u16string_view::npos || end == 2) {
        return false;
    }
    server.assign(name.substr(2, end - 2));
    return true;
}

// Cuts the server off a network name: "\\srv\laser" gives "laser". Other names come back whole.
std::u16string ShareName(LPCWSTR printer) {
    const std::u16string_view name(printer);
    if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
        const auto sep = name.find(u'\\', 2);
        if (sep != std::u16string_view::npos) {
            return std::u16string(name.substr(sep + 1));
        }
    }
    return std::u16string(name);
}

void Trace(LPCWSTR what, int result) {
    CTraceLog log(u"ProgressMeterAgent");
    log.Print(u"%s : result = %d\n", what, result);
}

} // namespace

ProgressMeterAgent::~ProgressMeterAgent() {
    Cleanup();
}

DWORD ProgressMeterAgent::RemoteInfoSize(DWORD infoId, const void* data) {
    if (data == nullptr) {
        return 0;
    }
    if (infoId == 0 || infoId == 1) {
        // Ids 0 and 1 are narrow text that must be zero-terminated; the terminator is sent too, so
        // "abc" counts 4.
        return static_cast<DWORD>(std::strlen(static_cast<const char*>(data)) + 1);
    }
    for (const auto& row : kInfoSizes) {
        if (row.id == infoId) {
            return row.size;
        }
    }
    return 0;
}

// Only meaningful in mode 0: in mode 1 m_hIfModule holds the remote load's result, not a module
// handle. A null answer makes the calling method return 0.
FARPROC ProgressMeterAgent::Entry(WORD ordinal) const {
    if (m_hIfModule == 0) {
        return nullptr;
    }
    // GetProcAddress takes an ordinal in the low word of the name pointer, with the rest zero.
    return GetProcAddress(reinterpret_cast<HMODULE>(m_hIfModule),
                          reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
}

// Returns the procedure's own result, or 0 when the call could not be made or its reply was
// unusable, so callers cannot tell a failed transport from an answer of 0.
int ProgressMeterAgent::Remote(DWORD procNum, const std::vector<BYTE>& params, std::vector<BYTE>* out,
                               DWORD outCapacity) {
    // Loading runs on the binding because the context is made from its reply. Higher procedure
    // numbers never use the binding and need the context.
    RPC_BINDING_HANDLE binding = procNum <= kProcLoad && m_pBinding ? m_pBinding->Get() : nullptr;
    if (binding == nullptr && m_hContext == nullptr) {
        return 0;
    }
    // The reply is the result, then the out parameters, bounded by what the caller can take.
    std::vector<BYTE> reply(4 + 8 + 4 + outCapacity + 4);
    DWORD length = 0;
    const RPC_STATUS status = IkwRpcCall(binding, binding != nullptr ? nullptr : m_hContext, kInterfaceId,
                                         procNum, params.data(), static_cast<DWORD>(params.size()),
                                         reply.data(), static_cast<DWORD>(reply.size()), &length);
    if (status != RPC_S_OK) {
        CTraceLog log(u"ProgressMeterAgent");
        log.Print(u"RPC exception : procedure %u, status %d\n", procNum, status);
        return 0;
    }
    ikw::RpcReader in(reply.data(), length);
    const auto result = static_cast<int>(in.Get32());
    if (in.Failed()) {
        return 0;
    }
    // Failures return before this, so a caller's empty vector stays empty. The slice starts after
    // the 4-byte result, leaving just the out parameters.
    if (out != nullptr) {
        out->assign(reply.begin() + 4, reply.begin() + length);
    }
    return result;
}

int ProgressMeterAgent::NVMA_Load(LPCWSTR interfaceName, LPCWSTR printerName, DWORD winJobId,
                                  LPCWSTR serviceName) {
    // A second load on the same agent (the worker retries at another level) starts clean: the
    // binding and module of the first attempt are released before anything is bound again.
    Cleanup();
    if (interfaceName == nullptr || printerName == nullptr) {
        return 0;
    }
    DWORD major = 0;
    std::u16string server;
    // The remote route needs all of an NT system, a server in the printer name, an EMF job and
    // despooling turned on. The spooler is asked only after the first two hold; if one fails, the
    // module is loaded locally.
    bool remote = IsWinNT(&major) && NetworkServer(printerName, server);
    if (remote && server.size() >= kMaxPath) {
        return 0;
    }
    remote = remote && IsEmfJob(printerName, winJobId) && IsEmfDespoolingOn(printerName, major);
    if (!remote) {
        // Only from the program's own folder; a bare name is never handed to the loader.
        WCHAR program[kMaxPath] = {};
        const DWORD n = GetModuleFileNameW(nullptr, program, kMaxPath);
        // GetModuleFileNameW returns the buffer size when it truncates, so n equal to kMaxPath
        // means a cut path and is refused below.
        const std::u16string path(program, n < kMaxPath ? n : 0);
        const auto slash = path.rfind(u'\\');
        if (n == 0 || n >= kMaxPath || slash == std::u16string::npos) {
            Trace(u"NVMA_Load : no program folder", 0);
            return 0;
        }
        // The name comes from the driver's data: one that reaches out of the folder is refused.
        if (std::u16string_view(interfaceName).find_first_of(u"\\/:") != std::u16string_view::npos ||
            std::u16string_view(interfaceName) == u".." || interfaceName[0] == 0) {
            Trace(u"NVMA_Load : not a file name", 0);
            return 0;
        }
        // The backslash is kept: for "C:\App\x.exe" it is at 6, so the first 7 characters,
        // "C:\App\", precede the file name.
        const std::u16string full = path.substr(0, slash + 1) + interfaceName;
        if (full.size() >= kMaxPath) {
            return 0;
        }
        // Set even if the load then fails; with a null module Entry finds nothing and the later
        // calls answer 0.
        m_nMode = 0;
        m_hIfModule = reinterpret_cast<DWORD_PTR>(LoadLibraryW(full.c_str()));
        // The module itself is the result: the caller frees it with NVMA_Free. Module handles
        // are layer ids that fit 31 bits.
        return static_cast<int>(m_hIfModule);
    }
    // The mode is set before anything is bound. If the load fails after this, later calls still
    // take the remote branch, where Remote answers 0 as long as m_hContext is null.
    m_nMode = 1;
    const std::u16string service = serviceName != nullptr ? serviceName : kDefaultService;
    if (service.size() + 6 >= kMaxPath) {
        return 0;
    }
    m_pBinding = std::make_unique<RpcBindingHolder>();
    // "ncacn_np" selects RPC over named pipes.
    if (!m_pBinding->Bind(server.c_str(), u"ncacn_np", service.c_str())) {
        m_pBinding.reset();
        Trace(u"NVMA_Load : bind", 0);
        return 0;
    }
    ikw::RpcWriter params;
    // The printer goes first here, the reverse of this method's arguments; the order of writes is
    // the order on the wire.
    params.PutWide(printerName);
    params.PutWide(interfaceName);
    std::vector<BYTE> out;
    const int result = Remote(kProcLoad, params.Bytes(), &out);
    ikw::RpcReader in(out.data(), out.size());
    const std::uint64_t contextId = in.Get64();
    // A nonzero result alone is not enough: without a context id no later procedure could be
    // called.
    if (result == 0 || in.Failed() || contextId == 0) {
        Trace(u"NVMARPC_Load", result);
        return 0;
    }
    m_hContext = IkwRpcContextMake(m_pBinding->Get(), contextId);
    // Going through unsigned avoids sign extension: -1 is kept as 0xFFFFFFFF in a 64-bit field. In
    // this mode the value only marks the agent as loaded, so that Cleanup frees it.
    m_hIfModule = static_cast<DWORD_PTR>(static_cast<unsigned>(result));
    return result;
}

// In mode 0 it frees the module passed in, not the one remembered, so the caller must pass the
// handle from the load. Close must come earlier, as it looks up its function in that module.
int ProgressMeterAgent::NVMA_Free(HMODULE module) {
    if (m_nMode == 0) {
        if (module != nullptr) {
            FreeLibrary(module);
        }
        m_hIfModule = 0;
        return 1;
    }
    if (m_nMode != 1) {
        return 0;
    }
    const int result = Remote(kProcFree, {});
    // Only an answer of 1 drops the context and binding; after another answer they remain and the
    // free can be repeated.
    if (result == 1) {
        IkwRpcContextFree(&m_hContext);
        if (m_pBinding) {
            m_pBinding->Unbind();
        }
        m_pBinding.reset();
        m_hIfModule = 0;
    }
    return result;
}

int ProgressMeterAgent::NVMA_Open(LPCWSTR printerName, LPCWSTR portName, DWORD level, const void* data,
                                  DWORD size) {
    if (printerName == nullptr || portName == nullptr) {
        return 0;
    }
    if (m_nMode == 0) {
        const auto fn = As<OpenFn>(Entry(kOrdOpen));
        // The module's handle goes to the caller and is not kept in m_hOpen, so Cleanup will not
        // close it. The size is not passed on either.
        return fn != nullptr ? fn(printerName, portName, level, data) : 0;
    }
    if (m_nMode != 1) {
        return 0;
    }
    // The remote side gets the share name without its server, while the module gets the full
    // printer name.
    const std::u16string share = ShareName(printerName);
    ikw::RpcWriter params;
    params.PutWide(share.c_str());
    params.PutWide(portName);
    params.Put32(level);
    if (data == nullptr || size == 0) {
        params.PutBlock(kEmptyPayload, kEmptyPayloadSize);
    } else {
        params.PutBlock(data, size);
    }
    const int result = Remote(kProcOpen, params.Bytes());
    // Remembering the open lets Cleanup close it before the context is freed.
    if (result != 0) {
        m_hOpen = static_cast<DWORD_PTR>(static_cast<unsigned>(result));
    }
    return result;
}

int ProgressMeterAgent::NVMA_Close(HANDLE handle) {
    if (m_nMode == 0) {
        const auto fn = As<HandleFn>(Entry(kOrdClose));
        return fn != nullptr ? fn(handle) : 0;
    }
    if (m_nMode != 1) {
        return 0;
    }
    const int result = Remote(kProcClose, {});
    // After another answer the open stays recorded, and Cleanup tries the close once more.
    if (result == 1) {
        m_hOpen = 0;
    }
    return result;
}

int ProgressMeterAgent::NVMA_Test(HANDLE handle) {
    if (m_nMode == 0) {
        const auto fn = As<HandleFn>(Entry(kOrdTest));
        return fn != nullptr ? fn(handle) : 0;
    }
    return m_nMode == 1 ? Remote(kProcTest, {}) : 0;
}

int ProgressMeterAgent::NVMA_GetCurrentJob(HANDLE handle) {
    if (m_nMode == 0) {
        const auto fn = As<HandleFn>(Entry(kOrdGetCurrentJob));
        return fn != nullptr ? fn(handle) : 0;
    }
    return m_nMode == 1 ? Remote(kProcGetCurrentJob, {}) : 0;
}

namespace {
std::vector<BYTE> JobParam(DWORD jobId) {
    ikw::RpcWriter w;
    w.Put32(jobId);
    return w.Bytes();
}
} // namespace

int ProgressMeterAgent::NVMA_TestJob(HANDLE handle, DWORD jobId) {
    if (m_nMode == 0) {
        const auto fn = As<JobFn>(Entry(kOrdTestJob));
        return fn != nullptr ? fn(handle, jobId) : 0;
    }
    return m_nMode == 1 ? Remote(kProcTestJob, JobParam(jobId)) : 0;
}

int ProgressMeterAgent::NVMA_StartProgress(HANDLE handle, DWORD jobId) {
    if (m_nMode == 0) {
        const auto fn = As<JobFn>(Entry(kOrdStartProgress));
        return fn != nullptr ? fn(handle, jobId) : 0;
    }
    return m_nMode == 1 ? Remote(kProcStartProgress, JobParam(jobId)) : 0;
}

int ProgressMeterAgent::NVMA_EndProgress(HANDLE handle, DWORD jobId) {
    if (m_nMode == 0) {
        const auto fn = As<JobFn>(Entry(kOrdEndProgress));
        return fn != nullptr ? fn(handle, jobId) : 0;
    }
    return m_nMode == 1 ? Remote(kProcEndProgress, JobParam(jobId)) : 0;
}

int ProgressMeterAgent::NVMA_SetJobInfo(HANDLE handle, DWORD jobId, DWORD infoId, const void* data) {
    if (m_nMode == 0) {
        const auto fn = As<SetInfoFn>(Entry(kOrdSetJobInfo));
        return fn != nullptr ? fn(handle, jobId, infoId, data) : 0;
    }
    if (m_nMode != 1) {
        return 0;
    }
    ikw::RpcWriter params;
    params.Put32(jobId);
    params.Put32(infoId);
    const DWORD n = RemoteInfoSize(infoId, data);
    // Null data and ids without a known size still send a block, the fixed filler, so the
    // parameter list keeps its shape.
    if (n == 0) {
        params.PutBlock(kEmptyPayload, kEmptyPayloadSize);
    } else {
        params.PutBlock(data, n);
    }
    return Remote(kProcSetJobInfo, params.Bytes());
}

int ProgressMeterAgent::NVMA_GetJobInfo(HANDLE handle, DWORD jobId, DWORD infoId, void* buffer, DWORD size,
                                        DWORD* returned) {
    if (m_nMode == 0) {
        const auto fn = As<GetInfoFn>(Entry(kOrdGetJobInfo));
        return fn != nullptr ? fn(handle, jobId, infoId, buffer, size, returned) : 0;
    }
    if (m_nMode != 1 || buffer == nullptr || size == 0) {
        return 0;
    }
    ikw::RpcWriter params;
    params.Put32(jobId);
    params.Put32(infoId);
    params.Put32(size);
    // The count travels in both directions, so the caller must set *returned before the call.
    params.Put32(returned != nullptr ? *returned : 0);
    std::vector<BYTE> out;
    // Passing size makes room for the whole block: 596 bytes asked for give a reply buffer of 4 +
    // 8 + 4 + 596 + 4 = 616.
    const int result = Remote(kProcGetJobInfo, params.Bytes(), &out, size);
    ikw::RpcReader in(out.data(), out.size());
    const auto block = in.GetBlock(size); // never more than the caller's buffer
    const DWORD got = in.Get32();
    // After a failed call out is empty and these reads fail, leaving the caller's buffer and count
    // as they were.
    if (in.Failed()) {
        return 0;
    }
    if (!block.empty()) {
        std::memcpy(buffer, block.data(), block.size());
    }
    // The reported count is held to the buffer: 12 reported for a size of 8 becomes 8.
    if (returned != nullptr) {
        *returned = got < size ? got : size;
    }
    return result;
}

void ProgressMeterAgent::Cleanup() {
    // Close goes before free because the remote close still needs the context. Only a remote open
    // sets m_hOpen.
    if (m_hOpen != 0) {
        NVMA_Close(reinterpret_cast<HANDLE>(m_hOpen));
        m_hOpen = 0;
    }
    if (m_hIfModule != 0) {
        NVMA_Free(m_nMode == 0 ? reinterpret_cast<HMODULE>(m_hIfModule) : nullptr);
    }
    // Covers a remote free that did not answer 1 and a load that failed after binding; the context
    // goes before the binding it was made from.
    IkwRpcContextFree(&m_hContext);
    m_pBinding.reset();
    m_hIfModule = 0;
    // Neither route matches -1, so calls answer 0 until the next load sets a mode.
    m_nMode = -1;
}
