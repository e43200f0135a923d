// klackk.mem on a network file system, shared by players on three machines:
// a GlusterFS volume of two replicas that tests/glusterfs/run_test.sh sets up
// on this machine, mounted three times (a client each, as three machines
// would have). Every player is the whole program on the simulated PC, in a
// process of its own, in a directory of one of the mounts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "members/export_import.h"
#include "members/member_file.h"
#include "members/ranking.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/game_runner.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::memberRecord;
using testing::parseRecords;
using testing::readFile;
using testing::recordBytes;
using testing::writeFile;

namespace fs = std::filesystem;

const fs::path volumeDir = std::getenv("KLACKK_GLUSTERFS_DIR") ? std::getenv("KLACKK_GLUSTERFS_DIR") : "";

fs::path mountPath(int mount) { return volumeDir / ("m" + std::to_string(mount)); }
fs::path brickPath(int brick) { return volumeDir / ("brick" + std::to_string(brick)); }

void volumeCommand(const std::string& arguments) {
    const std::string command = "sh " KLACKK_VOLUME_SCRIPT " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string padded(std::string name) {
    name.resize(8, ' ');
    return name;
}

// ---- players: the whole program in a child process on one of the mounts

struct Play {
    std::string name;
    int mount;
    int games;
    int keys;  // correct keys in each game, then Escape
};

struct Outcome {
    int status = -1;
    std::string transcript;
};

// Pauses a player at the start of its first game until the test lets it go.
struct Hold {
    int reachedWrite = -1;  // the player writes a byte here at "GO !!!!"
    int goRead = -1;        // and goes on once this reads end of file
    int reachedRead = -1;   // the test's ends, closed in the player
    int goWrite = -1;
};

