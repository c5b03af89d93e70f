// The network client: the server directory and its ping probes, the game
// connection, the server's messages and the client's, the word filter.
//
// Net works on the world it is given and reports what happened on the
// connection through its events, which Main routes to the parts above it
// (the heads-up display, the screens); it calls nothing above itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "net/framed_socket.hpp"

class Audio;
class World;
struct Clock;
class SettingsStore;
struct Snake;
struct HttpReply;
namespace wire {
struct Reader;
}

struct Cluster;

// One game server of the directory.
struct Server {
    std::string address;          // dotted decimal
    int32_t port = 0;             // game port: the directory's value + 10
    int32_t activity = 0;         // activity, 0..16777215
    int32_t weight = 0;           // weight of the random choice: activity + 5
    int32_t cluster_number = 0;   // cluster number, 0..255
    Cluster* cluster = nullptr;   // its cluster record
    double ping_score = 9999999;  // its cluster's ping score at the last choice, ms
    double choice_start = 0;      // the weighted choice's working value: where its range starts, 0..1
    bool tainted = false;         // an attempt on it timed out; kept for the run
};

// The servers sharing one cluster number, and its ping measurements.
struct Cluster {
    std::vector<Server*> servers;          // in directory order
    int64_t weight_sum = 0;                // sum of the servers' weights
    std::vector<std::string> addresses;    // distinct addresses
    std::vector<double> ping_times;        // ping times, ms, in arrival order; at most 3
    std::shared_ptr<FramedSocket> probe;   // the ping probe while one is open
    double ping_sent_time = 0;             // when the probe's last ping went out, ms
};

// One row of the server's leaderboard, ready to be drawn.
struct LeaderboardRow {
    std::string nick;    // the player's own nickname on its own row; empty when the filter refused it
    int32_t length = 0;  // displayed length
    int32_t colour = 0;  // colour index, 0..25
    double alpha = 1;    // opacity: 1 on the player's row, fading down the list for the others
};

// What the online steering decided to send this frame.
struct SteeringToSend {
    bool heading = false;        // send the heading
    uint32_t heading_value = 0;  // 0..250 from protocol 5, else 0..16777215
    bool boost = false;          // send the boost state
    bool boost_on = false;
};

// Work of handling server messages in one frame: past either figure the
// messages left wait in the socket's backlog for the next frame, in order.
inline constexpr double kMessageBudgetMs = 4;
inline constexpr size_t kMessageBudgetBytes = 1024 * 1024;
inline constexpr size_t kMessageOverhead = 16;  // counted per message beside its bytes
// Download of the server directory: given up after this long without a
// reply; the next try waits 2 s, then twice as long each time, at most 30 s.
inline constexpr double kDirectoryTimeoutMs = 10000;
inline constexpr double kDirectoryRetryFirstMs = 2000;
inline constexpr double kDirectoryRetryMaxMs = 30000;
// A game server that sends nothing for this long is dropped (it answers a
// ping at least every 250 ms).
inline constexpr double kSilentServerMs = 5000;

// Rows kept from one leaderboard message; the server sends 10.
inline constexpr size_t kMaxLeaderboardRows = 64;

class Net {
public:
    Net(World& world, Clock& clock, Platform& platform, SettingsStore& store, Audio& audio);
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // What happened on the connection, for the parts above. Each does
    // nothing until Main wires it.
    struct Events {
        // A new attempt, a lost connection or a cancelled one: every part
        // goes back to a new game's state (Main::resetGame, which calls reset).
        std::function<void()> clear_game = [] {};
        // The nickname as typed, read when the login goes out.
        std::function<std::string()> nickname = [] { return std::string(); };
        // The game connection opened and the login went out.
        std::function<void()> opened = [] {};
        // The server took us (its set-up message): the game is on.
        std::function<void()> connected = [] {};
        // The server ended the game: 0 ordinary, 1 died as the day's longest.
        std::function<void(int32_t kind)> game_ended = [](int32_t) {};
        // The server took the victory message.
        std::function<void()> victory_taken = [] {};
        // An online game ended without its end message; lost_reason and
        // lost_length are set, and the game is cleared right after.
        std::function<void(const std::string& why)> connection_lost = [](const std::string&) {};
        // A leaderboard came: leaderboard_rows and leaderboard_own_row hold it.
        std::function<void()> leaderboard_changed = [] {};
        // The day's longest came: longest_length, longest_nick, longest_message hold it.
        std::function<void()> longest_changed = [] {};
        // The player's snake arrived, heading this way (radians); the
        // camera is already on its newest point.
        std::function<void(double angle)> own_snake_added = [](double) {};
    };
    Events events;

