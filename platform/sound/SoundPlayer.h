// The process's one sound player: a thread of the layer that holds the sound device while a
// sound plays, so PlaySoundW returns at once with SND_ASYNC. Every call into the sound library
// is made on that thread. A new sound stops the one playing, as a stop does; the caller learns
// whether the device took the sound (opened it with its format) before PlaySoundW returns.
//
// The player keeps no more than a little of the sound ahead of the clock, whatever the device
// takes: a stop or a new sound cuts the old one within that much even on a device that takes
// samples faster than it plays them (a network sink, a file).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "SoundLibrary.h"
#include "WaveSound.h"

namespace ikw::sound {

class SoundPlayer {
public:
    // The player, with its thread started on the first call.
    static SoundPlayer& The();
    // Stops what plays, if a player was ever started (a machine reset, a purge before any sound).
    static void StopAny();

    // Plays `wave` on the ALSA device `device`. With `noWait`, a device busy elsewhere refuses
    // at once; without it, the player waits for it until another request comes. With `untilDone`
    // the call returns once the sound has played or was stopped. False, with one trace line,
    // when the device cannot be opened or refuses the format, and with `untilDone` also when it
    // failed while the sound played.
    bool Play(std::shared_ptr<const WaveSound> wave, const std::string& device, bool noWait, bool untilDone);
    void Stop();

private:
    struct Request {
        std::shared_ptr<const WaveSound> wave;
        std::string device;
        bool noWait{false};
        std::uint64_t id{0};
    };
    // The sound on the device, written on the player's thread only.
    struct Playback {
        snd_pcm_t* pcm{nullptr};
        std::shared_ptr<const WaveSound> wave;
        std::string device;
        std::uint64_t id{0};
        std::size_t written{0};
        bool draining{false};
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point progress; // when the device last took samples
        std::chrono::steady_clock::time_point drainEnd;
    };

    SoundPlayer();
    void Run();
    void Quit();
    // Whether a caller asked for something the thread has not taken yet. Under m_lock.
    bool AskedLocked() const;
    // Waits up to `most` for a request, on the player's thread.
    void WaitForRequest(std::chrono::steady_clock::duration most);
    bool Open(const SoundLibrary& alsa, const Request& request);
    enum class Progress { Playing, Done, Failed };
    // Feeds the device a little, or waits for it: whether the sound plays on, has played to its
    // end or ended because the device failed (with a trace line).
    Progress Step(const SoundLibrary& alsa);
    void Close(const SoundLibrary* alsa);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<Request> m_next;
    std::map<std::uint64_t, bool> m_answers;
    std::uint64_t m_lastId{0};
    std::uint64_t m_playingId{0};
    std::uint64_t m_failedId{0}; // the last sound that the device failed
    std::uint64_t m_stopsAsked{0};
    std::uint64_t m_stopsDone{0};
    bool m_quit{false};
    Playback m_now;       // the player's thread only
    std::thread m_thread; // last: it runs as soon as it is made
};

} // namespace ikw::sound
