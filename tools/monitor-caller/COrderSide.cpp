#include "COrderSide.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "foundation/CDatReader.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/text.h"

namespace {

// How often the watcher looks for the dialog's picture. It waits for the settled picture as long
// as a loaded machine takes to draw the dialog, whatever pace the layer's clock runs at: only a
// dialog that has not settled within minutes of real time is closed unpictured.
constexpr DWORD kLookMs = 100;
constexpr auto kLastResort = std::chrono::minutes(5);

// The visible top-level window of this process: the only one is the dialog.
HWND FindDialog() {
    for (HWND hwnd = FindWindowExW(nullptr, nullptr, nullptr, nullptr); hwnd != nullptr;
         hwnd = FindWindowExW(nullptr, hwnd, nullptr, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (static_cast<pid_t>(owner) == getpid() && IsWindowVisible(hwnd)) {
            return hwnd;
        }
    }
    return nullptr;
}

// The program the driver's setup data names as its ordering program: the dialog is only shown
// for it.
std::u16string OrderingProgram(const std::u16string& printer, const std::u16string& driver) {
    const std::u16string key = u"Software\\NORVA\\IKW3\\Driver\\" + driver;
    return CDatReader().GetPrivateRegString(printer.c_str(), key.c_str(), u"DepExe");
}

} // namespace

COrderSide::COrderSide(std::string picture)
    : m_strPicture(std::move(picture)), m_strCaptures(m_strPicture + ".captures") {}

bool COrderSide::Run(PFN_PrOrdivaPopUp popUp, const std::u16string& printer, const std::u16string& driver,
                     const std::u16string& port, const std::u16string& model) {
    const std::u16string program = OrderingProgram(printer, driver);
    if (program.empty()) {
        std::printf("ordering: the driver names no ordering program (DepExe)\n");
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(m_strCaptures, error);
    std::filesystem::create_directories(m_strCaptures, error);
    ikw::SetSetting("IKW_CAPTURE_DIR", m_strCaptures);
    ikw::SetExecutablePath(program);
    std::thread watcher(&COrderSide::Watch, this);
    const int result =
        popUp(printer.c_str(), driver.c_str(), port.c_str(), model.c_str(), u"MENU", u"", u"", u"");
    m_bDone = true;
    watcher.join();
    ikw::ClearSetting("IKW_CAPTURE_DIR");
    std::filesystem::remove_all(m_strCaptures, error);
    std::printf("PrOrdivaPopUp -> %d, %s\n", result,
                m_bPictured ? ("the ink order dialog -> " + m_strPicture).c_str()
                            : "no ink order dialog was pictured");
    return m_bPictured;
}

void COrderSide::Watch() {
    const auto lastResort = std::chrono::steady_clock::now() + kLastResort;
    while (!m_bDone) {
        Sleep(kLookMs);
        HWND dialog = FindDialog();
        if (dialog == nullptr) {
            continue;
        }
        if (TakePicture(dialog)) {
            m_bPictured = true;
        } else if (std::chrono::steady_clock::now() < lastResort) {
            continue;
        }
        // The user closes the dialog once it has been seen.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return;
    }
}

bool COrderSide::TakePicture(HWND dialog) const {
    char capture[32];
    std::snprintf(capture, sizeof capture, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(dialog)));
    // The copy is read, not the capture, which the layer may write again meanwhile.
    const std::string taken = m_strPicture + ".taken";
    std::error_code error;
    std::filesystem::copy_file(m_strCaptures + capture, taken,
                               std::filesystem::copy_options::overwrite_existing, error);
    std::string state;
    if (error || !ikw::gditest::ReadPngText(taken, "State", state) || state != "settled") {
        std::filesystem::remove(taken, error);
        return false;
    }
    std::filesystem::rename(taken, m_strPicture, error);
    return !error;
}