    // The game socket closes; connected and playing clear; the message
    // clock starts again (a new game).
    void reset();

    // ---- net/word_filter.cpp: the word filter ------------------------------
    void loadWordFilters();
    void readFilters(const std::string& text);
    bool nameAllowed(const std::string& text);
    void logDownloadFailure(const std::string& what, const HttpReply& reply);

    // ---- net/directory.cpp: directory, ping probes, server choice, connection
    void loadDirectory();
    void readDirectory(const std::string& text);
    void startPing(int32_t cluster, const std::string& ip);
    Server* chooseServer();
    void connect();
    void connectWhenReady();  // loop: connect once the directory is in
    void connectTimeout();    // loop: give up an attempt after 2700 ms
    void directoryFailed(const std::string& why);  // log it, retry later
    void directoryFrame();    // loop: the download's time-out and the next try
    void pumpMessages();      // loop: the frame's message budget, the backlog handed on
    void dropSilentServer();  // loop: drop a game server silent for 5 s
    // An online game ended without its end message.
    void connectionLost(const std::string& why);
    // Cancel or Escape while connecting: the attempt, the probes and a
    // download go, and the game is cleared; false when none was under way.
    bool cancelConnect();

    // ---- net/client_msgs.cpp: the client's messages. The *Message builders
    //      write into out; the send* ones send (nothing without a socket).
    void loginMessage(const std::string& nick_text, std::vector<uint8_t>& out);
    void sendPing();
    // Heading value already quantised by the steering: 0..250 from version
    // 5 (anything above is held to 250, never a command byte), else 0..16777215.
    void headingMessage(uint32_t v, std::vector<uint8_t>& out);
    void sendHeading(uint32_t v);
    void boostMessage(bool on, std::vector<uint8_t>& out);
    void sendBoost(bool on);
    void victoryMessage(const std::string& text, std::vector<uint8_t>& out);  // cut to 140 characters
    void sendVictory(const std::string& text);

    // ---- net/steering.cpp: the player's steering as the server hears it ----
    int64_t headingValue(double a) const;  // the heading as sent, by protocol_version
    // The heading is due: the steering point moved since it was last
    // considered (input_moved), and 100 ms have passed since.
    bool headingDue(bool input_moved);
    // The heading a, quantised, goes into out when it differs from the last sent.
    void chooseHeading(double a, SteeringToSend& out);
    // The boost wish goes into out when it differs from the state last sent,
    // at most every 150 ms.
    void chooseBoost(bool wish, SteeringToSend& out);
    void sendSteering(const SteeringToSend& send);

    // ---- net/dispatch.cpp: every server message, the clock correction, set-up and status
    void handleMessage(const uint8_t* p, size_t n);
    void onSetup(wire::Reader& r);        // "a"
    void onPong();                        // "p"
    void onLeaderboard(wire::Reader& r);  // "l"
    void onLongest(wire::Reader& r);      // "m"
    void onEnd(wire::Reader& r);          // "v"
    // ---- net/snake_msgs.cpp: snakes, headings, fullness, tails and new head points
    void onSnake(wire::Reader& r);                   // "s"
    void onHeading(wire::Reader& r, uint8_t type);   // "e", "E", "3", "4", "5"
    void onFullness(wire::Reader& r);                // "h"
    void onTail(wire::Reader& r);                    // "r"
    void onPoint(wire::Reader& r, uint8_t type);     // "g", "n", "G", "N"
    // ---- net/food_msgs.cpp: food, sectors and prey
    void onSectorFood(wire::Reader& r);              // "F"
    void onFood(wire::Reader& r, bool fast);         // "b" (fast), "f"
    void onEaten(wire::Reader& r);                   // "c"
    void onSectorGone(wire::Reader& r);              // "w"
    void onPreyMove(wire::Reader& r);                // "j"
    void onPrey(wire::Reader& r);                    // "y"
    // Under --log: a handler found its message short.
    void logShortMessage(const wire::Reader& r, uint8_t type);

