/*
 * Takes the option file's path out of a start-up command line and judges whether a path is one
 * that may be deleted. The extraction checks nothing about the path it returns, so the second
 * function has to be asked before a deletion; it looks at the path's text only and never at the
 * file.
 */
#include "foundation/StartupEntry.h"

#include "ikw/text.h"
#include "win/file.h"

namespace {

constexpr std::u16string_view kFileSwitch = u"/FU";
constexpr std::u16string_view kOptionPrefix = u"IK_";

std::size_t FindNoCase(std::u16string_view text, std::u16string_view what) {
    // Written as a sum because the sizes are unsigned: a subtraction would wrap when `what` is
    // longer than the text.
    for (std::size_t at = 0; at + what.size() <= text.size(); ++at) {
        if (ikw::EqualNoCase(text.substr(at, what.size()), what)) {
            return at;
        }
    }
    return std::u16string_view::npos;
}

} // namespace

std::u16string OptionFileOfRunValue(std::u16string_view value) {
    const std::size_t fileSwitch = FindNoCase(value, kFileSwitch);
    if (fileSwitch == std::u16string_view::npos) {
        return {};
    }
    // The search starts behind the switch, so the quotes around the program path are passed over:
    // "C:\t.exe" /FU "C:\o.dat" gives C:\o.dat.
    const std::size_t open = value.find(u'"', fileSwitch + kFileSwitch.size());
    if (open == std::u16string_view::npos) {
        return {};
    }
    const std::size_t close = value.find(u'"', open + 1);
    if (close == std::u16string_view::npos) {
        return {};
    }
    return std::u16string(value.substr(open + 1, close - open - 1));
}

BOOL IsTempOptionFile(std::u16string_view path) {
    WCHAR temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) {
        return FALSE;
    }
    const std::size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos) {
        return FALSE;
    }
    const std::u16string_view folder = path.substr(0, slash + 1);
    const std::u16string_view name = path.substr(slash + 1);
    // GetTempPathW ends its path with a backslash, so `folder` keeps its own for the comparison. A
    // subfolder fails, and so does the bare name "IK_".
    return ikw::EqualNoCase(folder, std::u16string_view(temp, length)) &&
                   name.size() > kOptionPrefix.size() &&
                   ikw::EqualNoCase(name.substr(0, kOptionPrefix.size()), kOptionPrefix)
               ? TRUE
               : FALSE;
}
