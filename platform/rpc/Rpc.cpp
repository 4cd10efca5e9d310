// Calls travel as one frame each way over an abstract local socket whose name is derived from
// the machine root and the binding, so roots of parallel tests never meet. Both ends check that
// the peer runs as the same user.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ikw/calllog.h"
#include "ikw/root.h"
#include "ikw/rpc.h"
#include "ikw/text.h"
#include "win/heap.h"

namespace {

// 1 MiB, or 1048576 bytes, counted without the 4-byte length in front. RecvFrame applies it before
// it allocates.
constexpr std::uint32_t kMaxFrame = 1u << 20;
// Limits each single wait on a socket, not the whole call: a peer that keeps sending a little at a
// time can take longer.
constexpr int kCallSeconds = 2;

// The object behind an RPC_BINDING_HANDLE, created by RpcBindingFromStringBindingW and deleted by
// RpcBindingFree. The parts keep the spelling they were given; RpcAddressKey evens it out.
struct BindingRec {
    std::u16string protSeq;
    std::u16string netAddr;
    std::u16string endpoint;
};

// The object behind an RPC_CONTEXT_HANDLE. It holds its own copy of the binding, so it still works
// after the original binding has been freed.
struct Context {
    BindingRec binding;
    std::uint64_t id;
};

// Changes only A to Z and does not depend on the locale, so client and server derive the same key
// from the same text.
std::u16string Lower(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return s;
}

// Client and server both compute the socket name here, so any change must reach both ends
// together. Hashing gives a name of fixed size, 7 characters and 16 hex digits, which fits
// sun_path however long the root or key is.
sockaddr_un Address(const std::string& key, socklen_t& length) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : ikw::RootDir() + "|" + key) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "ikwrpc-%016llx", static_cast<unsigned long long>(hash));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(name);
    std::memcpy(addr.sun_path + 1, name, n); // abstract: leading NUL
    // In an abstract address every byte within the length belongs to the name, so the length must
    // stop right after the text. Passing the full structure size would add trailing zeros and name
    // a different socket.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// The kernel records the peer's user id, so the peer cannot choose it in its message. If the query
// fails, the peer counts as a different user.
bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Once a timeout runs out, send or recv returns an error, which SendAll and RecvAll turn into
// false. A silent peer thus cannot block either end forever.
void SetTimeouts(int fd) {
    timeval tv{kCallSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const BYTE* p, std::size_t n) {
    while (n > 0) {
        // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool RecvAll(int fd, BYTE* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        // A return of 0 means that the peer closed the connection, so true is returned only when
        // all n bytes have arrived.
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A frame: its length (32-bit) and that many bytes, refused above kMaxFrame.
bool RecvFrame(int fd, std::vector<BYTE>& frame) {
    BYTE head[4];
    if (!RecvAll(fd, head, 4)) {
        return false;
    }
    // The lowest byte comes first: 00 01 00 00 (hex) is 256. The top byte is widened to unsigned
    // first, because shifting a value of 128 or more by 24 would run into the sign bit of an int.
    const std::uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
    // Must come before the resize, or the peer's number alone could cause an allocation of up to 4
    // GB.
    if (n > kMaxFrame) {
        return false;
    }
    frame.resize(n);
    return RecvAll(fd, frame.data(), n);
}

// The counterpart of RecvFrame. The length is written by RpcWriter, so its byte order is the one
// RecvFrame expects.
bool SendFrame(int fd, const std::vector<BYTE>& body) {
    ikw::RpcWriter head;
    head.Put32(static_cast<std::uint32_t>(body.size()));
    return SendAll(fd, head.Bytes().data(), 4) && SendAll(fd, body.data(), body.size());
}

std::string KeyOf(const BindingRec& b, std::u16string_view interfaceId) {
    return ikw::RpcAddressKey(b.protSeq, b.netAddr, b.endpoint, interfaceId);
}

// Copies the text with its NUL onto the process heap, because the caller releases it through
// RpcStringFreeW, which frees from that heap. Returns null when the allocation fails.
WCHAR* HeapWide(const std::u16string& s) {
    auto* p = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, (s.size() + 1) * sizeof(WCHAR)));
    if (p != nullptr) {
        std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    }
    return p;
}

// Building a string from a null pointer is undefined, so null becomes the empty string here.
std::u16string Str(const WCHAR* s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}

} // namespace

