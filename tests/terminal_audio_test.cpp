// The terminal's sound on its real-time path: the program's melody player
// through the PC's ports into the audio thread, the sound library loaded by
// name and SDL's disk driver writing what a device would have played. The
// PC runs on the real clock here, beneath a stand-in for the rest of the
// terminal. Each case runs in a process of its own, since the sound is set up
// once a process.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/speaker.h"
#include "platform/backend.h"
#include "platform/terminal/audio.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

std::string libraryToLoad;

std::int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

const std::int64_t startUs = monotonicUs();

}  // namespace

namespace terminal {
const char* soundLibraryFile() { return libraryToLoad.c_str(); }
}  // namespace terminal

// The rest of the terminal as far as a melody needs it: the clock is the real
// one from noon on, no key ever comes, and a wait sleeps a little.
namespace backend {
void start(int, char**) {}
void readPoint(ReadKind, bool) { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
void noteKeyDelivered() {}
void waitForKey() { std::abort(); }
void keysAwaited(KeyWait) {}
ClockReading now() {
    const std::int64_t noonOn = 12LL * 3600 * 1'000'000 + monotonicUs() - startUs;
    return {DosDate{2026, 12, 24}, noonOn, noonOn};
}
void displayTaken(bool) {}
int writeRawStdout(std::string_view bytes) { return write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0 ? errno : 0; }
int stdoutWritten(std::string_view) { return 0; }
bool heapCanSupply(std::size_t) { return true; }
std::string_view commandTail() { return {}; }
host::Errand errand() { return host::Errand::play; }
bool maintenanceNamesAllowed() { return true; }
void playerStatusChanged(const host::PlayerStatus&) {}
void handOver(std::string_view, std::string_view) {}
std::optional<std::string> errandText(std::size_t) { return std::nullopt; }
void terminate(int status, std::string_view) { _exit(status); }
void terminateBySignal(int signalNumber, std::string_view) { _exit(128 + signalNumber); }
}  // namespace backend

namespace {

constexpr int rateHz = 48000;  // what the sound path asks for, and the disk driver gives
constexpr double tickSeconds = 65536.0 / 1193182.0;

// Runs `play` in a child process with the given sound library and SDL's disk
// driver writing to `soundFile`; the child's standard output and error go to
// `printedFile`. Returns the child's exit status (its own checks fail it).
int playInChild(const std::string& library, const std::string& soundFile, const std::string& printedFile,
                const std::function<int()>& play) {
    const pid_t child = fork();
    if (child == 0) {
        const int printed = open(printedFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(printed, STDOUT_FILENO);
        dup2(printed, STDERR_FILENO);
        close(printed);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", soundFile.c_str(), 1);
        libraryToLoad = library;
        const int status = play();
        terminal::audioShutdown();
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool soundLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find("libSDL2") != std::string::npos;
}

std::vector<float> readSamples(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

struct HeardNote {
    double startSeconds;
    double lengthSeconds;
    double hz;
};

// Notes as a listener splits them: a new one wherever the time from one
// upward zero crossing to the next jumps (a new pitch, or a silence between).
std::vector<HeardNote> heardNotes(const std::vector<float>& samples) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    std::vector<HeardNote> notes;
    std::size_t first = 0;
    for (std::size_t c = 1; c <= crossings.size(); ++c) {
        const bool jump = c == crossings.size() || c + 1 == crossings.size() ||
                          std::fabs((crossings[c + 1] - crossings[c]) / (crossings[c] - crossings[c - 1]) - 1.0) > 0.03;
        if (!jump) continue;
        const std::size_t periods = c - first;
        if (periods >= 3) {
            const double period = (crossings[c] - crossings[first]) / static_cast<double>(periods);
            notes.push_back({crossings[first] / rateHz, (crossings[c] - crossings[first] + period) / rateHz,
                             rateHz / period});
        }
        first = c + 1;
    }
    return notes;
}

struct ExpectedNote {
    int semitonesFromA4;
    int startTick;  // after the first note's start
    int ticks;
};

// The start jingle's sounding notes, C4 G4 C5, C5, E5, C5, E5, G5 with rests
// between the last five.
constexpr ExpectedNote jingleNotes[] = {{-9, 0, 1},  {-2, 1, 1},  {3, 2, 2},   {3, 6, 1},
                                        {7, 8, 1},   {3, 10, 1},  {7, 12, 1},  {10, 14, 9}};

// The speaker's pitch for a note: the timer's clock over the divisor nearest
// to the equal-tempered frequency.
double speakerHz(int semitonesFromA4) {
    const double hz = 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
    return 1193182.0 / std::round(1193182.0 / hz);
}

// Every note at its pitch, its place and its length, each within a tick.
void expectWholeJingle(const std::vector<HeardNote>& heard) {
    ASSERT_GE(heard.size(), std::size(jingleNotes));
    for (std::size_t i = 0; i < std::size(jingleNotes); ++i) {
        const ExpectedNote& note = jingleNotes[i];
        EXPECT_NEAR(heard[i].hz, speakerHz(note.semitonesFromA4), speakerHz(note.semitonesFromA4) * 0.01)
            << "note " << i + 1;
        EXPECT_NEAR(heard[i].startSeconds - heard[0].startSeconds, note.startTick * tickSeconds, tickSeconds)
            << "note " << i + 1;
        EXPECT_NEAR(heard[i].lengthSeconds, note.ticks * tickSeconds, tickSeconds) << "note " << i + 1;
    }
}

class TerminalAudio : public ::testing::Test {
protected:
    testing::TempDirectory directory;
    const std::string soundFile = (directory.path() / "sound.raw").string();
    const std::string printedFile = (directory.path() / "printed.txt").string();
};

// A device that takes 150 ms to open, opened by the jingle itself: its first
// notes were played before the device ran, and are heard late, not lost; so
// are the notes played while the device stalls. The sound catches up with the
// program in the silences after the jingle, without cutting what follows them.
TEST_F(TerminalAudio, ASlowDeviceStillPlaysTheWholeJingleFromItsStart) {
    constexpr double shortSilenceSeconds = 0.7;  // ends before the lateness is let go
    constexpr double longSilenceSeconds = 1.0;
    const int status = playInChild(KLACKK_SLOW_SOUND_LIBRARY, soundFile, printedFile, [&] {
        playStartJingle(true);
        std::this_thread::sleep_for(std::chrono::duration<double>(shortSilenceSeconds));
        soundGo(true);
        std::this_thread::sleep_for(std::chrono::duration<double>(longSilenceSeconds));
        soundMiss(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
    });
    ASSERT_EQ(status, 0);
    const std::vector<HeardNote> heard = heardNotes(readSamples(soundFile));
    expectWholeJingle(heard);
    ASSERT_EQ(heard.size(), std::size(jingleNotes) + 2);
    // Only the jingle's opening rest, at most a tick, comes before C4.
    EXPECT_LT(heard[0].startSeconds, 1.2 * tickSeconds);
    EXPECT_EQ(testing::readFile(printedFile), "");

    // The go sound (8 ticks) and the miss sound (2 ticks), both at divisor 1024.
    const HeardNote& go = heard[heard.size() - 2];
    const HeardNote& miss = heard.back();
    for (const auto& [note, ticks] : {std::pair{go, 8}, std::pair{miss, 2}}) {
        EXPECT_NEAR(note.hz, 1193182.0 / 1024, 1193182.0 / 1024 * 0.01) << ticks;
        EXPECT_NEAR(note.lengthSeconds, ticks * tickSeconds, tickSeconds) << ticks;
    }
    // Before the miss the silence is shorter than the program kept it, by
    // what is left of the lateness (measured at the disk device's own pace,
    // which is not quite the clock's: G5 lasts 9 ticks).
    const HeardNote& g5 = heard[std::size(jingleNotes) - 1];
    const double pace = g5.lengthSeconds / (9 * tickSeconds);
    EXPECT_LT(miss.startSeconds - (go.startSeconds + go.lengthSeconds), pace * longSilenceSeconds - 0.1)
        << "still late after the silence";
}

// The speaker switched off while off, as a game's set-up does with sound on,
// gets the device running before the jingle starts: the jingle comes whole
// (the device's stall falls into it) after the silence the device played
// while it waited, not at its start.
TEST_F(TerminalAudio, ASpeakerTouchedAheadHasTheDeviceRunningBeforeTheJingle) {
    constexpr double leadSeconds = 0.6;
    const int status = playInChild(KLACKK_SLOW_SOUND_LIBRARY, soundFile, printedFile, [&] {
        speakerOff();
        std::this_thread::sleep_for(std::chrono::duration<double>(leadSeconds));
        playStartJingle(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
    });
    ASSERT_EQ(status, 0);
    const std::vector<HeardNote> heard = heardNotes(readSamples(soundFile));
    expectWholeJingle(heard);
    ASSERT_FALSE(heard.empty());
    EXPECT_GT(heard[0].startSeconds, 0.2) << "the device opened with the jingle";
    EXPECT_LT(heard[0].startSeconds, 1.1 * (leadSeconds + tickSeconds)) << "heard later than played";
}

// Without the library, or with a library that is not it, the program plays
// on silent and prints nothing; nothing of the library stays loaded.
TEST_F(TerminalAudio, WithoutTheSoundLibraryTheGameIsSilentAndSaysNothing) {
    const std::string missing = (directory.path() / "libSDL2-2.0.so.0").string();
    for (const std::string& library : {missing, std::string("libm.so.6")}) {
        const int status = playInChild(library, soundFile, printedFile, [] {
            const auto started = std::chrono::steady_clock::now();
            playStartJingle(true);
            soundGo(true);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (seconds < 29 * tickSeconds) return 2;  // the jingle and the go sound keep their time
            return soundLibraryMapped() ? 3 : 0;
        });
        EXPECT_EQ(status, 0) << library;
        EXPECT_EQ(testing::readFile(printedFile), "") << library;
        EXPECT_FALSE(std::ifstream(soundFile).good()) << library;
    }
}

}  // namespace
}  // namespace klackk
