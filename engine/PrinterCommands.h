// The printer's command frames: two letters, a 16-bit little-endian parameter length, then the
// parameters. Each fixed command is kept as its whole frame.
#pragma once

#include "win/types.h"

inline constexpr char kCmdPe[] = {'p', 'e', 0x01, 0x00, 0x01};
inline constexpr char kCmdPj[] = {'p', 'j', 0x01, 0x00, 0x01};
inline constexpr char kCmdRs[] = {'r', 's', 0x01, 0x00, 0x01};
// Cartridge-chip replacement reset.
inline constexpr char kCmdEx[] = {'e', 'x', 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x00};
// The print-server probe.
inline constexpr char kCmdSt[] = {'s', 't', 0x01, 0x00, 0x01};
// Ink information: the one-byte form (remaining pages) and the two-byte form, whose last byte is
// the cartridge number counted from 1 (0 for the layout of type 1).
inline constexpr char kCmdIiShort[] = {'i', 'i', 0x01, 0x00, 0x01};
inline constexpr char kCmdIiLong[] = {'i', 'i', 0x02, 0x00, 0x01, 0x00};

// Job reset: "rj", the parameter length, 00, the kind, the flags (u32 little-endian), the data.
inline constexpr int kRjHeaderSize = 10;
// The data is the host information's job name, which never holds more.
inline constexpr int kRjMaxData = 32;
// Every request is built in a buffer of this size.
inline constexpr int kCommandBufferSize = 256;

// The channel id on which commands travel inside SNMP requests, and the one local channel that
// takes the cartridge-chip reset.
inline constexpr DWORD kSnmpChannel = 4;
inline constexpr DWORD kChipResetChannel = 0x10000005;
