/*
 * Splits a setup command line at blanks into /name=value switches and fills a SetupCommand from
 * them. Names match without regard to case, switches may come in any order, and none is required.
 * Parsing stops at the first bad word with an error text that quotes it.
 */
#include "twapiset/SetupCommandLine.h"

#include "ikw/text.h"

namespace twapiset {
namespace {

constexpr UINT kFirstUserMessage = 0x0400;
constexpr UINT kLastMessage = 0xFFFF;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Eight digits are the most a DWORD holds, so the sum cannot overflow: "1F" gives 1 * 16 + 15 =
// 31. A 0x prefix is refused, as x is no digit.
bool ParseHex(std::u16string_view text, DWORD& value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    value = 0;
    for (const char16_t c : text) {
        int digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return false;
        }
        value = value * 16 + static_cast<DWORD>(digit);
    }
    return true;
}

// "WM:<window>;<message>".
bool ParseReturn(std::u16string_view value, SetupCommand& command) {
    if (value.size() < 3 || !ikw::EqualNoCase(value.substr(0, 3), u"WM:")) {
        return false;
    }
    value.remove_prefix(3);
    const std::size_t semicolon = value.find(u';');
    DWORD window = 0;
    DWORD message = 0;
    // "WM:1A2B;0401" gives window 6699 and message 1025. A second semicolon would fall into the
    // message text and fail there. `command` is untouched until both numbers have passed.
    if (semicolon == std::u16string_view::npos || !ParseHex(value.substr(0, semicolon), window) ||
        !ParseHex(value.substr(semicolon + 1), message) || message < kFirstUserMessage ||
        message > kLastMessage) {
        return false;
    }
    command.hasReturn = true;
    command.window = window;
    command.message = message;
    return true;
}

} // namespace

// On failure `command` keeps the switches read before the bad word, so it is complete only when
// true is returned. `error` is not cleared on success.
bool ParseSetupCommand(std::u16string_view arguments, SetupCommand& command, std::string& error) {
    command = SetupCommand{};
    bool seenAction = false;
    bool seenTarget = false;
    std::size_t at = 0;
    while (at < arguments.size()) {
        if (IsBlank(arguments[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        // Quotes have no special meaning, so a value cannot contain a blank.
        while (end < arguments.size() && !IsBlank(arguments[end])) {
            ++end;
        }
        const std::u16string_view word = arguments.substr(at, end - at);
        at = end;
        // The first equals sign divides the word; later ones belong to the value.
        const std::size_t equals = word.find(u'=');
        if (word[0] != u'/' || equals == std::u16string_view::npos) {
            error = "not a switch: " + ikw::ToUtf8(word);
            return false;
        }
        const std::u16string_view name = word.substr(1, equals - 1);
        const std::u16string_view value = word.substr(equals + 1);
        bool ok = true;
        bool twice = false;
        if (ikw::EqualNoCase(name, u"Act")) {
            // A flag is needed because "/Act=" with an empty value is accepted and must still
            // count as given.
            twice = seenAction;
            seenAction = true;
            command.action = value;
        } else if (ikw::EqualNoCase(name, u"TWP")) {
            twice = seenTarget;
            seenTarget = true;
            command.target = value;
        } else if (ikw::EqualNoCase(name, u"Ret")) {
            twice = command.hasReturn;
            // A repeated switch is not parsed, so the first window and message stay in place.
            ok = twice || ParseReturn(value, command);
        } else if (ikw::EqualNoCase(name, u"Agt")) {
            twice = command.agent != -1;
            if (ikw::EqualNoCase(value, u"On")) {
                command.agent = 1;
            } else if (ikw::EqualNoCase(value, u"Off")) {
                command.agent = 0;
            } else {
                ok = false;
            }
        } else {
            error = "unknown switch: " + ikw::ToUtf8(word);
            return false;
        }
        // Tested before `ok`, so a repeated /Agt with a bad value is reported as given twice.
        if (twice) {
            error = "given twice: " + ikw::ToUtf8(word);
            return false;
        }
        if (!ok) {
            error = "unreadable value: " + ikw::ToUtf8(word);
            return false;
        }
    }
    return true;
}

} // namespace twapiset