class Player {
public:
    Player(const Play& play, const fs::path& directory, std::optional<Hold> hold = std::nullopt) {
        int report[2];
        if (::pipe(report) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(report[1]);
            report_ = report[0];
            return;
        }
        ::close(report[0]);
        if (hold) {
            if (hold->reachedRead >= 0) ::close(hold->reachedRead);
            if (hold->goWrite >= 0) ::close(hold->goWrite);
        }
        const int status = [&] {
            if (::chdir(directory.c_str()) != 0) return 2;
            sim::SimPc pc;
            pc.setLongestRealPause(100'000);  // the pauses after a stale handle last for real
            auto gamesLeft = std::make_shared<int>(play.games);
            auto armGame = std::make_shared<std::function<void(sim::SimPc&)>>();
            *armGame = [=](sim::SimPc& p) {
                p.whenScreenShows("GO !!!!", [=](sim::SimPc& q) {
                    if (hold && hold->goRead >= 0 && *gamesLeft == play.games) {
                        char byte = 'g';
                        [[maybe_unused]] const ssize_t put = ::write(hold->reachedWrite, &byte, 1);
                        [[maybe_unused]] const ssize_t got = ::read(hold->goRead, &byte, 1);
                    }
                    testing::playPlan(q, testing::planOf(play.keys) + "e");
                });
            };
            (*armGame)(pc);
            answerTryAgain(pc, gamesLeft, armGame);
            pc.whenScreenShows("** KLACK RANKING **", "x", 0.2);
            const int result = testing::runKlackk(pc, "-s " + play.name);
            const std::string& transcript = pc.transcript();
            [[maybe_unused]] const ssize_t put = ::write(report[1], transcript.data(), transcript.size());
            return result;
        }();
        ::_exit(status & 0xFF);
    }
    ~Player() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) ::close(report_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    Outcome finish() {
        Outcome outcome;
        char chunk[4096];
        for (ssize_t got; (got = ::read(report_, chunk, sizeof chunk)) > 0;) outcome.transcript.append(chunk, static_cast<std::size_t>(got));
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return outcome;
    }

private:
    // Asked after every game: yes until the games are played.
    static void answerTryAgain(sim::SimPc& pc, std::shared_ptr<int> gamesLeft,
                               std::shared_ptr<std::function<void(sim::SimPc&)>> armGame) {
        pc.whenScreenShows("Try again? (Y/N)", [=](sim::SimPc& p) {
            if (--*gamesLeft > 0) {
                p.typeAt(p.elapsedSeconds() + 0.2, "y");
                (*armGame)(p);
                p.when([](const sim::SimPc& q) { return !q.screenShows("Try again? (Y/N)"); },
                       [=](sim::SimPc& q) { answerTryAgain(q, gamesLeft, armGame); });
            } else {
                p.typeAt(p.elapsedSeconds() + 0.2, "n");
            }
        });
    }

    pid_t pid_ = -1;
    int report_ = -1;
};

// One run of the program on a mount, to its end.
Outcome runOnce(const Play& play, const fs::path& directory) { return Player(play, mountPath(play.mount) / directory).finish(); }

std::string toldOf(const Outcome& outcome) {
    const std::size_t error = outcome.transcript.rfind("Runtime error");
    return error == std::string::npos ? std::string("no runtime error") : outcome.transcript.substr(error);
}

// A machine that imports klackk.tmp every half second, each import a run of
// the program of its own, until told to stop; the statuses of its runs.
class Importer {
public:
    Importer(int mount, const fs::path& directory) {
        int stop[2];
        int report[2];
        if (::pipe(stop) != 0 || ::pipe(report) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(stop[0]);
            ::close(report[1]);
            stop_ = stop[1];
            report_ = report[0];
            return;
        }
        ::close(stop[1]);
        ::close(report[0]);
        if (::chdir((mountPath(mount) / directory).c_str()) != 0) ::_exit(2);
        for (;;) {
            sim::SimPc pc;
            pc.setLongestRealPause(100'000);  // the pauses after a stale handle last for real
            const std::string status = std::to_string(testing::runKlackk(pc, "-s loadtxt")) + "\n";
            if (::write(report[1], status.data(), status.size()) < 0) ::_exit(2);
            pollfd stopped{stop[0], POLLIN, 0};
            if (::poll(&stopped, 1, 500) != 0) ::_exit(0);
        }
    }
    ~Importer() { finish(); }
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    std::vector<int> finish() {
        std::vector<int> statuses;
        if (pid_ <= 0) return statuses;
        ::close(stop_);
        std::string text;
        char chunk[256];
        for (ssize_t got; (got = ::read(report_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        ::waitpid(pid_, nullptr, 0);
        ::close(report_);
        pid_ = -1;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            statuses.push_back(std::stoi(text.substr(at, end - at)));
        return statuses;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int report_ = -1;
};

// All of them at once; the outcomes in the same order.
std::vector<Outcome> playAtOnce(const std::vector<Play>& plays, const fs::path& subdirectory) {
    std::vector<std::unique_ptr<Player>> players;
    for (const Play& play : plays) players.push_back(std::make_unique<Player>(play, mountPath(play.mount) / subdirectory));
    std::vector<Outcome> outcomes;
    for (auto& player : players) outcomes.push_back(player->finish());
    return outcomes;
}

// ---- what the records must hold, worked out by the rules of the game

const std::string joinedBefore = "1999-12-31";
const std::string simulatedToday = "2000- 1- 1";
constexpr int gamesBefore = 4;
constexpr int scoreBefore = 100;

MemberRecord memberBefore(const std::string& name) {
    return memberRecord(padded(name), joinedBefore, gamesBefore, gamesBefore * scoreBefore, 0, scoreBefore, scoreBefore,
                        scoreBefore, scoreBefore);
}

// Each game scores its keys and misses none; from the third game on, the
// recent average is the mean of the last three scores, before it the mean of all.
MemberRecord afterGames(MemberRecord record, int games, int keys) {
    for (int game = 0; game < games; ++game) {
        const int played = record.games.get() + 1;
        const double recent = played >= 3 ? (keys + record.last.get() + record.previous.get()) / 3.0
                                          : static_cast<double>(record.totalHits.get() + keys) / played;
        record = memberRecord(record.name.view(), record.joined.view(), static_cast<std::int16_t>(played),
                              record.totalHits.get() + keys, 0, std::max<std::int16_t>(record.best.get(), static_cast<std::int16_t>(keys)),
                              recent, static_cast<std::int16_t>(keys), record.last.get());
    }
    return record;
}

struct Load {
    std::vector<Play> plays;
    std::vector<MemberRecord> before;
    std::map<std::string, MemberRecord> expected;  // by name
};

// 12 members play 2 games each and 30 newcomers one, a third on each mount.
Load classLoad() {
    Load load;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "P" + std::to_string(10 + i);
        const int keys = 3 + i;
        load.plays.push_back(Play{name, 1 + i % 3, 2, keys});
        load.before.push_back(memberBefore(name));
        load.expected.emplace(padded(name), afterGames(memberBefore(name), 2, keys));
    }
    for (int i = 0; i < 30; ++i) {
        const std::string name = "N" + std::to_string(10 + i);
        load.plays.push_back(Play{name, 1 + i % 3, 1, 2});
        load.expected.emplace(padded(name), afterGames(memberRecord(padded(name), simulatedToday, 0, 0, 0, 0, 0, 0, 0), 1, 2));
    }
    return load;
}

struct Tally {
    int lostGames = 0;
    int lostRecords = 0;
    int wrongRecords = 0;  // neither the record before nor after its games
    std::string firstDifference;
};

Tally tally(const Load& load, const std::string& bytes) {
    Tally t;
    std::map<std::string, std::vector<MemberRecord>> found;
    for (const MemberRecord& record : parseRecords(bytes)) found[std::string(record.name.view())].push_back(record);
    for (const auto& [name, expected] : load.expected) {
        const auto it = found.find(name);
        if (it == found.end()) {
            ++t.lostRecords;
            t.lostGames += expected.games.get() - (name[0] == 'N' ? 0 : gamesBefore);
            if (t.firstDifference.empty()) t.firstDifference = name + " missing";
            continue;
        }
        const MemberRecord& record = it->second.back();
        if (it->second.size() > 1) ++t.wrongRecords;
        if (recordBytes({record}) != recordBytes({expected})) {
            t.lostGames += expected.games.get() - record.games.get();
            if (expected.games.get() == record.games.get()) ++t.wrongRecords;
            if (t.firstDifference.empty())
                t.firstDifference = name + " has " + std::to_string(record.games.get()) + " games, " +
                                    std::to_string(record.totalHits.get()) + " hits";
        }
    }
    return t;
}

// The member file as a player on the mount sees it: read under its lock.
std::string readThroughMount(int mount, const fs::path& subdirectory) {
    const fs::path back = fs::current_path();
    fs::current_path(mountPath(mount) / subdirectory);
    std::string bytes;
    sim::SimPc pc;
    pc.run([&] {
        reopenMemberFile();
        std::vector<MemberRecord> records(static_cast<std::size_t>(recordsInMemberFile()));
        readMembers(0, records);
        closeMemberFile();
        bytes = recordBytes(records);
    });
    fs::current_path(back);
    return bytes;
}

// The ranking a player on the mount would be shown and given in klackk.rnk.
std::string rankingThroughMount(int mount, const fs::path& subdirectory) {
    const fs::path back = fs::current_path();
    fs::current_path(mountPath(mount) / subdirectory);
    sim::SimPc pc;
    pc.typeAt(1.0, "x");
    pc.run([] {
        currentMember.name = ShortString<8>("NOBODY  ");
        showRanking(3);
    });
    std::string report = readFile(rankingFileName);
    fs::current_path(back);
    return report;
}

std::string recentAndName(const MemberRecord& record) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f  %s", toDouble(record.recent), std::string(record.name.view()).c_str());
    return text;
}

class NetworkFileSystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);  // every figure out, even if the run is cut short
        if (volumeDir.empty()) GTEST_SKIP() << "run through tests/glusterfs/run_test.sh, which sets the volume up";
    }
    void SetUp() override {
        if (volumeDir.empty()) GTEST_SKIP() << "no volume";
    }

