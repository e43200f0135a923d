#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/shell_command.h"

namespace klackk::testing {
namespace {

// In the child that leads the terminal's session: starts the program in a
// process group of its own, as a shell with job control does, and stays as
// its stand-in shell, which brings it to the foreground on SIGUSR1 and ends
// as the program ends, and takes the foreground back on SIGUSR2. Returns in
// the program's process, to run it.
void runAsJob(PtyStart start, int pidPipe) {
    if (start == PtyStart::orphanedBackgroundJob) {
        // A parent that starts the program in a process group of its own
        // and goes: the program is taken in by the test process.
        const pid_t parent = fork();
        if (parent < 0) _exit(125);
        if (parent == 0) {
            // The job inherits this group. Once its leader has gone, no member has a parent
            // elsewhere in the session, which makes the group orphaned.
            setpgid(0, 0);
            // Taken before the fork: a job that asked for its parent only after the parent had
            // gone would get the new parent's number and wait for ever.
            const pid_t parentPid = getpid();
            const pid_t job = fork();
            if (job == 0) {
                close(pidPipe);
                // Run only once orphaned, as the program would find itself.
                while (getppid() == parentPid) usleep(1000);
                return;
            }
            _exit(write(pidPipe, &job, sizeof job) == static_cast<ssize_t>(sizeof job) ? 0 : 125);
        }
        close(pidPipe);
        int status = 0;
        waitpid(parent, &status, 0);
        // The session leader has to stay, since its end would hang up the terminal under the job.
        // The destructor kills it.
        for (;;) pause();
    }
    const bool foreground = start == PtyStart::foregroundJob;
    sigset_t shellSignals;
    sigemptyset(&shellSignals);
    sigaddset(&shellSignals, SIGUSR1);
    sigaddset(&shellSignals, SIGUSR2);
    sigaddset(&shellSignals, SIGCHLD);
    sigaddset(&shellSignals, SIGTTOU);  // a shell in the background may still hand the terminal on
    // sigwait needs these signals blocked, and blocking them before the fork keeps one that comes
    // early pending instead of lost. The job inherits the mask, which the constructor replaces
    // before exec.
    sigprocmask(SIG_BLOCK, &shellSignals, nullptr);
    const pid_t job = fork();
    if (job < 0) _exit(125);
    if (job == 0) {
        close(pidPipe);
        setpgid(0, 0);
        if (foreground) tcsetpgrp(STDIN_FILENO, getpid());
        return;
    }
    setpgid(job, job);
    // Sent only after setpgid, so the test never learns of a job that is not yet in its own group.
    if (write(pidPipe, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(125);
    close(pidPipe);
    for (;;) {
        int signalNumber = 0;
        sigwait(&shellSignals, &signalNumber);
        if (signalNumber == SIGUSR1) {
            // The foreground comes before SIGCONT: a program continued while still in the
            // background could be stopped again at its first use of the terminal.
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        if (signalNumber == SIGUSR2) tcsetpgrp(STDIN_FILENO, getpgrp());
        int status = 0;
        // Looked at after every signal, whichever it was. A job that has merely stopped also
        // raises SIGCHLD, but without WUNTRACED waitpid does not report it, so the loop goes on.
        if (waitpid(job, &status, WNOHANG) != job) continue;
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        // Ends as the program did, so that the test sees its wait status.
        signal(WTERMSIG(status), SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        // The signal has to be unblocked as well as set to its default, or raise would leave it
        // pending and the exit below would hide it.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        raise(WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
}

}  // namespace

PtySession::PtySession(const std::string& program, const PtyOptions& options) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    std::array<char, 128> name{};
    // The size is given at creation, so the program finds it right from its first look.
    if (openpty(&master_, &slave_, name.data(), nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    slaveName_ = name.data();
    modesAtStart_ = terminalModes();
    settingsAtStart_ = terminalSettings();

    std::vector<std::string> words{program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must not change from here to exec. The null
    // pointer added next ends the list.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pidPipe[2] = {-1, -1};
    if (options.start != PtyStart::sessionLeader && pipe2(pidPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Set before the fork, so that it holds when the job loses its parent; otherwise the job would
    // go to another process and waitpid here could not reap it. The setting belongs to the whole
    // test process and stays.
    if (options.start == PtyStart::orphanedBackgroundJob) prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only a session leader without a terminal can take one, so setsid comes before TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        if (slave_ > STDERR_FILENO) close(slave_);
        close(master_);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        setenv("TERM", options.term.c_str(), 1);
        setenv("LANG", options.locale.c_str(), 1);
        setenv("LC_ALL", options.locale.c_str(), 1);
        // Programs that use these variables would put them above the terminal's real size.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        if (options.start != PtyStart::sessionLeader) {
            close(pidPipe[0]);
            runAsJob(options.start, pidPipe[1]);
        }
        // The test runner's own handling of signals is not the player's shell's.
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signalNumber : options.blockedSignals) sigaddset(&blocked, signalNumber);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        // One open file description for input and output: both become non-blocking.
        if (options.nonBlockingOutput) fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    programPid_ = waitedPid_ = pid_;
    if (options.start != PtyStart::sessionLeader) {
        // Closed before the read: with this copy open, a child that fails before writing would
        // leave the read waiting for ever instead of giving an end of file.
        close(pidPipe[1]);
        pid_t job = -1;
        const ssize_t count = read(pidPipe[0], &job, sizeof job);
        close(pidPipe[0]);
        if (count != static_cast<ssize_t>(sizeof job)) throw std::runtime_error("the job did not start");
        programPid_ = job;
        // Taken in by this process: its stand-in parent is gone.
        if (options.start == PtyStart::orphanedBackgroundJob) waitedPid_ = job;
    }
}

PtySession::~PtySession() {
    if (!status_) {
        if (programPid_ != pid_) kill(programPid_, SIGKILL);
        if (waitedPid_ != pid_) waitpid(waitedPid_, nullptr, 0);
    }
    // The stand-in shell of an orphaned job stays until here.
    if (!status_ || waitedPid_ != pid_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal that interrupts the write before any byte went is no failure; the same
            // bytes are tried again.
            if (errno == EINTR) continue;
            throw std::runtime_error("write to the pseudo-terminal failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PtySession::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("resizing the pseudo-terminal failed");
}

void PtySession::readOutput(std::chrono::milliseconds wait) {
    int timeoutMs = static_cast<int>(wait.count());
    pollfd input{master_, POLLIN, 0};
    while (poll(&input, 1, timeoutMs) > 0 && (input.revents & POLLIN)) {
        std::array<char, 4096> bytes;
        const ssize_t count = read(master_, bytes.data(), bytes.size());
        if (count <= 0) return;
        output_.append(bytes.data(), static_cast<std::size_t>(count));
        timeoutMs = 0;
    }
}

// Works on the whole output each time, so a sequence split between two reads is still recognised.
std::string PtySession::plainOutput() const { return withoutEscapes(output_); }

void PtySession::bringToForeground() { kill(pid_, SIGUSR1); }

void PtySession::takeForegroundForTheShell() {
    kill(pid_, SIGUSR2);
    waitUntil([&] { return tcgetpgrp(master_) == pid_; }, 20);
}

bool PtySession::waitUntilStopped(double seconds) {
    const std::string statFile = "/proc/" + std::to_string(programPid_) + "/stat";
    const auto stopped = [&] {
        // The state follows the command name in parentheses.
        std::string stat;
        if (FILE* file = std::fopen(statFile.c_str(), "r")) {
            std::array<char, 512> bytes;
            stat.assign(bytes.data(), std::fread(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
        }
        const std::size_t name = stat.rfind(')');
        return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'T';
    };
    if (!waitUntil(stopped, seconds)) return false;
    // Its writes are done: what has come of them is read now.
    readOutput(std::chrono::milliseconds(0));
    return true;
}

bool PtySession::waitForText(std::string_view text, double seconds, std::size_t since) {
    return waitUntil(
        [&] {
            return withoutEscapes(std::string_view(output_).substr(std::min(since, output_.size()))).find(text) !=
                   std::string::npos;
        },
        seconds);
}

bool PtySession::waitForBytes(std::string_view bytes, double seconds, std::size_t since) {
    return waitUntil([&] { return output_.find(bytes, since) != std::string::npos; }, seconds);
}

std::optional<int> PtySession::waitForExit(double seconds) {
    const auto ended = [&] {
        int status = 0;
        if (!status_ && waitpid(waitedPid_, &status, WNOHANG) == waitedPid_) status_ = status;
        return status_.has_value();
    };
    if (!waitUntil(ended, seconds)) return std::nullopt;
    readOutput(std::chrono::milliseconds(0));
    return status_;
}

std::string PtySession::terminalModes() const { return commandOutput("stty -g -F " + slaveName_); }

void PtySession::setTerminalModes(const std::string& modes) const {
    // A line feed at the end, as stty prints it, is taken off so that the command stays one line.
    // The words are not quoted, so several settings reach stty as separate arguments.
    std::string words = modes;
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
    runCommand("stty -F " + slaveName_ + " " + words);
}

std::string PtySession::terminalSettings() const {
    return commandOutput("stty -a -F " + slaveName_);
}

std::string withoutEscapes(std::string_view bytes) {
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // An escape as the very last byte has no kind to look at and is dropped below as a control
        // character.
        if (c == 0x1B && i + 1 < bytes.size()) {
            const char kind = bytes[++i];
            if (kind == '[') {
                while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) ++i;
                // Steps onto the final byte, and the loop's own step then passes it: "\x1b[1;31mA"
                // leaves "A", with 'm' as the final byte.
                ++i;
            } else if (kind == ']') {
                // An operating system command ends at BEL or ESC backslash.
                while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1B) ++i;
                ++i;
            } else if (kind == '(' || kind == ')' || kind == '#') {
                // These kinds have one more byte, as in ESC ( B. Any kind not named here ends with
                // the byte already read.
                ++i;
            }
            continue;
        }
        // Tabs and backspaces go too, without any effect on the text around them. Bytes from 0x80
        // up stay, so UTF-8 characters come through whole.
        if (c < 0x20 && c != '\r' && c != '\n') continue;
        plain += static_cast<char>(c);
    }
    return plain;
}

}  // namespace klackk::testing
