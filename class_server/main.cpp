// klackk-class: the server for a class (or a school of them). It serves the
// browser's site and, for every page that connects, runs one program of the
// game in the class's directory, beside the players at that directory's
// terminals; and it serves the teacher's page.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <boost/asio/io_context.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "class_server/game_facts.h"
#include "class_server/listener.h"
#include "class_server/server.h"
#include "class_server/settings.h"
#include "class_server/stop.h"
#include "class_server/teacher_operations.h"
#include "class_server/tls.h"

namespace {

using namespace klackk::class_server;

int fail(const std::string& why, int status = 1) {
    std::cerr << "klackk-class: " << why << "\n";
    return status;
}

// A class's folder name is a plain word: it stands in the class's address.
bool isClassName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string openClasses(Server& server, boost::asio::io_context& io) {
    const Settings& settings = server.settings;
    const Places places(settings.players, settings.perAddressPlaces);
    if (!settings.directory.empty()) {
        const int fd = open(settings.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return settings.directory + " is not a directory that can be played in";
        server.classes.push_back(std::make_unique<ClassRoom>(io, "", "/", settings.directory, fd, places, settings.race));
        return {};
    }
    const int folder = open(settings.classes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = folder < 0 ? nullptr : fdopendir(folder);
    if (entries == nullptr) {
        if (folder >= 0) close(folder);
        return settings.classes + " is not a directory of classes";
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        struct stat status {};
        if (!isClassName(entry->d_name) || fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        server.classes.push_back(std::make_unique<ClassRoom>(io, name, "/c/" + name + "/",
                                                             settings.classes + "/" + name, fd, places, settings.race));
    }
    closedir(entries);
    if (server.classes.empty()) return settings.classes + " holds no folder for a class (named with letters, digits, - and _)";
    return {};
}

// As many connections as the file limit allows, with room for each place's program.
std::size_t connectionsAllowed(const Server& server) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // As many as root may have, else as the hard limit allows.
    constexpr rlim_t wanted = 65536;
    if (files.rlim_max < wanted) {
        const rlimit raised{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    const std::size_t places = server.classes.size() * static_cast<std::size_t>(server.settings.players);
    const std::size_t reserved = 64 + 2 * places;
    const std::size_t allowed = files.rlim_cur > reserved + 16 ? files.rlim_cur - reserved : 16;
    return server.settings.maxConnections > 0 ? std::min(server.settings.maxConnections, allowed) : allowed;
}

void printBanner(const Server& server) {
    const Settings& settings = server.settings;
    const std::string places = std::to_string(settings.players) + " players at once, at most " +
                               std::to_string(settings.perAddressPlaces) + " from one address";
    if (!settings.directory.empty()) {
        const ClassRoom& room = *server.classes.front();
        std::cout << "KLACKK for the class is at " << server.addressing.url("/") << " (for " << places
                  << "; the files are in " << room.directory() << "; Ctrl-C stops the server)\n"
                  << "The teacher's page: " << server.addressing.url("/teacher/#" + room.secret())
                  << " (it ends games and replaces the member file: keep it to yourself)\n";
    } else {
        std::cout << "KLACKK for " << server.classes.size() << " classes, the folders of " << settings.classes
                  << ", each for " << places << " (Ctrl-C stops the server):\n";
        for (const auto& room : server.classes) {
            std::cout << "  " << room->name() << ": " << server.addressing.url(room->path())
                      << "  the teacher's page: " << server.addressing.url(room->path() + "teacher/#" + room->secret())
                      << "\n";
        }
        std::cout << "(the teachers' pages end games and replace the member files: keep them to the teachers)\n";
    }
    std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto parsed = parseSettings(arguments);
    if (auto* error = std::get_if<std::string>(&parsed)) return fail(*error, 2);
    Settings settings = std::get<Settings>(std::move(parsed));
    if (access(settings.program.c_str(), X_OK) != 0) return fail(settings.program + " is missing: build it first");
    // The program is started in its class's directory: its path must not depend on ours.
    if (char* absolute = realpath(settings.program.c_str(), nullptr)) {
        settings.program = absolute;
        free(absolute);
    }
    signal(SIGPIPE, SIG_IGN);

    boost::asio::io_context io(1);
    std::optional<boost::asio::ssl::context> tls;
    if (!settings.certificate.empty()) {
        std::string error;
        tls = tlsContext(settings.certificate, settings.key, error);
        if (!tls) return fail(error);
    }
    Listener listener(io);
    if (const std::string error = listener.listen(settings.listenAddress, settings.port); !error.empty())
        return fail("cannot listen on " + settings.listenAddress + " port " + std::to_string(settings.port) + ": " +
                    error);
    Server server(io, settings, listener.port());
    server.tls = std::move(tls);
    if (!server.site.opened() || !server.teacherSite.opened())
        return fail("the site (" + settings.site + ") or the teacher's page (" + settings.teacherSite + ") is missing");
    if (const std::string error = openClasses(server, io); !error.empty()) return fail(error);
    server.maxConnections = connectionsAllowed(server);

    // The game's files and its largest export come from the program itself,
    // asked once before the first page comes.
    Stop stop(server, listener);
    int status = 0;
    runOperation(server, *server.classes.front(), {"--facts"}, {}, [&](OperationOutcome outcome) {
        std::optional<GameFacts> facts;
        if (outcome.started && outcome.end.status == 0) facts = readGameFacts(outcome.output);
        if (!facts) {
            status = fail(settings.program + " told nothing of the game's files: is it the game's program for a server?");
            io.stop();
            return;
        }
        server.facts = std::move(*facts);
        listener.acceptFor(server);
        printBanner(server);
    });
    io.run();
    if (status != 0) return status;
    // Every program has ended. The sessions that the stop left (closing
    // handshakes cut short) are not torn down one by one: the process ends.
    std::cout.flush();
    _exit(0);
}
