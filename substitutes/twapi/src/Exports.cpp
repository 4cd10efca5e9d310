// The entry points of the two-way communication library. Each variant of the library is this
// file built with some entry points left out (TWAPI_OMIT_<name>) or with TWGetEnvInfo added.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Channel.h"
#include "Control.h"
#include "Target.h"
#include "twapi/TwApi.h"

namespace {

using twapi::Channel;
using twapi::Control;

std::mutex g_tableLock;
std::map<int, std::shared_ptr<Channel>> g_channels;
// Handles count up from 1 and are never reused while the library stays loaded.
[[maybe_unused]] int g_lastHandle = 0;

[[maybe_unused]] IKW_POLL_PATH std::shared_ptr<Channel> Find(int handle) {
    std::lock_guard guard(g_tableLock);
    const auto it = g_channels.find(handle);
    return it == g_channels.end() ? nullptr : it->second;
}

[[maybe_unused]] std::optional<int> Enter(const char* entry, bool second) {
    Control::Instance().LoadFileOnce();
    return Control::Instance().Enter(entry, second);
}

// The two-call size protocol: no buffer (or one too small) gets TW_SIZE_RETURNED and the size
// needed; a buffer that fits gets the bytes and `result`.
[[maybe_unused]] int Deliver(const std::string& data, char* buffer, int* size, int result) {
    const int needed = static_cast<int>(data.size());
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return TW_SIZE_RETURNED;
    }
    std::memcpy(buffer, data.data(), data.size());
    *size = needed;
    return result;
}

// Asks the printer a name reaches with `query` and answers by the size protocol with the count
// of `recordSize`-byte records in the reply.
[[maybe_unused]] int AskPrinter(int nameKind, const char* name, char* buffer, int* size,
                                int (*query)(const twapi::Target&, std::string&), std::size_t recordSize) {
    if (size == nullptr) {
        return TW_ERR_PARAMETER;
    }
    twapi::Target target;
    int r = twapi::ResolveTarget(nameKind, name, target);
    std::string reply;
    if (r == 0) {
        r = query(target, reply);
    }
    return r != 0 ? r : Deliver(reply, buffer, size, static_cast<int>(reply.size() / recordSize));
}

// Hands out an answer a channel holds; once delivered it is let go, so the next call fetches anew.
[[maybe_unused]] int DeliverHeld(std::string& held, bool& holding, char* buffer, int* size) {
    const int r = Deliver(held, buffer, size, static_cast<int>(held.size()));
    if (r >= 0) {
        holding = false;
        held.clear();
    }
    return r;
}

} // namespace

extern "C" {

#ifndef TWAPI_OMIT_TWInitialize
IKW_API int TWInitialize() {
    if (const auto forced = Enter("TWInitialize", false)) {
        return *forced;
    }
    return Control::Instance().OnInitialize();
}
#endif

#ifndef TWAPI_OMIT_TWRelease
IKW_API int TWRelease() {
    if (const auto forced = Enter("TWRelease", false)) {
        return *forced;
    }
    return Control::Instance().OnRelease();
}
#endif

#ifndef TWAPI_OMIT_TWGetDeviceID
IKW_API int TWGetDeviceID(int nameKind, const char* name, char* buffer, int* size) {
    if (const auto forced = Enter("TWGetDeviceID", buffer != nullptr)) {
        return *forced;
    }
    return AskPrinter(nameKind, name, buffer, size, twapi::QueryDeviceId, 1);
}
#endif

#ifndef TWAPI_OMIT_TWGetAvailableChannel
IKW_API int TWGetAvailableChannel(int nameKind, const char* name, void* buffer, int* size) {
    if (const auto forced = Enter("TWGetAvailableChannel", buffer != nullptr)) {
        return *forced;
    }
    return AskPrinter(nameKind, name, static_cast<char*>(buffer), size, twapi::QueryChannels, 8);
}
#endif

#ifndef TWAPI_OMIT_TWOpenChannel
IKW_API int TWOpenChannel(int nameKind, const char* name, DWORD channelId) {
    if (const auto forced = Enter("TWOpenChannel", false)) {
        return *forced;
    }
    twapi::Target target;
    int r = twapi::ResolveTarget(nameKind, name, target);
    if (r != 0) {
        return r;
    }
    std::shared_ptr<Channel> channel = twapi::OpenChannel(target, channelId, r);
    if (!channel) {
        return r;
    }
    std::lock_guard guard(g_tableLock);
    const int handle = ++g_lastHandle;
    g_channels[handle] = std::move(channel);
    return handle;
}
#endif

#ifndef TWAPI_OMIT_TWCloseChannel
IKW_API int TWCloseChannel(int handle) {
    if (const auto forced = Enter("TWCloseChannel", false)) {
        return *forced;
    }
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard guard(g_tableLock);
        const auto it = g_channels.find(handle);
        if (it == g_channels.end()) {
            return TW_ERR_HANDLE;
        }
        channel = std::move(it->second);
        g_channels.erase(it);
    }
    channel->Cancel(); // a receive still waiting on it gives up
    Control::Instance().ForgetHandle(handle);
    return TW_OK;
}
#endif