namespace ikw {

// Writes the lowest byte first whatever the machine's own byte order is, to match Get32.
void RpcWriter::Put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
}
void RpcWriter::Put64(std::uint64_t v) {
    Put32(static_cast<std::uint32_t>(v));
    Put32(static_cast<std::uint32_t>(v >> 32));
}
// The count in front is in 16-bit units, not bytes, and no NUL is sent: "ab" becomes 02 00 00 00
// 61 00 62 00 in hex. Null is written like an empty string.
void RpcWriter::PutWide(const char16_t* s) {
    const std::u16string text = Str(s);
    Put32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) {
        m_bytes.push_back(static_cast<BYTE>(c & 0xFF));
        m_bytes.push_back(static_cast<BYTE>(c >> 8));
    }
}
void RpcWriter::PutNarrow(const char* s) {
    const std::size_t n = s != nullptr ? std::strlen(s) : 0;
    PutBlock(s, static_cast<std::uint32_t>(n));
}
void RpcWriter::PutBlock(const void* p, std::uint32_t n) {
    Put32(n);
    if (n != 0) {
        const auto* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
}

// All reads go through here. A failure is permanent: later calls return null as well, so a decoder
// can read its fields in a row and ask Failed once at the end. Comparing n with the bytes left,
// instead of adding it to the position, avoids overflow. The result points into the caller's frame
// and is valid only as long as that is.
const BYTE* RpcReader::Take(std::size_t n) {
    if (m_failed || n > m_n - m_pos) {
        m_failed = true;
        return nullptr;
    }
    const BYTE* p = m_p + m_pos;
    m_pos += n;
    return p;
}
std::uint32_t RpcReader::Get32() {
    const BYTE* p = Take(4);
    // 0 may be a real value or a failed read; only Failed tells them apart.
    return p == nullptr ? 0 : (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24));
}
std::uint64_t RpcReader::Get64() {
    // Read in a statement of its own because the low half comes first in the frame, and C++ does
    // not fix the order of two calls within one expression.
    const std::uint64_t lo = Get32();
    return lo | (std::uint64_t{Get32()} << 32);
}
std::u16string RpcReader::GetWide() {
    const std::uint32_t n = Get32();
    // Divides the bytes left instead of doubling the count: with 10 bytes left, at most 5
    // characters are accepted.
    if (n > (m_n - std::min(m_pos, m_n)) / 2) {
        m_failed = true;
        return {};
    }
    const BYTE* p = Take(std::size_t{n} * 2);
    std::u16string s;
    for (std::uint32_t i = 0; p != nullptr && i < n; ++i) {
        s.push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    }
    // A string ends at its first NUL, whatever count was sent.
    return s.substr(0, s.find(u'\0'));
}
std::string RpcReader::GetNarrow() {
    const auto b = GetBlock();
    std::string s(b.begin(), b.end());
    return s.substr(0, s.find('\0'));
}
std::vector<BYTE> RpcReader::GetBlock(std::uint32_t limit) {
    const std::uint32_t n = Get32();
    const BYTE* p = Take(n);
    if (p == nullptr) {
        return {};
    }
    // Take has stepped over the whole block, so the next field is read correctly even when the
    // block is cut. With 10 bytes sent and a limit of 4, 4 are returned and the position moves by
    // 10.
    return std::vector<BYTE>(p, p + std::min(n, limit));
}

