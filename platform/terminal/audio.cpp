// The speaker on the sound device. Each change the program makes is stamped
// with the monotonic clock and queued; the device's callback renders the
// changes a fixed delay behind that clock, so the sound keeps the program's
// timing to the sample however the callbacks bunch up. The sound library is
// loaded, and the device opened and let go, on a thread of its own: the game
// never waits for them, a game without sound never loads the library, and a
// machine without sound or without the library simply stays silent.
#include "platform/terminal/audio.h"

// Only the library's types and constants: its functions are looked up once
// it is loaded.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "platform/backend.h"
#include "platform/common/speaker_synth.h"

namespace klackk::terminal {
namespace {

using common::SpeakerChange;
using common::SpeakerSynth;

constexpr int requestedRateHz = 48000;
constexpr int requestedFrames = 256;
// Added to one block's length in the delay, for the callbacks' jitter: a
// change is then always queued before the block that must sound it.
constexpr std::int64_t callbackJitterNs = 4'000'000;
// Further apart than this, the device's clock and the program's are put
// together again at once; nearer, the device is pulled along slowly.
constexpr std::int64_t resyncNs = 20'000'000;
constexpr std::int64_t driftPullDivisor = 16;
constexpr std::int64_t idleCloseNs = 5'000'000'000;
// What sounded before the device ran, or while it fell behind, is played late
// rather than lost; the lateness is let go only in a silence longer than any
// rest of a melody (9 ticks, about half a second), where nothing is shortened.
constexpr std::int64_t catchUpSilenceNs = 600'000'000;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Each change carries the whole state of the speaker, so when the queue is
// full the newest is overwritten and the last state still arrives.
struct ChangeQueue {
    std::array<SpeakerChange, 1024> changes{};
    std::size_t first = 0;
    std::size_t count = 0;

