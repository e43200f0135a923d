/*
 * Turns the command line into Settings, or into the text of the first thing wrong with it. Each
 * argument is split at its equals sign and stored or range-checked by its name. The rules that
 * concern several settings at once wait until all arguments are read, so the order of the
 * arguments does not matter to them. The defaults that depend on other settings or on the machine
 * are filled in last.
 */
#include "class_server/settings.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>

namespace klackk::class_server {

// The extern declaration in settings.h gives this external linkage; a const at namespace scope
// would otherwise be private to this source.
const char* const usage =
    "usage: klackk-class --site=DIR --teacher-site=DIR --program=PATH (--directory=DIR | --classes=DIR)\n"
    "                    [--listen=ADDRESS] [--port=N] [--players=N] [--per-address=N]\n"
    "                    [--cert=FILE --key=FILE] [--name=HOST]...\n"
    "                    [--handshake-ms=N] [--idle-ms=N] [--stalled-page-ms=N] [--queued-bytes=N]\n"
    "                    [--exit-grace-ms=N] [--connections=N] [--panel-every-ms=N] [--panel-bytes=N]\n"
    "                    [--relay-threads=N]\n";

namespace {

// A whole number in [least, most], or an error that names the setting.
template <typename Number>
std::string readNumber(std::string_view name, std::string_view text, Number least, Number most, Number& into) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the test of `end` is what
    // refuses "80x". A number too large for the type, such as 70000 for the port, comes back as an
    // error rather than wrapped. "0" passes where the range allows it, but "08" does not.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < least || value > most ||
        (text.size() > 1 && text[0] == '0')) {
        return std::string(name) + " is a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
               ", not " + std::string(text);
    }
    // Written only on success, so a refused text leaves the setting at its default.
    into = value;
    return {};
}

}  // namespace

std::variant<Settings, std::string> parseSettings(const std::vector<std::string_view>& arguments) {
    Settings settings;
    // A day, 86,400,000 ms, which fits an int.
    constexpr int mostMs = 24 * 3600 * 1000;
    for (const std::string_view argument : arguments) {
        // Only the first equals sign splits, so a value may hold more of them: "--name=a=b" gives
        // the value "a=b". The "--" in front puts the sign at 2 or later, so `equals - 2` cannot
        // wrap.
        const std::size_t equals = argument.find('=');
        if (argument.substr(0, 2) != "--" || equals == std::string_view::npos)
            return "unknown argument " + std::string(argument) + "\n" + usage;
        const std::string_view name = argument.substr(2, equals - 2);
        const std::string_view value = argument.substr(equals + 1);
        std::string error;
        // Given twice, a setting keeps its last value; only the names add up. An empty value
        // passes here and then counts as not given in the checks after the loop.
        if (name == "site") settings.site = value;
        else if (name == "teacher-site") settings.teacherSite = value;
        else if (name == "program") settings.program = value;
        else if (name == "directory") settings.directory = value;
        else if (name == "classes") settings.classes = value;
        else if (name == "listen") settings.listenAddress = value;
        else if (name == "cert") settings.certificate = value;
        else if (name == "key") settings.key = value;
        else if (name == "name") settings.names.emplace_back(value);
        else if (name == "port") error = readNumber<std::uint16_t>("the port", value, 0, 65535, settings.port);
        else if (name == "players")
            error = readNumber("the number of players (PLAYERS)", value, 1, mostPlayers, settings.players);
        else if (name == "per-address")
            error = readNumber("the places for one address (PER_ADDRESS)", value, 1, mostPlayers,
                               settings.perAddressPlaces);
        else if (name == "handshake-ms")
            error = readNumber("the handshake's time limit", value, 1, mostMs, settings.handshakeTimeoutMs);
        else if (name == "idle-ms")
            error = readNumber("the time limit of a page that sends nothing", value, 2, mostMs, settings.idleTimeoutMs);
        else if (name == "stalled-page-ms")
            error = readNumber("the time limit of a page that takes nothing", value, 1, mostMs,
                               settings.stalledPageMs);
        else if (name == "queued-bytes")
            error = readNumber<std::size_t>("the bytes kept for a page", value, 1024, std::size_t{1} << 30,
                                            settings.maxQueuedBytes);
        else if (name == "exit-grace-ms")
            error = readNumber("a program's time to end", value, 1, mostMs, settings.programExitGraceMs);
        else if (name == "connections")
            error = readNumber<std::size_t>("the connections at once", value, 1, std::size_t{1} << 24,
                                            settings.maxConnections);
        else if (name == "relay-threads")
            error = readNumber("the threads that carry the pages' lines", value, 1, 64, settings.relayThreads);
        else if (name == "panel-every-ms") {
            // Read in milliseconds into a local, since the setting is in microseconds: 250 becomes
            // 250,000. A refused number stores 0, but the error returns before anyone sees it.
            int ms = 0;
            error = readNumber("the race panel's time between two updates", value, 50, 60'000, ms);
            settings.race.panelEveryUs = std::int64_t{ms} * 1000;
        } else if (name == "panel-bytes")
            error = readNumber<std::size_t>("the race panel's bytes in a second", value, 0, std::size_t{1} << 20,
                                            settings.race.panelBytesPerSecond);
        else return "unknown argument " + std::string(argument) + "\n" + usage;
        if (!error.empty()) return error;
    }
    if (settings.site.empty() || settings.teacherSite.empty() || settings.program.empty())
        return std::string("the site, the teacher's page and the program are needed\n") + usage;
    // Equal means both given or both missing, and either is refused.
    if (settings.directory.empty() == settings.classes.empty())
        return std::string("either one class's directory or a folder of classes is needed\n") + usage;
    // Here both missing is allowed, and means no TLS.
    if (settings.certificate.empty() != settings.key.empty())
        return std::string("TLS needs both the certificate and its key\n") + usage;
    // Lowered without an error, so that "--players=5" alone works although the default for one
    // address is 8.
    if (settings.perAddressPlaces > settings.players) settings.perAddressPlaces = settings.players;
    // The argument's least is 1, so 0 means it was not given. hardware_concurrency may return 0
    // when it cannot tell, which becomes 1, as Relays::take needs at least one relay; 16 cores
    // give 4. A number given on the command line may go beyond that, up to 64.
    if (settings.relayThreads == 0)
        settings.relayThreads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, defaultRelayThreads);
    return settings;
}

}  // namespace klackk::class_server
