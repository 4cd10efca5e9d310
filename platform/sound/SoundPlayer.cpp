#include "SoundPlayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ikw::sound {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How far the player runs ahead of the clock, and the device's own buffer, a little longer.
constexpr auto kLead = milliseconds(150);
constexpr unsigned kDeviceLatencyUs = 200000;
// The most of the sound written at once, and the longest wait for the device between writes:
// a stop is heard within about that much.
constexpr auto kChunk = milliseconds(50);
constexpr int kDeviceWaitMs = 50;
// A device that takes no samples for this long while it should has failed.
constexpr auto kStalled = std::chrono::seconds(3);

std::atomic<SoundPlayer*> g_player{nullptr};

std::size_t FramesIn(Clock::duration span, unsigned rate) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    return us <= 0 ? 0 : static_cast<std::size_t>(static_cast<std::uint64_t>(us) * rate / 1000000U);
}

} // namespace

SoundPlayer& SoundPlayer::The() {
    static SoundPlayer* const player = [] {
        auto* made = new SoundPlayer;
        g_player.store(made);
        // A program that ends while a sound plays stops it, and the thread leaves the sound
        // library, before the libraries' own clean-up at exit runs (that comes after every
        // handler registered here).
        std::atexit([] { g_player.load()->Quit(); });
        return made;
    }();
    return *player;
}

void SoundPlayer::StopAny() {
    if (SoundPlayer* player = g_player.load()) {
        player->Stop();
    }
}

SoundPlayer::SoundPlayer() : m_thread([this] { Run(); }) {}

bool SoundPlayer::Play(std::shared_ptr<const WaveSound> wave, const std::string& device, bool noWait,
                       bool untilDone) {
    std::unique_lock lock(m_lock);
    // One request at a time: each caller gets its own answer.
    m_changed.wait(lock, [this] { return !m_next || m_quit; });
    if (m_quit) {
        return false;
    }
    const std::uint64_t id = ++m_lastId;
    m_next = Request{std::move(wave), device, noWait, id};
    m_changed.notify_all();
    m_changed.wait(lock, [this, id] { return m_answers.count(id) != 0 || m_quit; });
    const auto answer = m_answers.find(id);
    if (answer == m_answers.end()) {
        return false;
    }
    const bool played = answer->second;
    m_answers.erase(answer);
    if (played && untilDone) {
        m_changed.wait(lock, [this, id] { return m_playingId != id || m_quit; });
        return m_failedId != id;
    }
    return played;
}

void SoundPlayer::Stop() {
    std::unique_lock lock(m_lock);
    const std::uint64_t ticket = ++m_stopsAsked;
    m_changed.notify_all();
    m_changed.wait(lock, [this, ticket] { return m_stopsDone >= ticket || m_quit; });
}

void SoundPlayer::Quit() {
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool SoundPlayer::AskedLocked() const {
    return m_next.has_value() || m_stopsAsked > m_stopsDone || m_quit;
}

void SoundPlayer::WaitForRequest(Clock::duration most) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, most, [this] { return AskedLocked(); });
}

void SoundPlayer::Run() {
    std::string why;
    const SoundLibrary* alsa = nullptr;
    bool loaded = false;
    for (;;) {
        std::optional<Request> request;
        std::uint64_t stops = 0;
        bool stop = false;
        {
            std::unique_lock lock(m_lock);
            if (m_now.pcm == nullptr) {
                m_changed.wait(lock, [this] { return AskedLocked(); });
            }
            if (m_quit) {
                break;
            }
            stops = m_stopsAsked;
            stop = stops > m_stopsDone;
            request.swap(m_next);
        }
        if (stop || request) {
            Close(alsa);
        }
        if (stop) {
            std::lock_guard lock(m_lock);
            m_stopsDone = stops;
            m_playingId = 0;
            m_changed.notify_all();
        }
        if (request) {
            if (!loaded) {
                alsa = Alsa(why);
                loaded = true;
            }
            bool opened = false;
            if (alsa == nullptr) {
                std::fprintf(stderr, "sound: cannot load the sound library (%s): no sound plays\n",
                             why.c_str());
            } else {
                opened = Open(*alsa, *request);
            }
            std::lock_guard lock(m_lock);
            m_answers[request->id] = opened;
            m_playingId = opened ? request->id : 0;
            m_changed.notify_all();
            continue;
        }
        const Progress progress = m_now.pcm != nullptr ? Step(*alsa) : Progress::Playing;
        if (progress != Progress::Playing) {
            const std::uint64_t id = m_now.id;
            Close(alsa);
            std::lock_guard lock(m_lock);
            if (progress == Progress::Failed) {
                m_failedId = id;
            }
            m_playingId = 0;
            m_changed.notify_all();
        }
    }
    Close(alsa);
}