    // A fresh directory on the volume, seen through every mount.
    fs::path freshDirectory(const std::string& name, const std::vector<MemberRecord>& members) {
        fs::create_directory(mountPath(1) / name);
        writeFile(mountPath(1) / name / memberFileName, recordBytes(members));
        return name;
    }

    // The worst of the bricks, and the worst of the mounts' views.
    std::pair<Tally, Tally> playAndTally(const std::string& options, const std::string& directoryName, bool everyRunMustEndWell) {
        const Load load = classLoad();
        const fs::path directory = freshDirectory(directoryName, load.before);
        const auto started = std::chrono::steady_clock::now();
        const std::vector<Outcome> outcomes = playAtOnce(load.plays, directory);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int failed = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (outcomes[i].status == 0) continue;
            ++failed;
            const std::size_t error = outcomes[i].transcript.rfind("Runtime error");
            const std::string told = error == std::string::npos ? std::string("no runtime error") : outcomes[i].transcript.substr(error);
            if (everyRunMustEndWell) {
                ADD_FAILURE() << options << ": " << load.plays[i].name << " on mount " << load.plays[i].mount << " ended with "
                              << outcomes[i].status << ": " << told;
            } else {
                std::printf("%s: %s on mount %d ended with %d: %s", options.c_str(), load.plays[i].name.c_str(), load.plays[i].mount,
                            outcomes[i].status, told.c_str());
            }
        }
        const auto worse = [](const Tally& a, const Tally& b) {
            return a.lostGames + a.lostRecords + a.wrongRecords > b.lostGames + b.lostRecords + b.wrongRecords;
        };
        // The replicas hold the file as the server wrote it.
        Tally worstBrick;
        Tally worstMount;
        for (int brick = 1; brick <= 2; ++brick) {
            const Tally t = tally(load, readFile(brickPath(brick) / directory / memberFileName));
            std::printf("%s: brick %d: %d of 24 games and %d of 42 records lost, %d records wrong (%s)\n", options.c_str(), brick,
                        t.lostGames, t.lostRecords, t.wrongRecords, t.firstDifference.c_str());
            if (worse(t, worstBrick)) worstBrick = t;
        }
        for (int mount = 1; mount <= 3; ++mount) {
            const Tally t = tally(load, readThroughMount(mount, directory));
            std::printf("%s: through mount %d: %d games and %d records lost, %d wrong\n", options.c_str(), mount, t.lostGames,
                        t.lostRecords, t.wrongRecords);
            if (worse(t, worstMount)) worstMount = t;
        }
        std::printf("%s: 42 players in %.1f s, %d ended with a runtime error\n", options.c_str(), seconds, failed);
        return {worstBrick, worstMount};
    }
};

