// Client side of remote procedure calls: string bindings, binding handles, context handles and
// the call itself, carried over local sockets of the machine root. A "ncalrpc" binding reaches
// the service that registered the called interface; "ncacn_np" a named pipe of a server.
#pragma once

#include "win/types.h"

using RPC_STATUS = LONG;
using RPC_WSTR = WCHAR*;
using RPC_BINDING_HANDLE = void*;
using handle_t = RPC_BINDING_HANDLE;

#define RPC_S_OK 0
#define RPC_S_OUT_OF_MEMORY 14
#define RPC_S_INVALID_ARG 87
#define RPC_S_INVALID_STRING_BINDING 1700
#define RPC_S_INVALID_BINDING 1702
#define RPC_S_PROTSEQ_NOT_SUPPORTED 1703
#define RPC_S_SERVER_UNAVAILABLE 1722
#define RPC_S_CALL_FAILED 1726
#define RPC_S_PROCNUM_OUT_OF_RANGE 1745
#define RPC_X_BAD_STUB_DATA 1783

#define IKWRPCAPI extern "C" IKW_API

// "[ObjUuid@]ProtSeq:NetworkAddr[Endpoint]", allocated for the caller (RpcStringFreeW).
IKWRPCAPI RPC_STATUS RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr,
                                              RPC_WSTR Endpoint, RPC_WSTR Options, RPC_WSTR* StringBinding);
IKWRPCAPI RPC_STATUS RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE* Binding);
IKWRPCAPI RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* Binding);
IKWRPCAPI RPC_STATUS RpcStringFreeW(RPC_WSTR* String);

// Memory that the run time hands to callers and takes back: plain process-heap blocks.
IKWRPCAPI void* midl_user_allocate(SIZE_T size);
IKWRPCAPI void midl_user_free(void* p);

// A context handle made by a server: an opaque value that carries its binding. Null = none.
using RPC_CONTEXT_HANDLE = void*;

// Sends one call of an interface ({xxxxxxxx-...} text) and waits for its reply. `binding` is a
// binding handle or, when null, the binding inside `context`. The request and reply are the
// marshalled parameters; at most replyCapacity bytes of the reply are kept (*replyLength).
// A service that does not answer within the run time's limit gives RPC_S_CALL_FAILED, one that
// cannot be reached RPC_S_SERVER_UNAVAILABLE. Nothing is thrown: the status is the guard.
IKWRPCAPI RPC_STATUS IkwRpcCall(RPC_BINDING_HANDLE binding, RPC_CONTEXT_HANDLE context, LPCWSTR interfaceId,
                                DWORD procNum, const BYTE* request, DWORD requestLength, BYTE* reply,
                                DWORD replyCapacity, DWORD* replyLength);
// A context handle for the server's context id over the binding (copied); freed by
// IkwRpcContextFree. Context id 0 gives null.
IKWRPCAPI RPC_CONTEXT_HANDLE IkwRpcContextMake(RPC_BINDING_HANDLE binding, ULONGLONG contextId);
IKWRPCAPI ULONGLONG IkwRpcContextId(RPC_CONTEXT_HANDLE context);
IKWRPCAPI void IkwRpcContextFree(RPC_CONTEXT_HANDLE* context);