bool SoundPlayer::Open(const SoundLibrary& alsa, const Request& request) {
    const WaveSound& wave = *request.wave;
    snd_pcm_t* pcm = nullptr;
    int rc = 0;
    // Opened without blocking either way: a device busy elsewhere is waited for here, where a
    // new request or a stop still ends the wait.
    for (;;) {
        rc = alsa.snd_pcm_open(&pcm, request.device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if ((rc != -EBUSY && rc != -EAGAIN) || request.noWait) {
            break;
        }
        WaitForRequest(milliseconds(kDeviceWaitMs));
        std::lock_guard lock(m_lock);
        if (AskedLocked()) {
            std::fprintf(stderr, "sound: the sound device \"%s\" stayed busy until the next request\n",
                         request.device.c_str());
            return false;
        }
    }
    if (rc < 0) {
        std::fprintf(stderr, "sound: %s the sound device \"%s\" (%s): the sound is not played\n",
                     rc == -EBUSY || rc == -EAGAIN ? "busy:" : "cannot open", request.device.c_str(),
                     alsa.snd_strerror(rc));
        return false;
    }
    const snd_pcm_format_t format = wave.Bits() == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    rc = alsa.snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wave.Channels(), wave.Rate(), 1,
                                 kDeviceLatencyUs);
    if (rc < 0) {
        std::fprintf(stderr, "sound: the sound device \"%s\" refuses %u Hz, %u channel(s) of %u bits (%s)\n",
                     request.device.c_str(), wave.Rate(), wave.Channels(), wave.Bits(),
                     alsa.snd_strerror(rc));
        alsa.snd_pcm_close(pcm);
        return false;
    }
    m_now = Playback{};
    m_now.pcm = pcm;
    m_now.wave = request.wave;
    m_now.device = request.device;
    m_now.id = request.id;
    m_now.start = Clock::now();
    m_now.progress = m_now.start;
    return true;
}

SoundPlayer::Progress SoundPlayer::Step(const SoundLibrary& alsa) {
    const WaveSound& wave = *m_now.wave;
    const auto now = Clock::now();
    if (m_now.draining) {
        if (alsa.snd_pcm_state(m_now.pcm) != SND_PCM_STATE_DRAINING || now >= m_now.drainEnd) {
            return Progress::Done;
        }
        WaitForRequest(milliseconds(kDeviceWaitMs));
        return Progress::Playing;
    }
    const std::size_t frames = wave.Frames();
    const std::size_t due = FramesIn(now - m_now.start + kLead, wave.Rate());
    const std::size_t step = FramesIn(kChunk, wave.Rate()) / 2 + 1;
    if (due < m_now.written + step && due < frames) {
        // Ahead of the clock: wait until half a chunk more is due (or for a request), so that
        // the thread wakes some forty times a second while a sound plays.
        const auto ahead = std::chrono::microseconds((m_now.written + step - due) * 1000000ULL / wave.Rate());
        WaitForRequest(std::min<Clock::duration>(kChunk, ahead + milliseconds(1)));
        return Progress::Playing;
    }
    const std::size_t count =
        std::min({frames - m_now.written, due - m_now.written, FramesIn(kChunk, wave.Rate()) + 1});
    const snd_pcm_sframes_t taken =
        alsa.snd_pcm_writei(m_now.pcm, wave.Samples().data() + m_now.written * wave.FrameBytes(), count);
    if (taken == -EAGAIN) {
        if (now - m_now.progress > kStalled) {
            std::fprintf(stderr, "sound: the sound device \"%s\" stopped taking samples\n",
                         m_now.device.c_str());
            return Progress::Failed;
        }
        alsa.snd_pcm_wait(m_now.pcm, kDeviceWaitMs);
        return Progress::Playing;
    }
    if (taken < 0) {
        // An underrun (the thread was late) is recovered from; anything else ends the sound.
        const int rc = alsa.snd_pcm_recover(m_now.pcm, static_cast<int>(taken), 1);
        if (rc < 0) {
            std::fprintf(stderr, "sound: the sound device \"%s\" failed (%s)\n", m_now.device.c_str(),
                         alsa.snd_strerror(rc));
            return Progress::Failed;
        }
        return Progress::Playing;
    }
    m_now.written += static_cast<std::size_t>(taken);
    m_now.progress = now;
    if (m_now.written >= frames) {
        // What the device holds still plays out; a stop drops it.
        alsa.snd_pcm_drain(m_now.pcm);
        m_now.draining = true;
        m_now.drainEnd = now + kLead + milliseconds(kDeviceLatencyUs / 1000) + kStalled;
    }
    return Progress::Playing;
}

void SoundPlayer::Close(const SoundLibrary* alsa) {
    if (m_now.pcm != nullptr && alsa != nullptr) {
        alsa->snd_pcm_drop(m_now.pcm);
        alsa->snd_pcm_close(m_now.pcm);
    }
    m_now = Playback{};
}

} // namespace ikw::sound
