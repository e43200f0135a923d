// A class: its directory (its member file, shared with the terminals
// there), its places, its teacher's secret, and the pages and teachers'
// pages connected to it now. What is done for a class as a whole (the
// teacher's view of it; a race) hangs off this.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "class_server/places.h"
#include "class_server/race.h"

namespace klackk::class_server {

class PageSession;
class TeacherSession;

class ClassRoom {
public:
    // name: empty for the one class of a server; path: where its pages are ("/", "/c/NAME/").
    ClassRoom(boost::asio::io_context& io, std::string name, std::string path, std::string directory, int directoryFd,
              Places places, RaceSettings race = {});
    ~ClassRoom();
    ClassRoom(const ClassRoom&) = delete;
    ClassRoom& operator=(const ClassRoom&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }
    int directoryFd() const { return directoryFd_; }
    Places& places() { return places_; }

    // The teacher's secret, and whether a text is it (in constant time).
    const std::string& secret() const { return secret_; }
    bool isSecret(std::string_view text) const;

    std::uint64_t join(const std::shared_ptr<PageSession>& page);
    void leave(std::uint64_t id);
    std::shared_ptr<PageSession> page(std::uint64_t id) const;
    void forEachPage(const std::function<void(PageSession&)>& visit) const;

    void joinTeacher(const std::shared_ptr<TeacherSession>& teacher);
    void leaveTeacher(const TeacherSession* teacher);
    void forEachTeacher(const std::function<void(TeacherSession&)>& visit) const;

    // Something the teacher's page shows has changed: it is told, at most
    // a few times a second.
    void noteChange();

    // ---- the class's race (class_server/race.h)

    // The teacher opens a race with this join window; false while one is under way.
    bool openRace(std::chrono::milliseconds window);
    // The teacher closes the window at once; false when none is open.
    bool closeRaceWindow();
    // A line of a page's program for the race ("j", "x"); false when it is none.
    bool raceLine(std::uint64_t page, std::string_view line);
    // The race's state and its result for a teacher's page just trusted.
    void showRaceTo(TeacherSession& teacher);

private:
    void tellTeachers();
    // The race panel's turn: the result when the race is over, each page's
    // panel, and the next turn while anyone is in a game or a race is under way.
    void keepRaceGoing();
    void raceTurn();
    void tellTeachersOfRace(std::string_view lines);
    void tellOfRace(const server::RaceLine& race, std::int64_t now);
    std::string raceMessage(std::string_view lines) const;
    std::uint64_t teacherView(const TeacherSession* teacher);
    // Looks at every page now and then while there are some.
    void sweepPages();

    std::string name_;
    std::string path_;
    std::string directory_;
    int directoryFd_;
    Places places_;
    std::string secret_;
    std::uint64_t nextPageId_ = 1;
    std::map<std::uint64_t, std::weak_ptr<PageSession>> pages_;
    std::map<const TeacherSession*, std::weak_ptr<TeacherSession>> teachers_;
    boost::asio::steady_timer teacherTimer_;
    bool teacherToldSoon_ = false;

    ClassRace race_;
    boost::asio::steady_timer raceTimer_;
    bool raceTurnSoon_ = false;
    // The race panel's views of the teachers' pages, numbered apart from the pages'.
    std::map<const TeacherSession*, std::uint64_t> teacherViews_;
    std::uint64_t nextTeacherView_ = std::uint64_t{1} << 62;
    boost::asio::steady_timer sweepTimer_;
    bool sweeping_ = false;
};

// A random secret for a teacher's address: 32 bytes in URL-safe base64.
std::string newSecret();

}  // namespace klackk::class_server