    void push(const SpeakerChange& change) {
        if (count == changes.size()) {
            changes[(first + count - 1) % changes.size()] = change;
            return;
        }
        changes[(first + count) % changes.size()] = change;
        ++count;
    }
    bool pop(SpeakerChange& change) {
        if (count == 0) return false;
        change = changes[first];
        first = (first + 1) % changes.size();
        --count;
        return true;
    }
    void clear() { first = count = 0; }
};

// The library's functions that the sound uses.
struct SdlCalls {
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
};

struct Audio {
    std::mutex mutex;
    std::condition_variable wake;
    // Under the mutex: the program's side and the worker's.
    ChangeQueue queue;
    std::int64_t lastChangeNs = 0;
    bool speakerOn = false;
    bool started = false;
    bool deviceWanted = false;  // the speaker was used while no device was open
    bool deviceOpen = false;
    bool unavailable = false;
    bool stopping = false;
    std::thread worker;
    // The callback's own, set up before the device starts and dropped after it stops.
    std::optional<SpeakerSynth> synth;
    std::int64_t outputDelayNs = 0;
    std::int64_t backlogNs = 0;  // how far the sound runs behind the program
    bool anchored = false;
};

Audio& audio() {
    static Audio state;
    return state;
}

// ALSA and PulseAudio talk on stderr while a device is brought up or let
// go; the player's terminal must not show it.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        // With stderr closed, /dev/null takes its number and simply stays.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && null != STDERR_FILENO) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// Where the synthesizer may go on from when nothing sounding is skipped:
// the program's present, or its first change still waiting if that is earlier.
std::int64_t resumePointNs(const SpeakerSynth& synth, std::int64_t dueNs) {
    return synth.changesPending() > 0 ? std::min(dueNs, synth.firstPendingNs()) : dueNs;
}

void SDLCALL fillAudio(void* userdata, Uint8* stream, int length) {
    Audio& a = *static_cast<Audio*>(userdata);
    SpeakerSynth& synth = *a.synth;
    {
        const std::lock_guard lock(a.mutex);
        SpeakerChange change;
        while (a.queue.pop(change)) synth.schedule(change);
    }
    const std::int64_t dueNs = monotonicNs() - a.outputDelayNs;
    if (!a.anchored) {
        // The first block starts with the first change made before the device ran.
        synth.setNextSampleNs(resumePointNs(synth, dueNs));
        a.backlogNs = dueNs - synth.nextSampleNs();
        a.anchored = true;
    } else {
        std::int64_t lagNs = dueNs - a.backlogNs - synth.nextSampleNs();
        if (lagNs > resyncNs) {
            // The device fell behind: every change is still played, later.
            a.backlogNs += lagNs;
            lagNs = 0;
        }
        const std::int64_t catchUpSamples = catchUpSilenceNs * synth.sampleRateHz() / 1'000'000'000;
        if (a.backlogNs > 0 && synth.silentSamples() >= catchUpSamples) {
            synth.setNextSampleNs(std::max(synth.nextSampleNs(), resumePointNs(synth, dueNs)));
            a.backlogNs = std::max<std::int64_t>(0, dueNs - synth.nextSampleNs());
        } else if (lagNs < -resyncNs) {
            synth.setNextSampleNs(dueNs - a.backlogNs);
        } else {
            synth.setNextSampleNs(synth.nextSampleNs() + lagNs / driftPullDivisor);
        }
    }
    synth.render(std::span(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float)));
}

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<SdlCalls> loadSdl() {
    const QuietStderr quiet;
    void* library = dlopen(soundLibraryFile(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    SdlCalls sdl;
    const bool complete = lookUp(library, "SDL_SetHint", sdl.setHint) &&
                          lookUp(library, "SDL_InitSubSystem", sdl.initSubSystem) &&
                          lookUp(library, "SDL_QuitSubSystem", sdl.quitSubSystem) &&
                          lookUp(library, "SDL_OpenAudioDevice", sdl.openAudioDevice) &&
                          lookUp(library, "SDL_PauseAudioDevice", sdl.pauseAudioDevice) &&
                          lookUp(library, "SDL_CloseAudioDevice", sdl.closeAudioDevice) &&
                          lookUp(library, "SDL_Quit", sdl.quit);
    if (!complete) {
        dlclose(library);
        return std::nullopt;
    }
    // Loaded for the rest of the run: threads of its own may still be in it.
    return sdl;
}

SDL_AudioDeviceID openDevice(Audio& a, const SdlCalls& sdl) {
    const QuietStderr quiet;
    // The game's own handlers see SIGINT and SIGTERM, not SDL's.
    sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = requestedRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = requestedFrames;
    wanted.callback = fillAudio;
    wanted.userdata = &a;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device =
        sdl.openAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        sdl.quitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    a.synth.emplace(obtained.freq);
    a.outputDelayNs = (static_cast<std::int64_t>(obtained.samples) + SpeakerSynth::kernelHalfTaps) *
                          1'000'000'000 / obtained.freq +
                      callbackJitterNs;
    a.backlogNs = 0;
    a.anchored = false;
    sdl.pauseAudioDevice(device, 0);
    return device;
}

void closeDevice(Audio& a, const SdlCalls& sdl, SDL_AudioDeviceID device) {
    const QuietStderr quiet;
    sdl.closeAudioDevice(device);
    // Letting the subsystem go too stops its device-watching threads, so an
    // idle game leaves the processor asleep.
    sdl.quitSubSystem(SDL_INIT_AUDIO);
    a.synth.reset();
}

void runWorker() {
    Audio& a = audio();
    std::optional<SdlCalls> sdl;
    std::unique_lock lock(a.mutex);
    while (!a.stopping) {
        if (!a.deviceWanted) {
            a.wake.wait(lock);
            continue;
        }
        lock.unlock();
        if (!sdl) sdl = loadSdl();
        const SDL_AudioDeviceID device = sdl ? openDevice(a, *sdl) : 0;
        lock.lock();
        if (device == 0) {
            a.unavailable = true;
            a.queue.clear();
            break;
        }
        // What was played while the device opened is in the queue for it.
        a.deviceWanted = false;
        a.deviceOpen = true;
        while (!a.stopping) {
            const std::int64_t nowNs = monotonicNs();
            if (!a.speakerOn && nowNs - a.lastChangeNs >= idleCloseNs) break;
            const std::int64_t idleFromNs = a.speakerOn ? nowNs : a.lastChangeNs;
            a.wake.wait_for(lock, std::chrono::nanoseconds(idleFromNs + idleCloseNs - nowNs));
        }
        a.deviceOpen = false;
        lock.unlock();
        closeDevice(a, *sdl, device);
        lock.lock();
    }
    lock.unlock();
    if (sdl) {
        const QuietStderr quiet;
        sdl->quit();
    }
}

// Signals go to the program's thread, where its handlers and its sleeps
// expect them; the worker and every thread SDL starts from it keep them out.
bool startWorker(Audio& a) {
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    bool started = true;
    try {
        a.worker = std::thread(runWorker);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

void audioShutdown() {
    Audio& a = audio();
    {
        const std::lock_guard lock(a.mutex);
        a.stopping = true;
    }
    a.wake.notify_all();
    if (a.worker.joinable() && a.worker.get_id() != std::this_thread::get_id()) a.worker.join();
}

}  // namespace klackk::terminal

namespace klackk::terminal {
namespace {

// The program uses the speaker: the device is wanted, and kept open for a
// while after this. Called under the mutex.
void noteSpeakerUse(Audio& a, std::int64_t stampNs) {
    a.lastChangeNs = stampNs;
    if (!a.started) {
        a.started = true;
        a.deviceWanted = true;
        if (!startWorker(a)) {
            a.unavailable = true;
            return;
        }
        // A running worker must be joined before the statics go away.
        std::atexit([] { audioShutdown(); });
    } else if (!a.deviceOpen && !a.deviceWanted) {
        a.deviceWanted = true;
        a.wake.notify_one();
    }
}

}  // namespace
}  // namespace klackk::terminal

namespace klackk::backend {

void speakerChanged(std::uint16_t divisor, bool on) {
    using namespace klackk::terminal;
    const std::int64_t stampNs = monotonicNs();
    Audio& a = audio();
    const std::lock_guard lock(a.mutex);
    if (a.stopping || a.unavailable) return;
    a.queue.push(SpeakerChange{stampNs, divisor, on});
    a.speakerOn = on;
    noteSpeakerUse(a, stampNs);
}

// Sound is coming: the device is opened now, so that it runs by the time it
// is needed.
void speakerTouched() {
    using namespace klackk::terminal;
    const std::int64_t stampNs = monotonicNs();
    Audio& a = audio();
    const std::lock_guard lock(a.mutex);
    if (a.stopping || a.unavailable) return;
    noteSpeakerUse(a, stampNs);
}

}  // namespace klackk::backend
