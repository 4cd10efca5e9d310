// One RPC binding to a progress service, freed when the holder goes.
#pragma once

#include "win/rpc.h"
#include "win/types.h"

class RpcBindingHolder {
public:
    RpcBindingHolder() = default;
    virtual ~RpcBindingHolder();
    RpcBindingHolder(const RpcBindingHolder&) = delete;
    RpcBindingHolder& operator=(const RpcBindingHolder&) = delete;

    // Binds to the service on server (null, "." or this computer: the local protocol sequence,
    // which finds the service by its interface) or else by protSeq to "\pipe\" plus service on
    // that server. A held binding is released first. The RPC status goes to SetLastError.
    BOOL Bind(LPCWSTR server, LPCWSTR protSeq, LPCWSTR service);
    // TRUE when freed or when nothing was held; the RPC status goes to SetLastError.
    BOOL Unbind();
    RPC_BINDING_HANDLE Get() const { return m_hBinding; }

private:
    RPC_BINDING_HANDLE m_hBinding{nullptr};
};
