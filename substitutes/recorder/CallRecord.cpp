/*
 * Gathers what a started program can see of its own call into one JSON object and appends it to a
 * log. The option file named on the command line is read during the call, and its text joins the
 * record under "file". When there is no such file, that key is absent and the rest is still
 * logged. The exit code comes from a setting, so a caller can be shown any result.
 */
#include "CallRecord.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

constexpr const char16_t* kLogPath = u"C:\\ikw-recorder.log";

// The quoted path after " /FU ", empty when there is none.
std::u16string FileArgument(std::u16string_view line) {
    // The opening quote is part of the search, so an unquoted path is not found. From /FU
    // "C:\a.txt" the result is C:\a.txt; without a closing quote it is empty.
    constexpr std::u16string_view kSwitch = u"/FU \"";
    const auto at = line.find(kSwitch);
    if (at == std::u16string_view::npos) {
        return {};
    }
    const auto start = at + kSwitch.size();
    const auto end = line.find(u'"', start);
    return end == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(line.substr(start, end - start));
}

// The file as UTF-16 text: whether it starts with a byte-order mark and ends with a zero
// character, and the text between. A file that does not open gives no record.
void RecordFile(const std::u16string& path, nlohmann::json& record) {
    std::string host;
    DWORD error = 0;
    if (path.empty() || !ikw::MapPath(path, host, error)) {
        return;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Bytes pair up low byte first: FF FE becomes 0xFEFF. The unsigned casts stop bytes from 0x80
    // up from being sign-extended into the other half. A last unpaired byte is left out and shows
    // only as "oddBytes".
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    const bool bom = !text.empty() && text.front() == u'\xFEFF';
    if (bom) {
        text.erase(0, 1);
    }
    const bool zero = !text.empty() && text.back() == u'\0';
    if (zero) {
        text.pop_back();
    }
    record["file"] = {{"path", ikw::ToUtf8(path)},
                      {"text", ikw::ToUtf8(text)},
                      {"byteOrderMark", bom},
                      {"zeroEnded", zero},
                      {"oddBytes", bytes.size() % 2 != 0}};
}

} // namespace

int RecordCall(LPWSTR lpCmdLine, int nCmdShow) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    nlohmann::json record = {
        {"program", ikw::ToUtf8(ikw::WideView(program))},
        {"commandLine", ikw::ToUtf8(ikw::WideView(GetCommandLineW()))},
        {"arguments", ikw::ToUtf8(ikw::WideView(lpCmdLine))},
        {"currentDirectory", ikw::ToUtf8(ikw::CurrentDirectory())},
        {"show", nCmdShow},
    };
    RecordFile(FileArgument(ikw::WideView(GetCommandLineW())), record);
    std::string host;
    DWORD error = 0;
    if (!ikw::MapPath(kLogPath, host, error)) {
        return 1;
    }
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw and lose the record.
    ikw::AppendCallRecord(kLogPath, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return std::atoi(ikw::Setting("IKW_RECORDER_EXIT", "0").c_str());
}