    // ---- what Net works with ------------------------------------------------
    World& world;
    Clock& clock;
    Platform& platform;
    SettingsStore& store;
    Audio& audio;  // the eating blip of the player's snake

    // ---- settings of the build, overridable at run time; never reset ----
    std::string content_host = build_settings::content_host;  // "host[:port]"; empty: no downloads
    int32_t directory_shift = build_settings::directory_shift;  // per-character shift of the directory code
    int32_t ping_port = build_settings::ping_port;              // the clusters' ping probe port

    // ---- word filter: appended to by readFilters, never reset ----------
    std::vector<std::string> filter_anywhere;  // matched anywhere in the blank-collapsed text
    std::vector<std::string> filter_joined;    // matched anywhere in the letters and digits run together
    std::vector<std::string> filter_words;     // matched against whole words

    // ---- server directory: filled by readDirectory, never reset --------
    std::vector<std::shared_ptr<Server>> servers;          // file order; sorted by port by the fallback choice
    std::array<std::unique_ptr<Cluster>, 256> clusters{};  // by cluster number; empty where none

    // ---- connection: set by connect and the set-up message --------------
    // reset closes and drops game_socket and clears connected.
    std::shared_ptr<Server> current_server;  // the server of the current or last attempt
    std::shared_ptr<FramedSocket> game_socket;
    bool connecting = false;            // from connect until the set-up message
    bool connected = false;             // the game connection is up
    bool waiting_for_servers = false;   // a game was asked for before the directory came
    double servers_ready_time = -1;     // earliest time the waiting connect may go ahead, ms; -1: no delay
    double connect_start_time = 0;      // when the current attempt started, ms

    // ---- server directory download: retried until a usable list came ---
    int32_t directory_try = 0;          // downloads started; the reply of an older one is ignored
    bool directory_loading = false;     // a download is under way
    double directory_start_time = 0;    // when it started, ms
    int32_t directory_failures = 0;     // failed downloads in a row
    double directory_retry_time = -1;   // when the next try starts, ms; -1: none waiting

    // ---- connection states and how an online game ended: set by the
    //      connection's events, cleared by the next play tap --------------
    double retry_note_until = -1;            // "Server not answering" is shown until then, ms
    std::weak_ptr<FramedSocket> silence_socket;  // the socket the silence is timed on
    double silence_start = 0;                // when dropSilentServer first saw it, ms
    std::string lost_reason;                 // why the last online game ended without its end message; "" none
    int32_t lost_length = -1;                   // the player's length at that moment; -1: no snake

    // ---- message budget: the work of handling server messages in one
    //      frame; put back to 0 at each frame's start ---------------------
    double message_ms = 0;       // handling time spent, ms
    size_t message_bytes = 0;    // bytes handled, with a per-message overhead

    // ---- message clock: message_time is put back to 0 by reset ----------
    double message_time = 0;           // arrival time of the last server message, ms
    double previous_message_time = 0;  // arrival time of the message before, ms

    // ---- status messages: replaced by each new message; the heads-up
    //      display and death screen draw them -----------------------------
    std::vector<LeaderboardRow> leaderboard_rows;  // the last leaderboard, row 1 first; at most kMaxLeaderboardRows
    int32_t leaderboard_own_row = 0;        // the player's row in it, 1-based; 0 or beyond: not listed
    int32_t longest_length = 0;      // day's longest: displayed length; 0 or less: no notice
    std::string longest_nick;     // its name, empty when the filter refused it
    std::string longest_message;      // its player's message, empty when none or refused

    // ---- steering as the server was told it: kept across games; reset
    //      clears sent_boost ----------------------------------------------
    bool heading_wanted = false;       // the input moved, the heading is not sent yet
    double heading_time = 0;           // when the heading was last considered, ms
    int64_t sent_heading = -12345;     // the last heading value sent
    bool sent_boost = false;           // boost state last sent
    double boost_time = 0;             // when the boost state was last sent, ms

    // ---- protocol and login: never reset --------------------------------
    int32_t protocol_version = 2;    // announced by the set-up message
    std::string own_nick;             // the player's nickname as typed, kept by the login
    std::vector<uint8_t> outgoing;   // the client message being built, reused

    // Expires with Net: web replies and timers that come later do nothing.
    std::shared_ptr<char> life = std::make_shared<char>(0);
};