TEST_F(NetworkFileSystemTest, WithTheDocumentedOptionsEveryGameAndEveryNewcomerIsKept) {
    volumeCommand("configure " + volumeDir.string() + " documented");
    const auto [onBricks, throughMounts] = playAndTally("documented options", "documented", true);
    for (const Tally& t : {onBricks, throughMounts}) {
        EXPECT_EQ(t.lostGames, 0) << t.firstDifference;
        EXPECT_EQ(t.lostRecords, 0) << t.firstDifference;
        EXPECT_EQ(t.wrongRecords, 0) << t.firstDifference;
    }
    // The ranking through every mount shows every member's recent average as stored.
    const Load load = classLoad();
    for (int mount = 1; mount <= 3; ++mount) {
        const std::string report = rankingThroughMount(mount, "documented");
        for (const auto& [name, record] : load.expected) {
            EXPECT_NE(report.find(recentAndName(record)), std::string::npos) << "mount " << mount << ": " << recentAndName(record);
        }
    }
}

// What the program's own care keeps where the volume's clients cache what
// they read, measured and printed (the README says which options a shared
// volume needs, since a program cannot see past those caches); but every
// newcomer's record lands where the file ends on the server, none over another's.
TEST_F(NetworkFileSystemTest, WithTheVolumesDefaultsEveryNewcomerLandsOnTheServer) {
    volumeCommand("configure " + volumeDir.string() + " default");
    const Tally onBricks = playAndTally("default options", "default", false).first;
    EXPECT_EQ(onBricks.lostRecords, 0) << onBricks.firstDifference;
}

