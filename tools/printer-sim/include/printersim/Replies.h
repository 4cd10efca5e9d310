// The bytes a simulated printer answers: the three status reply forms, the cartridge chip
// reply and the command replies. Pure functions of the printer's state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "printersim/PrinterModel.h"

namespace printersim {

std::string CodedStatusReply(const PrinterState& printer);
std::string TextStatusReply(const PrinterState& printer);
std::string ShortStatusReply(const PrinterState& printer);
// The form a status read on `channelId` gets: the short form on the kind-2 channel, else the
// printer's configured form.
std::string StatusReplyFor(const PrinterState& printer, std::uint32_t channelId);

std::string ChipInfoReply(const Chip& chip);
std::string RemainPagesReply(const PrinterState& printer);

// Answers one command frame (two letters, u16 LE parameter length, parameters). Also applies
// what the command does to the printer ("rs" clears an error, "rj" ends the job, ...).
// Unknown or malformed commands get the error reply "<letters>:NA;".
std::string CommandReply(PrinterState& printer, std::string_view frame);

} // namespace printersim
