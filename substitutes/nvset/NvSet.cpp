// Entry points of the driver's settings library. The system only checks that they resolve;
// each answers a failure so that a caller that did use them would not go on with a device
// context or handle that does not exist.
#include "win/types.h"

#define NVDM_EXPORT extern "C" __attribute__((visibility("default")))

NVDM_EXPORT HANDLE NVDM_OpenW(LPCWSTR, LPCWSTR) {
    return nullptr;
}
NVDM_EXPORT BOOL NVDM_GetDriverInfo(HANDLE, LPVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT int NVDM_GetCommandLevel(HANDLE) {
    return 0;
}
NVDM_EXPORT BOOL NVDM_GetRange(HANDLE, DWORD, LPVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT BOOL NVDM_GetData(HANDLE, DWORD, LPVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT BOOL NVDM_SetData(HANDLE, DWORD, LPCVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT HDC NVDM_CreateDC(HANDLE) {
    return nullptr;
}
NVDM_EXPORT HDC NVDM_ResetDC(HANDLE, HDC) {
    return nullptr;
}
NVDM_EXPORT BOOL NVDM_DeleteDC(HANDLE, HDC) {
    return FALSE;
}
NVDM_EXPORT BOOL NVDM_GetDevMode(HANDLE, LPVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT BOOL NVDM_UpdateDevMode(HANDLE, LPVOID, DWORD) {
    return FALSE;
}
NVDM_EXPORT BOOL NVDM_Close(HANDLE) {
    return FALSE;
}
