// The two-way communication library as the substitute offers it: its entry points, the result
// codes, and the control interface that tests use. The system binds the entry points by name;
// this header serves the substitute and its tests.
#pragma once

#include "win/types.h"

// Results. Callers rely on -4, -10 and -17 (and on 0 or more meaning success); the other
// failure codes tell tests why a call failed.
constexpr int TW_OK = 0;
constexpr int TW_ERR_FAILED = -1;     // general failure (also a scripted failure)
constexpr int TW_ERR_PARAMETER = -2;  // bad name kind, null name or buffer, negative length
constexpr int TW_ERR_NOT_READY = -3;  // TWInitialize made to fail
constexpr int TW_SIZE_RETURNED = -4;  // the size is in *size: call again with a buffer
constexpr int TW_ERR_HANDLE = -5;     // no such channel handle
constexpr int TW_ERR_NO_PRINTER = -6; // the name maps to no simulated printer
constexpr int TW_ERR_CONNECT = -7;    // the printer cannot be reached (missing socket, closed port)
constexpr int TW_ERR_IO = -8;         // the connection broke
constexpr int TW_ERR_NO_CHANNEL = -9; // the printer does not offer that channel
constexpr int TW_NO_DATA = -10;       // no data within the time-out
constexpr int TW_NO_STATUS = -17;     // status not available

// One entry of the channel list (8 bytes).
struct TwChannelEntry {
    DWORD id;
    WORD mode;
    WORD pad;
};

extern "C" {
IKW_API int TWInitialize();
IKW_API int TWRelease();
IKW_API int TWGetDeviceID(int nameKind, const char* name, char* buffer, int* size);
IKW_API int TWGetAvailableChannel(int nameKind, const char* name, void* buffer, int* size);
IKW_API int TWOpenChannel(int nameKind, const char* name, DWORD channelId);
IKW_API int TWCloseChannel(int handle);
IKW_API int TWSetOption(int handle, int option, const void* data, int size);
IKW_API int TWGetOption(int handle, int option, void* data, int* size);
IKW_API int TWReceiveCancel(int handle);
IKW_API int TWGetStatus(int handle, char* buffer, int* size);
IKW_API int TWReceive(int handle, char* buffer, int* size, int timeoutMs);
IKW_API int TWSend(int handle, const char* data, int length);

// Control interface (see substitutes/twapi/README.md). 0 = done, -1 = not understood.
IKW_API int TWSimControl(const char* command);
// Answers a question ("initialize-count", "sent <handle>", ...) as text; the text's length, or
// -1 when the question is not understood; `out` receives at most size - 1 characters.
IKW_API int TWSimQuery(const char* question, char* out, int size);
}
