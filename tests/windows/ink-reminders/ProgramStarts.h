// What the driver's ordering and ink monitor programs were started for, read back from the
// parameter files they are handed, which stay in the temporary folder for them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace inkreminders {

// The quoted value after `name` ("<no name>" without one).
inline std::string QuotedAfter(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + "\"");
    if (at == std::string::npos) {
        return "<no" + name + ">";
    }
    const std::size_t start = at + name.size() + 1;
    return text.substr(start, text.find('"', start) - start);
}

// By parameter file name: "AUTO10" for an order reminder (its order type), "L03" for the ink
// monitor (its mode and ink).
inline std::map<std::string, std::string> ProgramStarts(const ikw::testing::TestRoot& root) {
    constexpr char kTempFolder[] = "C:\\Windows\\Temp";
    std::map<std::string, std::string> starts;
    const std::string folder = root.Host(kTempFolder);
    if (!std::filesystem::exists(folder)) {
        return starts;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("IK_", 0) != 0) {
            continue;
        }
        const std::string bytes = root.ReadFile(std::string(kTempFolder) + "\\" + name);
        const std::string text =
            ikw::ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
        starts[name] = text.rfind("/PPOP", 0) == 0 ? QuotedAfter(text, " /PS ") + QuotedAfter(text, " /X ")
                                                   : QuotedAfter(text, " /T ");
    }
    return starts;
}

} // namespace inkreminders
