// Messages from another process to the layer's controls and to a class that declares its own
// pointer messages: one that carries an address of the sender's memory is refused (answered 0,
// the sender told ERROR_ACCESS_DENIED) and traced by the receiver, which lives on; values still
// arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "ikw/pointermessages.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/controls.h"
#include "win/windows.h"

namespace {

using ikw::testing::ChildProcess;

// An address made up by the sender: nothing lives there in the receiver (and it is odd, so a
// structure read through it would be misaligned too).
constexpr LPARAM kMadeUp = 0x4141414141;

class ControlPeer {
public:
    ControlPeer() : m_peer("control_peer", {}, true) {
        for (std::string line = m_peer.ReadLine(); !line.empty() && line != "ready";
             line = m_peer.ReadLine()) {
            const std::size_t space = line.find(' ');
            if (space != std::string::npos) {
                m_windows[line.substr(0, space)] = reinterpret_cast<HWND>(
                    static_cast<ULONG_PTR>(std::strtoul(line.c_str() + space + 1, nullptr, 16)));
            }
        }
    }
    ~ControlPeer() { m_peer.Kill(); }
    HWND operator[](const std::string& name) const {
        const auto it = m_windows.find(name);
        return it != m_windows.end() ? it->second : nullptr;
    }
    // The receiver's next line that names a refusal, which it writes before it answers; "" when
    // it ends first (or writes none within the long wait a broken receiver gets).
    std::string NextRefusal() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            const std::string line = m_peer.ReadLine(std::chrono::seconds(30), &ended);
            if (line.find("refused") != std::string::npos) {
                return line;
            }
        }
        return "";
    }
    // What the receiver writes up to its end, and its exit code.
    int Close(std::string& rest) {
        PostMessageW(m_windows["host"], WM_CLOSE, 0, 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            rest += m_peer.ReadLine(std::chrono::minutes(2), &ended) + "\n";
        }
        return m_peer.Wait();
    }

private:
    ChildProcess m_peer;
    std::map<std::string, HWND> m_windows;
};

std::string Hex(UINT msg) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", msg);
    return text;
}