std::string RpcAddressKey(std::u16string_view protSeq, std::u16string_view server,
                          std::u16string_view endpoint, std::u16string_view interfaceId) {
    const std::u16string seq = Lower(std::u16string(protSeq));
    // Without an endpoint, a local binding is found by its interface id alone, and the server name
    // plays no part. In the other cases the interface id is left out, so a client that names an
    // endpoint does not reach a server listening by interface only.
    if (seq == u"ncalrpc" && endpoint.empty()) {
        return "lrpc|" + ToUtf8(Lower(std::u16string(interfaceId)));
    }
    return ToUtf8(seq) + "|" + ToUtf8(FoldString(server)) + "|" + ToUtf8(FoldString(endpoint));
}

// The order of the fields must match the order in which IkwRpcCall writes them. When this returns
// false, the request may be partly filled and must not be used.
bool DecodeRpcRequest(const BYTE* frame, std::size_t size, RpcRequest& request) {
    RpcReader in(frame, size);
    request.interfaceId = in.GetNarrow();
    request.procNum = in.Get32();
    request.contextId = in.Get64();
    request.params = in.GetBlock();
    return !in.Failed();
}

bool DecodeRpcReply(const BYTE* frame, std::size_t size, std::uint32_t capacity, RPC_STATUS& status,
                    std::vector<BYTE>& reply) {
    RpcReader in(frame, size);
    status = static_cast<RPC_STATUS>(in.Get32());
    // A reply longer than the capacity is cut to it without an error, so the result always fits
    // the caller's buffer.
    reply = in.GetBlock(capacity);
    return !in.Failed();
}

RpcServer::~RpcServer() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool RpcServer::Listen(std::u16string_view protSeq, std::u16string_view server, std::u16string_view endpoint,
                       std::u16string_view interfaceId) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    socklen_t len = 0;
    const sockaddr_un addr = Address(RpcAddressKey(protSeq, server, endpoint, interfaceId), len);
    // Binding fails if another socket already holds the same name. An abstract name leaves no file
    // and vanishes with its socket, so there is nothing to delete beforehand or afterwards.
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || listen(m_fd, 16) != 0) {
        close(m_fd);
        // Tells ServeOne that there is no socket to accept on and keeps the destructor from
        // closing the number a second time.
        m_fd = -1;
        return false;
    }
    return true;
}

// Accepts and handles one connection, which carries one call. The result says whether it makes
// sense to call again, not whether the call succeeded: a rejected peer or a damaged frame also
// returns true.
bool RpcServer::ServeOne(const Handler& handler) {
    if (m_fd < 0) {
        return false;
    }
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // An interrupted wait, or a client that gave up before being accepted, does not harm the
        // listening socket. Other errors end the serving.
        return errno == EINTR || errno == ECONNABORTED;
    }
    SetTimeouts(fd);
    std::vector<BYTE> frame;
    // A peer of another user, or an incomplete or oversized frame, gets no reply. The connection
    // is just closed, and a client waiting in IkwRpcCall reports RPC_S_CALL_FAILED.
    if (SameUser(fd) && RecvFrame(fd, frame)) {
        RpcRequest request;
        // This is what the client receives when its request cannot be decoded; otherwise the
        // handler sets the status.
        RPC_STATUS status = RPC_X_BAD_STUB_DATA;
        std::vector<BYTE> reply;
        bool answer = true;
        if (DecodeRpcRequest(frame.data(), frame.size(), request)) {
            // A handler that returns false suppresses the reply, and the client then sees a failed
            // call.
            answer = handler(request, status, reply);
        }
        if (answer) {
            RpcWriter out;
            out.Put32(static_cast<std::uint32_t>(status));
            out.PutBlock(reply.data(), static_cast<std::uint32_t>(reply.size()));
            SendFrame(fd, out.Bytes());
        }
    }
    close(fd);
    return true;
}

} // namespace ikw

