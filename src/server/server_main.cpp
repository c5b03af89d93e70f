// kriddle-server: an online arena, its content over HTTP and its ping probes.
#include <CLI/CLI.hpp>
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>
#include <thread>

#include "build_settings.hpp"
#include "offline/bot_names.hpp"
#include "server/sv_records.hpp"
#include "server/sv_server.hpp"
#include "server/sv_test_commands.hpp"
#include "server/sv_web.hpp"

namespace {

// Names separated by backquotes or line ends, each cut to 24 bytes.
std::vector<std::string> splitNames(std::string_view all) {
    // Names collect in cur until a separator closes them. For example, "Ann`Bob\r\nCy" gives Ann,
    // Bob and Cy.
    std::vector<std::string> names;
    std::string cur;
    for (char c : all) {
        // A Windows line end counts as two separators: \r closes the name, then \n finds cur empty
        // and adds nothing. Blank lines and doubled backquotes drop out the same way, so the list
        // holds no empty name.
        if (c == '`' || c == '\n' || c == '\r') {
            if (!cur.empty()) names.push_back(cur.substr(0, 24));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The last name may have no separator after it, and the loop alone would lose it.
    if (!cur.empty()) names.push_back(cur.substr(0, 24));
    return names;
}

}  // namespace

// Settings go straight from the options into one config, which is then checked and completed
// before the server is built from it. The exit code tells a supervisor what went wrong: 2 for a
// setting refused here, 1 when the server could not open, 0 after a normal run. Errors found while
// parsing the command line return the code CLI11 picks.
int main(int argc, char** argv) {
    CLI::App app{"kriddle-server: hosts an online Kriddle arena, serves its server list and word filter over "
                 "HTTP, and answers the clients' ping probes."};
    app.set_version_flag("--version", std::string("kriddle-server ") + build_settings::version);

    // The fields are filled before the options are bound to them, because CLI11 leaves a bound
    // variable untouched when its option is not given. What stands here is therefore the default.
    sv::ServerConfig cfg;
    cfg.directory_shift = build_settings::directory_shift;
    cfg.ping_port = build_settings::ping_port;
    cfg.db_path = sv::defaultDbPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    // Despite its name this holds the path of a file; the names themselves are read from it after
    // parsing. Empty means the built-in list.
    std::string bot_names;
    // Peers stay plain text while parsing and are turned into entries below, where a malformed one
    // can be reported with its own message.
    std::vector<std::string> peers;
    app.add_option("--bind", cfg.bind, "Address of every port (default 127.0.0.1; a LAN needs e.g. 0.0.0.0)")
        ->type_name("IPV4");
    app.add_option("--port", cfg.game_port, "Game port (default 8090; 0: any free port)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    app.add_option("--ping-port", cfg.ping_port, "Ping probe port (default 81, like the client; 0: any free port)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    // Here 0 means no HTTP at all, unlike the two ports above, where it asks for any free one. It
    // is turned into -1 after parsing.
    app.add_option("--http-port", cfg.http_port, "HTTP port of /i33628.txt and /filters.txt (default 8080; 0 for none)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    app.add_option("--public-address", cfg.public_address,
                   "This server's address in the server list (default: the bind address)")
        ->type_name("IPV4");
    app.add_option("--cluster", cfg.cluster, "This server's cluster number in the server list (default 0)")
        ->check(CLI::Range(0, 255));
    app.add_option("--peer", peers, "Another game server to list: IP:PORT or IP:PORT:CLUSTER (repeatable)")
        ->type_name("IP:PORT[:CLUSTER]");
    app.add_option("--registry", cfg.registry,
                   "Redis of the fleet: this arena registers there, and the server list names every arena "
                   "registered (redis://HOST:PORT)")
        ->type_name("URL");
    app.add_flag("--ping-only", cfg.ping_only,
                 "Run no arena: only answer the clients' ping probes on the ping port (one per host of a fleet)");
    app.add_flag("--list-only", cfg.list_only,
                 "Run no arena: only serve the server list (from --registry or --peer) and the content over HTTP");
    app.add_option("--directory-shift", cfg.directory_shift, "Server list shift increment (as the client's)")
        ->type_name("N")
        ->check(CLI::Range(0, 1000000));
    app.add_option("--arena", cfg.world.arena_radius, "Arena radius in world units (1000 to 32000, default 8000)")
        ->type_name("UNITS")
        ->check(CLI::Range(1000, 32000));
    app.add_option("--bots", cfg.world.bots, "Bots kept in the arena (default 12)")->check(CLI::Range(0, 1000));
    app.add_option("--max-players", cfg.world.max_players, "Players at once (default 250)")->check(CLI::Range(1, 4000));
    app.add_option("--tick", cfg.world.tick_ms, "Simulation step in ms (default 40)")->check(CLI::Range(8.0, 200.0));
    app.add_option("--filters", cfg.filter_file, "Word filter file, served as /filters.txt and applied to names")
        ->type_name("FILE");
    // The option object is kept because its count() tells a path the user gave, even an empty one,
    // from the default already in cfg.db_path.
    auto* db_opt = app.add_option("--db", cfg.db_path, "SQLite file of the day's longest (default $XDG_DATA_HOME/kriddle-server/kriddle-server.db)")
        ->type_name("FILE");
    app.add_option("--records", cfg.records_url,
                   "The fleet's day's longest in PostgreSQL, shared by every arena, in place of --db "
                   "(postgresql://USER@HOST:PORT/DB; a password is best kept in PGPASSFILE or PGPASSWORD)")
        ->type_name("URL");
    bool test_commands = false;
    app.add_flag("--test-commands", test_commands,
                 "For tests only: take commands on standard input (\"die NICK PARTS\": that player's snake grows "
                 "and dies)");
    app.add_option("--bot-names", bot_names, "Bot nicknames, separated by backquotes or lines (default: the game's own)")
        ->type_name("FILE");
    app.add_option("--max-per-address", cfg.max_per_address,
                   "Game and ping connections one address may hold at once (default 8)")
        ->check(CLI::Range(1, 100000));
    std::string web_root;
    // Kept for the same reason as db_opt: a folder given by the user replaces the installed one,
    // whatever its value.
    auto* web_root_opt = app.add_option("--web-root", web_root,
                   "Folder of the browser client (index.html, kriddle.js, kriddle.wasm), served over HTTP "
                   "(default: the installed share/kriddle/web)")
        ->type_name("DIR");
    app.add_option("--drain-seconds", cfg.drain_seconds,
                   "On SIGTERM or SIGINT, let the players play on this long at most before stopping (default 30; "
                   "0: stop at once; a second signal stops at once)")
        ->type_name("S")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--trusted-proxy", cfg.trusted_proxies,
                   "A proxy in front of this server (an address or a CIDR range; repeatable): its connections, on "
                   "every port, must open with a PROXY protocol header (v1 or v2), whose address is the player's")
        ->type_name("CIDR");
    app.add_flag("--log", cfg.log, "Write connections, drops and their reasons to stderr");
    // This value stands when the option is missing; IsMember refuses any other word than the two
    // listed.
    std::string log_format = "text";
    app.add_option("--log-format", log_format,
                   "Log lines as text (default) or json: one object per line with time, level, event and fields")
        ->type_name("text|json")
        ->check(CLI::IsMember({"text", "json"}));
    // Every option above may be set in the file too, by its long name:
    // `port = 8090`, `log = true`, `peer = ["10.0.0.2:8090", "10.0.0.3:8090"]`.
    app.set_config("--config", "",
                   "Read settings from FILE: one `name = value` per line, named as the long options without "
                   "their dashes (TOML); an option on the command line wins over the file")
        ->type_name("FILE");
    // A misspelt name in the settings file stops the start with an error instead of being passed
    // over in silence.
    app.allow_config_extras(CLI::config_extras_mode::error);
    try {
        // ConfigError derives from ParseError, so its handler has to come first; the general one
        // would otherwise take file errors too and their file name would not be printed.
        app.parse(argc, argv);
    } catch (const CLI::ConfigError& e) {
        // CLI11 names the key it does not know after this prefix.
        const std::string unknown = "INI was not able to parse ";
        std::string what = e.what();
        std::string file = app.get_config_ptr()->as<std::string>();
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // The rest of the message after the prefix is the key, printed in quotes.
        if (what.rfind(unknown, 0) == 0)
            std::fprintf(stderr, "kriddle-server: %s: unknown setting \"%s\"\n", file.c_str(),
                         what.substr(unknown.size()).c_str());
        else
            std::fprintf(stderr, "kriddle-server: %s: %s\n", file.c_str(), what.c_str());
        return 2;
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as well: CLI11 throws for them, and exit prints their
        // text and returns 0.
        return app.exit(e);
    }
    // This has to come before the first log.write, or early messages would ignore the chosen
    // format. The word was already checked by IsMember. The log reference points into cfg, so cfg
    // must outlive its use.
    sv::parseLogFormat(log_format, cfg.log_sink.json);
    const sv::LogSink& log = cfg.log_sink;

    // Without a home the default would be a file in whatever folder the
    // server was started from: a host would lose the records on a restart
    // from elsewhere.
    if (!db_opt->count() && cfg.records_url.empty() && !cfg.list_only && !cfg.ping_only && cfg.db_path.find('/') == std::string::npos) {
        log.write(sv::LogLevel::error, "no_data_home", {},
                  "neither HOME nor XDG_DATA_HOME is set, so the day's longest would land in the current "
                  "folder: pass --db FILE (or --db \"\" to keep it in memory)");
        return 2;
    }
    // From here on a value of -1 stands for "no HTTP port", which keeps it apart from the 0 that
    // means any free port elsewhere.
    if (cfg.http_port == 0) cfg.http_port = -1;
    // Agones gives every game server pod its SDK's port.
    if (const char* agones = std::getenv("AGONES_SDK_HTTP_PORT"); agones && *agones) {
        char* end = nullptr;
        long v = std::strtol(agones, &end, 10);
        // end stops at the first character that is not part of the number, so "9000x" is refused.
        // A number too big for long is clamped by strtol and then fails the range test.
        if (*end || v < 1 || v > 65535) {
            std::fprintf(stderr, "kriddle-server: AGONES_SDK_HTTP_PORT is not a port: %s\n", agones);
            return 2;
        }
        cfg.agones_port = static_cast<int32_t>(v);
    }
    cfg.web_root = web_root_opt->count() ? web_root : sv::installedWebRoot();
    for (const auto& p : peers) {
        sv::DirEntry e;
        // The first malformed peer ends the start; a partly filled server list is not used.
        if (!sv::parseDirEntry(p, e)) {
            std::fprintf(stderr, "kriddle-server: --peer wants IP:PORT or IP:PORT:CLUSTER, not %s\n", p.c_str());
            return 2;
        }
        cfg.peers.push_back(e);
    }
    if (bot_names.empty()) {
        cfg.world.bot_names = splitNames(botNamesText());
    } else {
        std::ifstream f(bot_names, std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as the
        // declaration of a function.
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        cfg.world.bot_names = splitNames(all);
        // f is false here when the file could not be opened. A file that opens but holds nothing
        // except separators is caught by the empty list.
        if (!f || cfg.world.bot_names.empty()) {
            std::fprintf(stderr, "kriddle-server: no names in %s\n", bot_names.c_str());
            return 2;
        }
    }

    // A signal that comes while the server starts waits until the loop can drain.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A blocked signal stays pending instead of ending the process. New threads inherit the mask
    // of the thread that starts them, so it has to be set before any are started, such as the test
    // command reader below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Peers, bot names, ports and the web folder must all be settled in cfg by now.
    sv::GameServer server(cfg);
    std::string err;
    if (!server.open(err)) {
        log.write(sv::LogLevel::error, "start_failed", {{"reason", err}}, err);
        return 1;
    }
    const std::string& bind = cfg.bind;
    // The number passed in comes from the server, not from cfg: a port configured as 0 gets its
    // real number only when it is opened.
    auto listening = [&](const char* port, int32_t n, const std::string& text) {
        log.write(sv::LogLevel::info, "listening", {{"port_of", port}, {"port", n}, {"address", bind}}, text);
    };
    // With both mode flags given, this branch wins, as --list-only is tested first.
    if (cfg.list_only) {
        log.write(sv::LogLevel::info, "list_only", {}, "no arena here (--list-only)");
    } else if (cfg.ping_only) {
        log.write(sv::LogLevel::info, "ping_only", {}, "no arena here (--ping-only)");
        listening("ping", server.pingPort(), "ping port " + std::to_string(server.pingPort()) + " on " + bind);
    } else {
        listening("game", server.gamePort(), "game port " + std::to_string(server.gamePort()) + " on " + bind);
        listening("ping", server.pingPort(), "ping port " + std::to_string(server.pingPort()) + " on " + bind);
    }
    if (!cfg.registry.empty())
        log.write(sv::LogLevel::info, "registry", {{"url", cfg.registry}}, "fleet registry at " + cfg.registry);
    if (server.httpPort() > 0) {
        std::string join = server.listedAddress() + ":" + std::to_string(server.httpPort());
        listening("http", server.httpPort(),
                  "HTTP port " + std::to_string(server.httpPort()) + " on " + bind + " (server list and word filter)");
        log.write(sv::LogLevel::info, "join_address", {{"address", join}}, "players join with: " + join);
        if (!cfg.web_root.empty()) {
            std::string url = "http://" + join + "/";
            log.write(sv::LogLevel::info, "browser_page", {{"url", url}, {"web_root", cfg.web_root}},
                      "in a browser: " + url + " (from " + cfg.web_root + ")");
        } else {
            log.write(sv::LogLevel::warn, "no_browser_client", {}, sv::web_missing_hint);
        }
    } else if (!cfg.ping_only) {
        // A ping-only server has no arena to join, so it gets no warning about the missing list.
        log.write(sv::LogLevel::warn, "no_http", {}, "no HTTP port: players need another server list to join");
    }
    {
        std::string ports;
        if (cfg.ping_only)
            ports = std::to_string(server.pingPort()) + " (ping)";
        else if (!cfg.list_only)
            ports = std::to_string(server.gamePort()) + " (game), " + std::to_string(server.pingPort()) + " (ping)";
        // The comma is added only after earlier text: an arena gives "8090 (game), 81 (ping), 8080
        // (HTTP)", a list-only server just "8080 (HTTP)".
        if (server.httpPort() > 0)
            ports += (ports.empty() ? "" : ", ") + std::to_string(server.httpPort()) + " (HTTP)";
        std::string text = "open these TCP ports in the firewall: " + ports;
        if (bind.rfind("127.", 0) == 0 || bind == "::1")
            text += "; bound to " + bind + ", only this machine reaches them (--bind 0.0.0.0 for the others)";
        log.write(sv::LogLevel::info, "firewall", {{"ports", ports}}, text);
    }
    // The order follows precedence: a records URL replaces the file, and an empty path means
    // memory. The URL may carry a password, so it is masked before it reaches the log.
    std::string db = !cfg.records_url.empty() ? sv::maskPassword(cfg.records_url)
                     : cfg.db_path.empty()      ? std::string("memory")
                                                : cfg.db_path;
    if (!cfg.list_only && !cfg.ping_only) log.write(sv::LogLevel::info, "database", {{"path", db}}, "day's longest in " + db);
    // Writing to a connection the other side has closed raises SIGPIPE, whose default action ends
    // the process. Ignored, the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    if (test_commands) {
        // The reader may still hold the server when it stops: the process ends without unwinding.
        std::thread([&server, &log] {
            // End of input ends this thread but not the server, which runs on in the main thread.
            for (std::string line; std::getline(std::cin, line);) {
                std::string said;
                // The lambda borrows line and said by reference, and said is logged right after,
                // so call must have finished running it when it returns.
                server.call([&](sv::World& w) { said = sv::testCommand(w, line); });
                log.write(sv::LogLevel::info, "test_command", {{"said", said}}, said);
            }
        }).detach();
        server.run(true);
        // _Exit does not flush stdio buffers, so the last log lines are pushed out by hand.
        std::fflush(stderr);
        std::_Exit(0);
    }
    // With no reader thread borrowing the server, main can return normally and let its destructor
    // run.
    server.run(true);
    return 0;
}