// Another machine imports klackk.tmp (renaming a new member file over the
// one the others use) while they play: each game lands on the member who
// played it, in the one file, and no player's run fails on the file replaced.
TEST_F(NetworkFileSystemTest, AnImportOnOneMachineWhileTheOthersPlayLosesNoRunAndNoMember) {
    volumeCommand("configure " + volumeDir.string() + " documented");
    std::vector<MemberRecord> members;
    std::vector<Play> plays;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "P" + std::to_string(10 + i);
        members.push_back(memberBefore(name));
        plays.push_back(Play{name, 2 + i % 2, 3, 3 + i});
    }
    const fs::path directory = freshDirectory("import", members);
    const fs::path back = fs::current_path();
    fs::current_path(mountPath(1) / directory);
    {
        sim::SimPc pc;
        ASSERT_EQ(pc.run([] {
            openMemberFile();
            exportMembers(3);
        }), 0) << pc.transcript();
    }
    std::vector<std::unique_ptr<Player>> players;
    for (const Play& play : plays) players.push_back(std::make_unique<Player>(play, mountPath(play.mount) / directory));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // into their games
    {
        sim::SimPc pc;
        EXPECT_EQ(pc.run([] {
            openMemberFile();
            importMembers(3);
        }), 0) << pc.transcript();
    }
    fs::current_path(back);
    for (std::size_t i = 0; i < players.size(); ++i) {
        const Outcome outcome = players[i]->finish();
        EXPECT_EQ(outcome.status, 0) << plays[i].name << ": " << outcome.transcript.substr(std::min(outcome.transcript.size(), outcome.transcript.rfind("Runtime error")));
    }
    for (int brick = 1; brick <= 2; ++brick) {
        const std::vector<MemberRecord> records = parseRecords(readFile(brickPath(brick) / directory / memberFileName));
        ASSERT_EQ(records.size(), plays.size()) << "brick " << brick << ": one record for each member, none twice";
        for (std::size_t i = 0; i < plays.size(); ++i) {
            const MemberRecord& record = records[i];
            EXPECT_EQ(record.name.view(), padded(plays[i].name)) << "in the order of the text imported";
            const int gamesAfterTheImport = record.games.get() - gamesBefore;
            EXPECT_TRUE(gamesAfterTheImport >= 0 && gamesAfterTheImport <= plays[i].games) << plays[i].name << ": " << record.games.get();
            EXPECT_EQ(record.totalHits.get(), gamesBefore * scoreBefore + gamesAfterTheImport * plays[i].keys) << plays[i].name;
        }
    }
}

