// A person at the screen for the non-genuine ink warning: from a thread of their own they wait
// for the warning to come up, note what it shows and press a button (or close it).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "testing/WindowDriver.h"
#include "win/dialog.h"
#include "win/window.h"
#include "windows/CVornFY06WrDlg.h"

namespace warningtest {

constexpr char16_t kCaption[] = u"Оригинальные чернила Norva";

// What the person saw of the warning that came up, and of any other window shown meanwhile.
struct Seen {
    bool shown{false};
    UINT templateId{0};
    std::u16string lines[4];
    bool otherShown{false};
};

// Answers the first warning of any thread with the button, or with WM_CLOSE for button 0.
class WarningAnswer {
public:
    WarningAnswer(int button, Seen* seen) {
        m_thread = std::thread([this, button, seen] {
            while (!m_stop) {
                Found found;
                EnumWindows(
                    [](HWND hwnd, LPARAM arg) -> BOOL {
                        auto* f = reinterpret_cast<Found*>(arg);
                        if (IsWindowVisible(hwnd)) {
                            if (ikw::testing::WindowDriver::Text(hwnd) == kCaption) {
                                f->warning = hwnd;
                                return FALSE;
                            }
                            f->other = true;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&found));
                seen->otherShown = seen->otherShown || found.other;
                if (found.warning != nullptr) {
                    Take(found.warning, seen);
                    if (button == 0) {
                        PostMessageW(found.warning, WM_CLOSE, 0, 0);
                    } else {
                        PostMessageW(found.warning, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                    }
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~WarningAnswer() {
        m_stop = true;
        m_thread.join();
    }
    WarningAnswer(const WarningAnswer&) = delete;
    WarningAnswer& operator=(const WarningAnswer&) = delete;

private:
    struct Found {
        HWND warning{nullptr};
        bool other{false};
    };
    static constexpr int kTemplateSizes[4][2] = {{315, 200}, {390, 305}, {530, 320}, {460, 320}};

    // The variant is known by its client size, the ink lines by their controls.
    static void Take(HWND warning, Seen* seen) {
        seen->shown = true;
        RECT client{};
        GetClientRect(warning, &client);
        for (int v = 0; v < 4; ++v) {
            RECT r{0, 0, kTemplateSizes[v][0], kTemplateSizes[v][1]};
            MapDialogRect(warning, &r);
            if (r.right == client.right && r.bottom == client.bottom) {
                seen->templateId = kVornWarningVariants[v].nTemplateId;
            }
        }
        for (int i = 0; i < 4; ++i) {
            seen->lines[i] =
                ikw::testing::WindowDriver::Text(GetDlgItem(warning, CVornFY06WrDlg::kFirstInkLine + i));
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace warningtest
