// Any reply on any status channel, with any ink count from the profile: no status object or
// one that the tables describe, with condition bits only for the slots the count allows.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "FuzzCheck.h"
#include "engine/CStatusInfo.h"
#include "engine/CTwApiChannel.h"

namespace {

constexpr int kInkCounts[] = {4, 0, -1, 3, 8, 9, 10, 0x7FFFFFFF};

bool IsTableRow(const StatusInfoRow& row) {
    for (const StatusInfoRow& r : g_StatusInfoTable) {
        if (r.ChannelType == row.ChannelType && r.StatusNo == row.StatusNo && r.MainMsgId == row.MainMsgId) {
            return true;
        }
    }
    return false;
}

bool IsButton(int id, bool second) {
    for (const int b : {1600, 1601, 1605, 1606, 1608, 1612, 1614}) {
        if (id == b) {
            return true;
        }
    }
    return second && id == 0;
}

DWORD SlotMask(int inkColorNum) {
    const int slots = inkColorNum < 0 ? 0 : (inkColorNum > 8 ? 8 : inkColorNum);
    return slots == 8 ? 0xFFFFFFFFu : ((1u << (4 * slots)) - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x20000) {
        return 0;
    }
    // The first byte picks the channel (the table's rows and its end row) and the ink count.
    const DWORD channel = g_StatusChannelTable[(data[0] & 0x07) % std::size(g_StatusChannelTable)].dwChannel;
    StatusEnvironment env;
    env.nInkColorNum = kInkCounts[(data[0] >> 3) % std::size(kInkCounts)];
    const BOOL remote = (data[0] & 0x40) != 0;
    const BOOL reset = (data[0] & 0x80) != 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    CStatusInfo info;
    CPrinterStatus* status =
        info.CreateStatusObject(env, channel, reply.data(), static_cast<int>(reply.size()), 0, remote, reset);
    if (status == nullptr) {
        return 0;
    }
    const StatusInfoRow& row = status->GetStatusInfo();
    FUZZ_CHECK(IsTableRow(row));
    FUZZ_CHECK(IsButton(row.Button1Id, false) && IsButton(row.Button2Id, true));
    DispTypeRow disp{};
    FUZZ_CHECK(status->GetDispTypeInfo(&disp) == 1 && disp.DispType == row.DispType);
    StatusBuff buff;
    if (status->GetStatusBuff(&buff) == 1) {
        FUZZ_CHECK((buff.dwErrorCondition & ~SlotMask(env.nInkColorNum)) == 0);
        FUZZ_CHECK(CStatusInfo::GetStatusNo(&buff, env.nInkColorNum) == row.StatusNo ||
                   CStatusInfo::SearchStatusInfo(1, CStatusInfo::GetStatusNo(&buff, env.nInkColorNum)) < 0);
        FUZZ_CHECK(status->GetPrintingState() == (buff.bStatus == 3 ? 2 : 1));
    } else {
        FUZZ_CHECK(status->GetPrintingState() == 0);
    }
    DeleteStatusObject(status);
    return 0;
}
