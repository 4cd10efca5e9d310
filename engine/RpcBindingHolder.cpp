/*
 * Composes a string binding from server, protocol sequence and service, turns it into an RPC
 * handle, and owns that handle until it is released. Bind goes through Unbind first and the
 * destructor ends with it, so the holder keeps at most one binding, and null means none.
 */
#include "engine/RpcBindingHolder.h"

#include <string>

#include "win/error.h"
#include "win/sysinfo.h"

namespace {

// Read once per process; the function-local static makes the first read safe across threads.
const std::u16string& ComputerName() {
    static const std::u16string name = [] {
        WCHAR buffer[16 + 1] = {};
        DWORD size = 16 + 1;
        return GetComputerNameW(buffer, &size) ? std::u16string(buffer) : std::u16string();
    }();
    return name;
}

} // namespace

RpcBindingHolder::~RpcBindingHolder() {
    Unbind();
}

BOOL RpcBindingHolder::Bind(LPCWSTR server, LPCWSTR protSeq, LPCWSTR service) {
    // If the old binding can't be freed, its handle stays in place and binding stops here, since
    // overwriting it would lose it.
    if (!Unbind()) {
        return FALSE;
    }
    const bool local = server == nullptr || server[0] == u'.' || ComputerName() == server;
    std::u16string seq = local ? u"ncalrpc" : (protSeq != nullptr ? protSeq : u"");
    std::u16string address = local ? u"" : server;
    std::u16string endpoint = local ? u"" : u"\\pipe\\" + std::u16string(service != nullptr ? service : u"");
    RPC_WSTR text = nullptr;
    RPC_STATUS status = RpcStringBindingComposeW(nullptr, seq.data(), local ? nullptr : address.data(),
                                                 local ? nullptr : endpoint.data(), nullptr, &text);
    if (status == RPC_S_OK) {
        status = RpcBindingFromStringBindingW(text, &m_hBinding);
        // The composed text belongs to this function, so it is released whether or not the
        // conversion to a handle succeeded.
        RpcStringFreeW(&text);
    }
    SetLastError(static_cast<DWORD>(status));
    if (status != RPC_S_OK) {
        m_hBinding = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL RpcBindingHolder::Unbind() {
    if (m_hBinding == nullptr) {
        return TRUE;
    }
    const RPC_STATUS status = RpcBindingFree(&m_hBinding);
    SetLastError(static_cast<DWORD>(status));
    if (status != RPC_S_OK) {
        return FALSE;
    }
    m_hBinding = nullptr;
    return TRUE;
}
