// What one simulated printer holds: identity, channels, status, inks, job and cartridge chips.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace printersim {

// Channel mode bits as the two-way library reports them.
constexpr std::uint16_t kModeCommand = 0x0003;
constexpr std::uint16_t kModeStatus = 0x0004;
constexpr std::uint16_t kModeNetwork = 0x8000;

// Channel ids the system knows.
constexpr std::uint32_t kChannelSnmp = 4;
constexpr std::uint32_t kChannelLocalCommand = 0x10000005;
constexpr std::uint32_t kChannelStatusA = 0x10010003;
constexpr std::uint32_t kChannelStatusB = 0x10000003;
constexpr std::uint32_t kChannelShortStatus = 0x02000001;

struct Channel {
    std::uint32_t id = 0;
    std::uint16_t mode = 0;
};

struct Ink {
    std::uint16_t code = 1;   // 1 black, 3 cyan, 4 magenta, 5 yellow, or a 16-bit code
    std::uint8_t color = 0;   // 0 black, 1 cyan, 2 magenta, 3 yellow
    std::uint8_t level = 100; // percent; values above 100 are sent as they are
    char special = 0;         // 'n' no cartridge, 'r' replace, 'w' wrong, 'i' other kind; 0 = level
    std::uint8_t extra = 0;   // fourth byte of 4-byte ink entries
};

struct Job {
    bool active = false;
    std::uint8_t kind = 0;
    std::uint32_t id = 0;
    std::string name;
};

// One cartridge chip as the "ii" command reports it.
struct Chip {
    std::uint8_t version = 1;
    std::uint8_t year = 10;
    std::uint8_t month = 5;
    std::uint16_t ic1 = 0;
    std::uint16_t ic2 = 0;
    std::uint8_t ik1 = 0;
    std::uint8_t ik2 = 0;
    std::string log = "NORVA";
    int terminator = 0x0C; // -1 = the reply lacks its terminator
    // A cartridge of the maker: its slot's bit stays clear in a logo word made from the chips.
    bool genuine = true;
};

// The vendor text of a chip that is not the maker's, when the scenario names none.
inline constexpr char kOtherVendorText[] = "GENERIC";
// Vendor texts travel between "LOG:" and ";" of the chip reply.
constexpr std::size_t kMaxVendorText = 64;
bool IsVendorText(const std::string& text);

enum class StatusForm { Coded, Text };

struct PrinterState {
    std::string name = "printer";
    std::string deviceId = "MFG:NORVA;MDL:NQ-Q7;CMD:NVPL,BDC,D4;CLS:PRINTER;";
    std::vector<Channel> channels;
    StatusForm form = StatusForm::Coded;
    // 1 = answers the "st" probe on the tunnel, 0 = network interface without it.
    int printServer = 1;
    std::string community = "public";

    std::uint8_t state = 4;
    int error = -1; // -1 = no error field
    std::vector<std::uint8_t> warnings;
    std::vector<Ink> inks;
    int inkEntrySize = 3;
    bool cancelRequest = false;
    Job job;
    std::vector<std::uint8_t> rcCode; // field 0x0E, most significant first; empty = not sent
    std::vector<std::uint8_t> logo;   // field 0x24; empty = not sent
    bool logoFromChips = false;       // field 0x24 made from the chips: bit i for chip i not genuine
    std::vector<std::uint8_t> ext;    // field 0x1F; empty = not sent
    int rcByte = -1;                  // the text form's "RC:"; -1 = not sent
    int textTerminator = 0x0C;        // -1 = the text reply lacks its terminator
    std::uint8_t shortStatusNo = 0;   // the short form's status number

    std::vector<Chip> chips;
    int remainBlack = -1; // "IR:" pages; -1 = NAVL
    int remainColor = -1;

    // Replies that replace the built-in ones, by the command's two letters.
    std::map<std::string, std::string> replies;

    bool offline = false;
};

// Channels of a local (USB-like) printer and of a network printer.
std::vector<Channel> DefaultLocalChannels();
std::vector<Channel> DefaultNetworkChannels();
// Four inks at the given level, in the slots of the sample model's cartridges: cyan, yellow,
// magenta, black.
std::vector<Ink> DefaultInks(std::uint8_t level = 80);
// The two bytes of the logo word, most significant first: bit i of the low byte set for each of
// the first eight chips that is not genuine.
std::vector<std::uint8_t> LogoFromChips(const std::vector<Chip>& chips);

} // namespace printersim
