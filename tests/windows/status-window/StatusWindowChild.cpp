// A second status window in a process of its own: `status_window_child ROOT VIEWTYPE [JOBID]`
// opens the window for the test's printer in the test's root, with a job request when a job id
// is given, and writes what the window's call returned.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JobBlock.h"
#include "StatusWindowChild.h"
#include "ikw/machine.h"
#include "windows/CDetail.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    ikw::SetSetting("IKW_ROOT", argv[1]);
    const int viewType = std::atoi(argv[2]);
    std::vector<BYTE> block;
    if (argc > 3) {
        const std::string id = argv[3];
        block = jobblock::MakeBlock({{JOBREQ_ENTRY_JOBID, std::u16string(id.begin(), id.end())}}, {});
    }
    HMODULE res = statuswin::UsePrinter();
    if (res == nullptr) {
        std::printf("no printer\n");
        return 1;
    }
    CDetail detail;
    const int result = detail.DoModal(
        statuswin::kPrinter, statuswin::kPort, statuswin::kModel, statuswin::kProfile, 0, viewType,
        block.empty() ? nullptr : block.data(), static_cast<DWORD>(block.size()), res);
    std::printf("%d %d\n", result, detail.IsHandedOver());
    std::fflush(stdout);
    return 0;
}