// Builds the form uuid@protseq:address[endpoint,options], leaving out empty parts. With only a
// protocol of ncalrpc the result is "ncalrpc:". The string belongs to the caller, who frees it
// with RpcStringFreeW.
IKWRPCAPI RPC_STATUS RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr,
                                              RPC_WSTR Endpoint, RPC_WSTR Options, RPC_WSTR* StringBinding) {
    if (StringBinding == nullptr) {
        return RPC_S_INVALID_ARG;
    }
    std::u16string s;
    if (ObjUuid != nullptr && *ObjUuid != 0) {
        s += Str(ObjUuid) + u"@";
    }
    s += Str(ProtSeq) + u":" + Str(NetworkAddr);
    // Options alone also need the brackets, and the comma then follows the opening one directly,
    // as in "[,opt]".
    if ((Endpoint != nullptr && *Endpoint != 0) || (Options != nullptr && *Options != 0)) {
        s += u"[" + Str(Endpoint);
        if (Options != nullptr && *Options != 0) {
            s += u"," + Str(Options);
        }
        s += u"]";
    }
    *StringBinding = HeapWide(s);
    if (*StringBinding == nullptr) {
        return RPC_S_OUT_OF_MEMORY;
    }
    std::string escaped;
    for (char c : ikw::ToUtf8(s)) {
        // Backslash and quote would break the JSON string of the record. Pipe endpoints contain
        // backslashes: \pipe\a is logged as \\pipe\\a.
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    ikw::AppendCallRecord(ikw::kRpcLog, "{\"binding\":\"" + escaped + "\"}");
    return RPC_S_OK;
}

IKWRPCAPI RPC_STATUS RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE* Binding) {
    if (Binding == nullptr) {
        return RPC_S_INVALID_ARG;
    }
    *Binding = nullptr;
    // A null string becomes empty here and is then refused for lack of a colon.
    std::u16string s = Str(StringBinding);
    // The object id in front of the @ is dropped; the binding does not keep it.
    if (const auto at = s.find(u'@'); at != std::u16string::npos) {
        s.erase(0, at + 1);
    }
    const auto colon = s.find(u':');
    if (colon == std::u16string::npos) {
        return RPC_S_INVALID_STRING_BINDING;
    }
    BindingRec b;
    b.protSeq = s.substr(0, colon);
    std::u16string rest = s.substr(colon + 1);
    if (const auto open = rest.find(u'['); open != std::u16string::npos) {
        const auto closeAt = rest.find(u']', open);
        // The closing bracket must be the last character, so text after it makes the binding
        // invalid.
        if (closeAt == std::u16string::npos || closeAt + 1 != rest.size()) {
            return RPC_S_INVALID_STRING_BINDING;
        }
        b.endpoint = rest.substr(open + 1, closeAt - open - 1);
        // Cuts the options off: "ncalrpc:[ep,opt]" leaves the endpoint "ep" and an empty address.
        // Without a comma, find returns npos and the endpoint stays whole.
        b.endpoint = b.endpoint.substr(0, b.endpoint.find(u','));
        rest.erase(open);
    }
    b.netAddr = rest;
    const std::u16string seq = Lower(b.protSeq);
    if (seq != u"ncalrpc" && seq != u"ncacn_np") {
        return RPC_S_PROTSEQ_NOT_SUPPORTED;
    }
    // Running out of memory is reported as a status, since callers of this interface do not expect
    // an exception.
    auto* held = new (std::nothrow) BindingRec(std::move(b));
    if (held == nullptr) {
        return RPC_S_OUT_OF_MEMORY;
    }
    *Binding = held;
    return RPC_S_OK;
}

// The caller's handle is cleared after the delete, so freeing it again returns
// RPC_S_INVALID_BINDING instead of deleting twice.
IKWRPCAPI RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* Binding) {
    if (Binding == nullptr || *Binding == nullptr) {
        return RPC_S_INVALID_BINDING;
    }
    delete static_cast<BindingRec*>(*Binding);
    *Binding = nullptr;
    return RPC_S_OK;
}

IKWRPCAPI RPC_STATUS RpcStringFreeW(RPC_WSTR* String) {
    // A null string is accepted and still returns RPC_S_OK. The string must come from the process
    // heap, as those of RpcStringBindingComposeW do.
    if (String != nullptr && *String != nullptr) {
        HeapFree(GetProcessHeap(), 0, *String);
        *String = nullptr;
    }
    return RPC_S_OK;
}