// A machine's client dies: its player's next use of the file is a runtime
// error that says why, and the lock that machine held goes with it.
TEST_F(NetworkFileSystemTest, AClientThatDiesEndsItsPlayerCleanlyAndReleasesItsLock) {
    volumeCommand("configure " + volumeDir.string() + " documented");
    const fs::path directory = freshDirectory("killed", {memberBefore("P10"), memberBefore("P11")});

    int reached[2];
    int go[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(go), 0);
    Player dying(Play{"P11", 3, 1, 5}, mountPath(3) / directory, Hold{reached[1], go[0], reached[0], go[1]});
    ::close(reached[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(reached[0], &byte, 1), 1) << "the player on mount 3 reached its game";

    // A holder of the lock on the same machine, and a player on another who waits for it.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(go[1]);  // the held player's go is the test's alone
        const int fd = ::open((mountPath(3) / directory / memberFileName).c_str(), O_RDWR);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
        if (::write(held[1], locked ? "y" : "n", 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(held[1]);
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    Player waiting(Play{"P10", 1, 1, 4}, mountPath(1) / directory, Hold{-1, -1, -1, go[1]});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into its wait for the lock

    volumeCommand("kill-client " + volumeDir.string() + " 3");
    const auto killed = std::chrono::steady_clock::now();
    const Outcome waited = waiting.finish();
    const double secondsToTheLock = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::fflush(stdout);
    std::printf("the waiting player on mount 1 played its game %.2f s after mount 3's client died\n", secondsToTheLock);
    EXPECT_EQ(waited.status, 0) << waited.transcript;

    ::close(go[1]);  // the player on the dead mount ends its game
    const Outcome died = dying.finish();
    EXPECT_EQ(died.status, 162);
    EXPECT_TRUE(died.transcript.ends_with("\r\nklackk: klackk.mem: Transport endpoint is not connected\n")) << died.transcript;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    const std::vector<MemberRecord> records = parseRecords(readFile(brickPath(1) / directory / memberFileName));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(recordBytes({records[0]}), recordBytes({afterGames(memberBefore("P10"), 1, 4)}));
}

// With the volume's defaults a client keeps the old file's entry for a
// second after another machine replaced it: an export on one mount, an
// import on another and an export on the first again each end well, the
// stale handle opened afresh by its name.
TEST_F(NetworkFileSystemTest, WithTheVolumesDefaultsAnExportAfterAnImportOnAnotherMachineEndsWell) {
    volumeCommand("configure " + volumeDir.string() + " default");
    const fs::path directory = freshDirectory("dump-load-dump", {memberBefore("P10"), memberBefore("P11")});
    for (int round = 1; round <= 3; ++round) {
        for (const Play& play : {Play{"dumptxt", 1, 0, 0}, Play{"loadtxt", 2, 0, 0}, Play{"dumptxt", 1, 0, 0}}) {
            const Outcome outcome = runOnce(play, directory);
            EXPECT_EQ(outcome.status, 0) << "round " << round << ": " << play.name << " on mount " << play.mount << ": " << toldOf(outcome);
        }
    }
    const std::vector<MemberRecord> records = parseRecords(readFile(brickPath(1) / directory / memberFileName));
    EXPECT_EQ(recordBytes(records), recordBytes({memberBefore("P10"), memberBefore("P11")}));
}

// Rounds of games on two mounts while the third imports klackk.tmp every
// half second: 12 players in each of 3 rounds play 4 games a run. The runs
// that ended abnormally, and the imports that failed; every member stays in
// the file once, in the order of the text.
struct ImportRounds {
    int runs = 0;
    int abnormal = 0;
    std::size_t imports = 0;
    std::ptrdiff_t importsFailed = 0;
    std::string firstAbnormal;
};

ImportRounds playImportRounds(const std::string& options, const fs::path& directory, const std::vector<MemberRecord>& members) {
    ImportRounds rounds;
    if (runOnce(Play{"dumptxt", 1, 0, 0}, directory).status != 0) {
        rounds.firstAbnormal = "the first export failed";
        return rounds;
    }
    std::vector<int> importStatuses;
    for (int round = 1; round <= 3; ++round) {
        Importer importer(1, directory);
        std::vector<std::unique_ptr<Player>> players;
        for (int i = 0; i < 12; ++i) {
            players.push_back(std::make_unique<Player>(Play{"P" + std::to_string(10 + i), 2 + i % 2, 4, 3 + i},
                                                       mountPath(2 + i % 2) / directory));
        }
        for (int i = 0; i < 12; ++i) {
            const Outcome outcome = players[static_cast<std::size_t>(i)]->finish();
            ++rounds.runs;
            if (outcome.status == 0) continue;
            ++rounds.abnormal;
            std::printf("%s: round %d: P%d ended with %d: %s", options.c_str(), round, 10 + i, outcome.status, toldOf(outcome).c_str());
            if (rounds.firstAbnormal.empty()) rounds.firstAbnormal = "P" + std::to_string(10 + i) + ": " + toldOf(outcome);
        }
        const std::vector<int> statuses = importer.finish();
        importStatuses.insert(importStatuses.end(), statuses.begin(), statuses.end());
    }
    rounds.imports = importStatuses.size();
    rounds.importsFailed = std::count_if(importStatuses.begin(), importStatuses.end(), [](int status) { return status != 0; });
    std::printf("import rounds, %s: %d of %d player-runs ended abnormally; %zu imports, %td of them failed\n", options.c_str(),
                rounds.abnormal, rounds.runs, rounds.imports, rounds.importsFailed);
    for (int brick = 1; brick <= 2; ++brick) {
        const std::vector<MemberRecord> records = parseRecords(readFile(brickPath(brick) / directory / memberFileName));
        EXPECT_EQ(records.size(), members.size()) << options << ": brick " << brick;
        for (std::size_t i = 0; i < std::min(records.size(), members.size()); ++i)
            EXPECT_EQ(records[i].name.view(), members[i].name.view()) << options << ": brick " << brick;
    }
    return rounds;
}

// However often the file a player uses is replaced, no run ends abnormally:
// with the README's settings, and with the volume's defaults, whose clients
// keep the old file's entry for a second.
TEST_F(NetworkFileSystemTest, ImportsEveryHalfSecondWhileOthersPlayEndNoRunAbnormally) {
    std::vector<MemberRecord> members;
    for (int i = 0; i < 12; ++i) members.push_back(memberBefore("P" + std::to_string(10 + i)));
    for (const std::string options : {"documented", "default"}) {
        volumeCommand("configure " + volumeDir.string() + " " + options);
        const ImportRounds rounds = playImportRounds(options + " options", freshDirectory("import-rounds-" + options, members), members);
        EXPECT_EQ(rounds.runs, 36) << options;
        EXPECT_EQ(rounds.abnormal, 0) << options << ": " << rounds.firstAbnormal;
        EXPECT_GE(rounds.imports, 3u) << options << ": an import during every round at least";
        EXPECT_EQ(rounds.importsFailed, 0) << options;
    }
}

// Another machine's player holding the lock of klackk.mem on a mount, who
// writes a record (at its number, or after the last) and gives the lock up
// when the test says so, a moment after its flush. (A lock taken on another
// mount at once after such a flush was seen, now and then, to read the old
// record from this volume even with the pages dropped: the volume's own
// doing, which no reader can see past.)
class LockedWriter {
public:
    static constexpr int append = -1;
    LockedWriter(int mount, const fs::path& directory, const MemberRecord& record, int number) {
        int held[2];
        int go[2];
        if (::pipe(held) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(held[0]);
            ::close(go[1]);
            const int fd = ::open((mountPath(mount) / directory / memberFileName).c_str(), O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
            if (::write(held[1], locked ? "y" : "n", 1) != 1 || !locked) ::_exit(2);
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(go[0], &byte, 1);
            struct stat status {};
            const bool written = ::fstat(fd, &status) == 0 &&
                                 ::pwrite(fd, &record, sizeof record, number == append ? status.st_size : number * 42) ==
                                     static_cast<ssize_t>(sizeof record) &&
                                 ::fdatasync(fd) == 0 && ::usleep(200'000) == 0 && ::close(fd) == 0;
            ::_exit(written ? 0 : 3);
        }
        ::close(held[1]);
        ::close(go[0]);
        go_ = go[1];
        char answer = 0;
        holding_ = pid_ > 0 && ::read(held[0], &answer, 1) == 1 && answer == 'y';
        ::close(held[0]);
    }
    ~LockedWriter() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        finish();
    }
    LockedWriter(const LockedWriter&) = delete;
    LockedWriter& operator=(const LockedWriter&) = delete;
    bool holding() const { return holding_; }
    // Writes, gives the lock up and ends: its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        // A byte, not the pipe's end: players forked since hold its write end too.
        [[maybe_unused]] const ssize_t put = ::write(go_, "g", 1);
        ::close(go_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool holding_ = false;
};

// Clients that keep what they read (the names and the sizes for ten
// minutes, the pages across opens and changes): what the program itself
// does under the lock decides, read through the mount that kept them. While
// a player on mount 2 waits for the lock, a player on mount 1 changes the
// file and gives the lock up. The pages are dropped, so a record changed in
// place is read as the other machine wrote it, not as this one kept it; the
// size is asked of the server, so a record appended is read too.
TEST_F(NetworkFileSystemTest, AClientThatKeepsItsCachesReadsWhatAnotherMachineWrote) {
    volumeCommand("configure " + volumeDir.string() + " caching");
    const fs::path directory = freshDirectory("caching", {memberBefore("P10")});
    const Outcome first = runOnce(Play{"P10", 2, 1, 5}, directory);  // mount 2 reads the file and keeps it
    ASSERT_EQ(first.status, 0) << toldOf(first);
    const MemberRecord afterMount2 = afterGames(memberBefore("P10"), 1, 5);
    const MemberRecord afterMount1 = afterGames(afterMount2, 1, 6);

    const auto whileMount1Writes = [&](const MemberRecord& record, int number, const Play& play) {
        LockedWriter writer(1, directory, record, number);
        EXPECT_TRUE(writer.holding());
        Player player(play, mountPath(2) / directory);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into its wait for the lock
        EXPECT_EQ(writer.finish(), 0);
        return player.finish();
    };
    const Outcome played = whileMount1Writes(afterMount1, 0, Play{"P10", 2, 1, 7});
    ASSERT_EQ(played.status, 0) << toldOf(played);
    EXPECT_EQ(recordBytes(parseRecords(readFile(brickPath(1) / directory / memberFileName))), recordBytes({afterGames(afterMount1, 1, 7)}))
        << "the game of mount 1 read by mount 2, not lost";

    const Outcome exported = whileMount1Writes(memberBefore("N10"), LockedWriter::append, Play{"dumptxt", 2, 0, 0});
    ASSERT_EQ(exported.status, 0) << toldOf(exported);
    const std::string text = readFile(brickPath(1) / directory / exportFileName);
    EXPECT_NE(text.find(padded("P10")), std::string::npos) << text;
    EXPECT_NE(text.find(padded("N10")), std::string::npos) << "the record appended while mount 2 waited:\n" << text;
}

}  // namespace
}  // namespace klackk
