// PlaySoundW without a sound card: every call is recorded for tests (ikw/sound.h).
#pragma once

#include "win/types.h"

#define SND_SYNC 0x00000000
#define SND_ASYNC 0x00000001
#define SND_NODEFAULT 0x00000002
#define SND_MEMORY 0x00000004
#define SND_LOOP 0x00000008
#define SND_NOSTOP 0x00000010
#define SND_PURGE 0x00000040
#define SND_APPLICATION 0x00000080
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_ALIAS_ID 0x00110000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004

// pszSound is a name or MAKEINTRESOURCE(id); NULL stops what plays. With SND_RESOURCE the sound
// is a "WAVE" resource of hmod, and FALSE answers one that is not there.
WINUSERAPI BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