IKWRPCAPI void* midl_user_allocate(SIZE_T size) {
    // Uses the same heap as midl_user_free, so the two must be changed together. The memory is not
    // zeroed.
    return HeapAlloc(GetProcessHeap(), 0, size);
}
IKWRPCAPI void midl_user_free(void* p) {
    if (p != nullptr) {
        HeapFree(GetProcessHeap(), 0, p);
    }
}

IKWRPCAPI RPC_CONTEXT_HANDLE IkwRpcContextMake(RPC_BINDING_HANDLE binding, ULONGLONG contextId) {
    // Id 0 stands for "no context" in a request, so it does not get a handle.
    if (binding == nullptr || contextId == 0) {
        return nullptr;
    }
    return new (std::nothrow) Context{*static_cast<BindingRec*>(binding), contextId};
}
IKWRPCAPI ULONGLONG IkwRpcContextId(RPC_CONTEXT_HANDLE context) {
    return context != nullptr ? static_cast<Context*>(context)->id : 0;
}
IKWRPCAPI void IkwRpcContextFree(RPC_CONTEXT_HANDLE* context) {
    if (context != nullptr && *context != nullptr) {
        delete static_cast<Context*>(*context);
        *context = nullptr;
    }
}

IKWRPCAPI RPC_STATUS IkwRpcCall(RPC_BINDING_HANDLE binding, RPC_CONTEXT_HANDLE context, LPCWSTR interfaceId,
                                DWORD procNum, const BYTE* request, DWORD requestLength, BYTE* reply,
                                DWORD replyCapacity, DWORD* replyLength) {
    // Cleared first, so the early error returns below leave a length of 0.
    if (replyLength != nullptr) {
        *replyLength = 0;
    }
    // An explicit binding takes priority; otherwise the one stored in the context is used. The
    // context's id is sent in both cases.
    const BindingRec* b = binding != nullptr
                              ? static_cast<BindingRec*>(binding)
                              : (context != nullptr ? &static_cast<Context*>(context)->binding : nullptr);
    if (b == nullptr || interfaceId == nullptr) {
        return RPC_S_INVALID_BINDING;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return RPC_S_OUT_OF_MEMORY;
    }
    socklen_t len = 0;
    const sockaddr_un addr = Address(KeyOf(*b, interfaceId), len);
    // The peer is checked before the request is sent, so no call data goes to a server run by
    // another user.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || !SameUser(fd)) {
        close(fd);
        return RPC_S_SERVER_UNAVAILABLE;
    }
    SetTimeouts(fd);
    ikw::RpcWriter out;
    // DecodeRpcRequest reads these fields in the same order. The interface id is sent in lower
    // case, so a handler can compare it with one spelling.
    out.PutNarrow(ikw::ToUtf8(Lower(Str(interfaceId))).c_str());
    out.Put32(procNum);
    out.Put64(context != nullptr ? static_cast<Context*>(context)->id : 0);
    // A null request is sent as an empty block, whatever requestLength says.
    out.PutBlock(request, request != nullptr ? requestLength : 0);
    std::vector<BYTE> frame;
    const bool ok = SendFrame(fd, out.Bytes()) && RecvFrame(fd, frame);
    close(fd);
    // The server may have run the call all the same, for example when its handler takes longer
    // than the 2 seconds this end waits for a reply.
    if (!ok) {
        return RPC_S_CALL_FAILED;
    }
    RPC_STATUS status = RPC_S_OK;
    std::vector<BYTE> body;
    if (!ikw::DecodeRpcReply(frame.data(), frame.size(), replyCapacity, status, body)) {
        return RPC_X_BAD_STUB_DATA;
    }
    // The copy stays within the caller's buffer because DecodeRpcReply has already cut the body to
    // replyCapacity.
    if (reply != nullptr && !body.empty()) {
        std::memcpy(reply, body.data(), body.size());
    }
    if (replyLength != nullptr) {
        *replyLength = static_cast<DWORD>(body.size());
    }
    return status;
}