#ifndef TWAPI_OMIT_TWSetOption
IKW_API int TWSetOption(int handle, int /*option*/, const void* /*data*/, int /*size*/) {
    if (const auto forced = Enter("TWSetOption", false)) {
        return *forced;
    }
    return Find(handle) ? TW_ERR_FAILED : TW_ERR_HANDLE; // no options are offered
}
#endif

#ifndef TWAPI_OMIT_TWGetOption
IKW_API int TWGetOption(int handle, int /*option*/, void* /*data*/, int* /*size*/) {
    if (const auto forced = Enter("TWGetOption", false)) {
        return *forced;
    }
    return Find(handle) ? TW_ERR_FAILED : TW_ERR_HANDLE;
}
#endif

#ifndef TWAPI_OMIT_TWReceiveCancel
IKW_API int TWReceiveCancel(int handle) {
    if (const auto forced = Enter("TWReceiveCancel", false)) {
        return *forced;
    }
    const std::shared_ptr<Channel> channel = Find(handle);
    if (!channel) {
        return TW_ERR_HANDLE;
    }
    channel->Cancel();
    std::lock_guard guard(channel->lock);
    channel->hasReply = false;
    channel->reply.clear();
    channel->Drain();
    return TW_OK;
}
#endif

#ifndef TWAPI_OMIT_TWGetStatus
IKW_API IKW_POLL_PATH int TWGetStatus(int handle, char* buffer, int* size) {
    if (const auto forced = Enter("TWGetStatus", buffer != nullptr)) {
        return *forced;
    }
    if (size == nullptr) {
        return TW_ERR_PARAMETER;
    }
    const std::shared_ptr<Channel> channel = Find(handle);
    if (!channel) {
        return TW_ERR_HANDLE;
    }
    std::lock_guard guard(channel->lock);
    // A first call always asks the printer: an answer that its caller never took is dropped,
    // so no stale status is given out.
    if (buffer == nullptr) {
        channel->hasStatus = false;
        channel->status.clear();
    }
    if (!channel->hasStatus) {
        const int r = channel->FetchStatus(channel->status);
        if (r != 1) {
            return r;
        }
        // A status of no bytes is none at all: nothing is held for the next call.
        if (channel->status.empty()) {
            return TW_OK;
        }
        channel->hasStatus = true;
    }
    const int length = static_cast<int>(channel->status.size());
    if (buffer == nullptr && Control::Instance().StatusFirstAnswersSize()) {
        *size = length;
        return length;
    }
    return DeliverHeld(channel->status, channel->hasStatus, buffer, size);
}
#endif

#ifndef TWAPI_OMIT_TWReceive
IKW_API int TWReceive(int handle, char* buffer, int* size, int timeoutMs) {
    if (const auto forced = Enter("TWReceive", buffer != nullptr)) {
        return *forced;
    }
    if (size == nullptr) {
        return TW_ERR_PARAMETER;
    }
    const std::shared_ptr<Channel> channel = Find(handle);
    if (!channel) {
        return TW_ERR_HANDLE;
    }
    std::lock_guard guard(channel->lock);
    if (!channel->hasReply) {
        const int r = channel->WaitReply(channel->reply, timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0);
        if (r != 1) {
            return r;
        }
        channel->hasReply = true;
    }
    return DeliverHeld(channel->reply, channel->hasReply, buffer, size);
}
#endif

#ifndef TWAPI_OMIT_TWSend
IKW_API int TWSend(int handle, const char* data, int length) {
    if (const auto forced = Enter("TWSend", false)) {
        return *forced;
    }
    if (length < 0 || (data == nullptr && length > 0)) {
        return TW_ERR_PARAMETER;
    }
    const std::string_view bytes(data == nullptr ? "" : data, static_cast<std::size_t>(length));
    std::shared_ptr<Channel> channel;
    {
        // Recorded while the handle is known to be open, so that a close never leaves a record behind.
        std::lock_guard table(g_tableLock);
        const auto it = g_channels.find(handle);
        if (it == g_channels.end()) {
            return TW_ERR_HANDLE;
        }
        channel = it->second;
        Control::Instance().RecordSend(handle, bytes);
    }
    std::lock_guard guard(channel->lock);
    return channel->Send(bytes);
}
#endif

#ifdef TWAPI_WITH_ENVINFO
// Offered by the later generation only; the system only looks it up.
IKW_API int TWGetEnvInfo(int /*kind*/, void* /*buffer*/, int* size) {
    if (size != nullptr) {
        *size = 0;
    }
    return TW_OK;
}
#endif

IKW_API int TWSimControl(const char* command) {
    return command != nullptr && Control::Instance().Apply(command) ? 0 : -1;
}

IKW_API int TWSimQuery(const char* question, char* out, int size) {
    if (question == nullptr) {
        return -1;
    }
    const std::optional<std::string> answer = Control::Instance().Query(question);
    if (!answer) {
        return -1;
    }
    if (out != nullptr && size > 0) {
        const std::size_t n = std::min(answer->size(), static_cast<std::size_t>(size - 1));
        std::memcpy(out, answer->data(), n);
        out[n] = 0;
    }
    return static_cast<int>(answer->size());
}

} // extern "C"
