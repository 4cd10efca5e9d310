// Plays a long sound and ends while it plays, once the device has taken some of it.
#include <fstream>
#include <thread>
#include <vector>

#include "testing/SoundCapture.h"
#include "win/windows.h"

int main() {
    std::vector<std::uint8_t> samples(30 * 8000, 0x55);
    const auto image = ikw::testing::MakeWave(8000, 1, 8, samples);
    if (!PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY | SND_ASYNC)) {
        return 2;
    }
    const std::string played = std::string(std::getenv("IKW_ROOT")) + "/played.raw";
    for (;;) {
        std::ifstream in(played, std::ios::binary | std::ios::ate);
        if (in && in.tellg() > 0) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