struct PointerCase {
    const char* window;
    const char* name;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Each message of each class the layer registers (and of the declared class) whose parameter
// the receiver would follow; the system's own below WM_USER among them.
const PointerCase kPointerCases[] = {
    {"list", "LVM_HITTEST", LVM_HITTEST, 0, kMadeUp},
    {"list", "LVM_GETITEMRECT", LVM_GETITEMRECT, 0, kMadeUp},
    {"list", "LVM_GETITEMPOSITION", LVM_GETITEMPOSITION, 0, kMadeUp},
    {"list", "LVM_SETITEMSTATE", LVM_SETITEMSTATE, 0, kMadeUp},
    {"list", "LVM_SORTITEMS", LVM_SORTITEMS, 0, kMadeUp},
    {"list", "LVM_GETITEMW", LVM_GETITEMW, 0, kMadeUp},
    {"list", "LVM_SETITEMW", LVM_SETITEMW, 0, kMadeUp},
    {"list", "LVM_INSERTITEMW", LVM_INSERTITEMW, 0, kMadeUp},
    {"list", "LVM_FINDITEMW", LVM_FINDITEMW, static_cast<WPARAM>(-1), kMadeUp},
    {"list", "LVM_GETSTRINGWIDTHW", LVM_GETSTRINGWIDTHW, 0, kMadeUp},
    {"list", "LVM_GETCOLUMNW", LVM_GETCOLUMNW, 0, kMadeUp},
    {"list", "LVM_SETCOLUMNW", LVM_SETCOLUMNW, 0, kMadeUp},
    {"list", "LVM_INSERTCOLUMNW", LVM_INSERTCOLUMNW, 0, kMadeUp},
    {"list", "LVM_GETITEMTEXTW", LVM_GETITEMTEXTW, 0, kMadeUp},
    {"list", "LVM_SETITEMTEXTW", LVM_SETITEMTEXTW, 0, kMadeUp},
    {"list", "WM_GETTEXT", WM_GETTEXT, 16, kMadeUp},
    {"rich", "EM_GETCHARFORMAT", EM_GETCHARFORMAT, 0, kMadeUp},
    {"rich", "EM_SETCHARFORMAT", EM_SETCHARFORMAT, 0, kMadeUp},
    {"rich", "EM_SETTEXTEX", EM_SETTEXTEX, static_cast<WPARAM>(kMadeUp), kMadeUp},
    {"rich", "EM_SETTEXTEX (its settings only)", EM_SETTEXTEX, static_cast<WPARAM>(kMadeUp), 0},
    {"rich", "EM_GETTEXTLENGTHEX", EM_GETTEXTLENGTHEX, static_cast<WPARAM>(kMadeUp), 0},
    {"rich", "WM_SETTEXT", WM_SETTEXT, 0, kMadeUp},
    {"edit", "EM_GETSEL", EM_GETSEL, static_cast<WPARAM>(kMadeUp), kMadeUp},
    {"edit", "EM_GETLINE", EM_GETLINE, 0, kMadeUp},
    {"edit", "EM_REPLACESEL", EM_REPLACESEL, 1, kMadeUp},
    {"edit", "WM_GETTEXT", WM_GETTEXT, 16, kMadeUp},
    {"static", "WM_SETTEXT", WM_SETTEXT, 0, kMadeUp},
    {"button", "WM_GETTEXT", WM_GETTEXT, 16, kMadeUp},
    {"declared", "WM_USER+1", WM_USER + 1, 0, kMadeUp},
    {"declared", "WM_USER+2", WM_USER + 2, static_cast<WPARAM>(kMadeUp), 0},
    {"declared", "WM_USER+3", WM_USER + 3, static_cast<WPARAM>(kMadeUp), 5},
};

TEST(PointerMessages, AnAddressOfTheSendersMemoryIsRefusedAndTheReceiverLivesOn) {
    ikw::testing::TestRoot root;
    ControlPeer peer;
    const HWND list = peer["list"];
    ASSERT_TRUE(IsWindow(list));
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    for (const PointerCase& c : kPointerCases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name);
        const HWND target = peer[c.window];
        ASSERT_NE(target, nullptr);
        SetLastError(0);
        EXPECT_EQ(SendMessageW(target, c.msg, c.wParam, c.lParam), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The receiver names the message it refused, and is there for the next.
        const std::string refusal = peer.NextRefusal();
        EXPECT_NE(refusal.find("message " + Hex(c.msg)), std::string::npos) << refusal;
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2) << "the receiver is gone";
    }
    // A post of one is refused at the door.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(list, LVM_HITTEST, 0, kMadeUp));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(peer.NextRefusal().find("message " + Hex(LVM_HITTEST)), std::string::npos);

    // Values arrive: the controls' own messages, a declared message without its address (a null
    // one points nowhere), and a message of the declared class that it did not declare.
    EXPECT_EQ(SendMessageW(list, LVM_SETBKCOLOR, 0, 0x123456), TRUE);
    EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0x123456);
    EXPECT_EQ(SendMessageW(list, LVM_DELETEITEM, 1, 0), TRUE);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(peer["rich"], EM_SETEVENTMASK, 0, 0x11), 0);
    EXPECT_EQ(SendMessageW(peer["rich"], EM_GETEVENTMASK, 0, 0), 0x11);
    EXPECT_EQ(SendMessageW(peer["declared"], WM_USER + 1, 0, 0), 7);
    EXPECT_EQ(SendMessageW(peer["declared"], WM_USER + 2, 0, 3), 7);
    EXPECT_EQ(SendMessageW(peer["declared"], WM_USER + 4, 0, 21), 42);

    // The receiver ends as asked, with no report of a bad read on the way.
    std::string rest;
    EXPECT_EQ(peer.Close(rest), 0);
    EXPECT_EQ(rest.find("runtime error"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Sanitizer"), std::string::npos) << rest;
}

TEST(PointerMessages, OnlyAClassesOwnMessagesCanBeDeclared) {
    // Below WM_USER the messages are the system's; a class needs a name.
    EXPECT_FALSE(ikw::DeclarePointerMessages(u"IkwUndeclared",
                                             {{WM_SETTEXT, WM_SETTEXT, ikw::PointerParameters::LParam}}));
    EXPECT_FALSE(ikw::DeclarePointerMessages(u"IkwUndeclared",
                                             {{WM_USER + 2, WM_USER + 1, ikw::PointerParameters::LParam}}));
    EXPECT_FALSE(ikw::DeclarePointerMessages(u"", {{WM_USER, WM_USER, ikw::PointerParameters::LParam}}));
}

} // namespace
