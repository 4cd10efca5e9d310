// PlaySoundW through ALSA, on its default device or the one IKW_SOUND_DEVICE names (an ALSA PCM
// name: "null" plays nothing, "plughw:1" a second card). Every call is also recorded for tests
// (ikw/sound.h).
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

// pszSound is a name or MAKEINTRESOURCE(id); NULL or SND_PURGE stops what plays. With SND_RESOURCE
// the sound is a "WAVE" resource of hmod, with SND_MEMORY a WAVE image in memory (as long as its
// RIFF header says), else a file. FALSE answers a sound that is not there, one that is not PCM of
// 8 or 16 bits in one or two channels or is damaged, and a device that cannot be opened or is
// busy (SND_NOWAIT); each with one line on standard error. SND_ASYNC returns once the device has
// taken the sound; a new sound stops the one playing.
WINUSERAPI BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
