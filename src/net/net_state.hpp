// Network client state: the game connection, the server directory, the word filter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "net/velm_socket.hpp"

struct Cluster;

// One game server of the directory.
struct Server {
    std::string ip;           // dotted decimal
    int32_t po = 0;           // game port: the directory's value + 10
    int32_t ac = 0;           // activity, 0..16777215
    int32_t wg = 0;           // weight of the random choice: ac + 5
    int32_t clu = 0;          // cluster number, 0..255
    Cluster* cluo = nullptr;  // its cluster record
    double ptm = 9999999;     // its cluster's ping score at the last choice, ms
    double ptv = 0;           // the weighted choice's working value: where its range starts, 0..1
    bool tainted = false;     // an attempt on it timed out; kept for the run
};

// The servers sharing one cluster number, and its ping measurements.
struct Cluster {
    std::vector<Server*> sos;              // in directory order
    int64_t swg = 0;                       // sum of the servers' weights
    std::vector<std::string> sis;          // distinct addresses
    std::vector<double> ptms;              // ping times, ms, in arrival order; at most 3
    std::shared_ptr<VelmSocket> ps;        // the ping probe while one is open
    double stm = 0;                        // when the probe's last ping went out, ms
};

// One row of the server's leaderboard, ready to be drawn.
struct LbRow {
    std::string nick;   // the player's own nickname on its own row; empty when the filter refused it
    int32_t len = 0;    // displayed length
    int32_t cv = 0;     // colour index, 0..25
    double alpha = 1;   // opacity: 1 on the player's row, fading down the list for the others
};

// Work of handling server messages in one frame: past either figure the
// messages left wait in the socket's backlog for the next frame, in order.
inline constexpr double kMsgBudgetMs = 4;
inline constexpr size_t kMsgBudgetBytes = 1024 * 1024;
inline constexpr size_t kMsgOverhead = 16;  // counted per message beside its bytes
// Download of the server directory: given up after this long without a
// reply; the next try waits 2 s, then twice as long each time, at most 30 s.
inline constexpr double kDirTimeoutMs = 10000;
inline constexpr double kDirRetryFirstMs = 2000;
inline constexpr double kDirRetryMaxMs = 30000;
// A game server that sends nothing for this long is dropped (it answers a
// ping at least every 250 ms).
inline constexpr double kSilentServerMs = 5000;

// Rows kept from one leaderboard message; the server sends 10.
inline constexpr size_t kMaxLbRows = 64;

struct NetState {
    // ---- settings of the build, overridable at run time; never reset ----
    std::string content_host = build_settings::content_host;  // "host[:port]"; empty: no downloads
    int32_t directory_shift = build_settings::directory_shift;  // per-character shift of the directory code
    int32_t ping_port = build_settings::ping_port;              // the clusters' ping probe port

    // ---- word filter: appended to by gotFilters, never reset ------------
    std::vector<std::string> flt_a;  // matched anywhere in the blank-collapsed text
    std::vector<std::string> flt_g;  // matched anywhere in the letters and digits run together
    std::vector<std::string> flt_w;  // matched against whole words

    // ---- server directory: filled once by gotIPfile, never reset --------
    std::vector<std::shared_ptr<Server>> sos;          // file order; sorted by port by the fallback choice
    std::array<std::unique_ptr<Cluster>, 256> clus{};  // by cluster number; empty where none

    // ---- connection: set by connect and the set-up message --------------
    // resetGame closes and drops ws and clears connected.
    std::shared_ptr<Server> bso;     // the server of the current or last attempt
    std::shared_ptr<VelmSocket> ws;  // the game socket
    bool connecting = false;         // from connect until the set-up message
    bool connected = false;          // the game connection is up
    bool waiting_for_sos = false;    // a game was asked for before the directory came
    double sos_ready_after_mtm = -1; // earliest time the waiting connect may go ahead, ms; -1: no delay
    double start_connect_mtm = 0;    // when the current attempt started, ms

    // ---- server directory download: retried until a usable list came ---
    int32_t dir_try = 0;          // downloads started; the reply of an older one is ignored
    bool dir_loading = false;     // a download is under way
    double dir_start_mtm = 0;     // when it started, ms
    int32_t dir_failures = 0;     // failed downloads in a row
    double dir_retry_mtm = -1;    // when the next try starts, ms; -1: none waiting

    // ---- connection states and how an online game ended: set by the
    //      connection's events, cleared by the next play tap --------------
    double retry_note_mtm = -1;   // "Server not answering" is shown until then, ms
    std::weak_ptr<VelmSocket> silence_ws;  // the socket the silence is timed on
    double silence_mtm = 0;       // when silentServer first saw it, ms
    std::string lost_reason;      // why the last online game ended without its end message; "" none
    int32_t lost_len = -1;        // the player's length at that moment; -1: no snake

    // ---- message budget: the work of handling server messages in one
    //      frame; put back to 0 at each frame's start ---------------------
    double msg_ms = 0;       // handling time spent, ms
    size_t msg_bytes = 0;    // bytes handled, with a per-message overhead

    // ---- message clock: cptm is put back to 0 by resetGame ----------------
    double cptm = 0;  // arrival time of the last server message, ms
    double lptm = 0;  // arrival time of the message before, ms

    // ---- status messages: replaced by each new message; the heads-up
    //      display and death screen draw them -----------------------------
    std::vector<LbRow> lb_rows;   // the last leaderboard, row 1 first; at most kMaxLbRows
    int32_t lb_my_pos = 0;        // the player's row in it, 1-based; 0 or beyond: not listed
    int32_t longest_len = 0;      // day's longest: displayed length; 0 or less: no notice
    std::string longest_nick;     // its name, empty when the filter refused it
    std::string longest_msg;      // its player's message, empty when none or refused

    // ---- protocol and login: never reset --------------------------------
    int32_t protocol_version = 2;    // announced by the set-up message
    std::string my_nick;             // the player's nickname as typed, kept by the login
    std::vector<uint8_t> msg_out;    // the client message being built, reused

    // Expires with Main: web replies and timers that come later do nothing.
    std::shared_ptr<char> net_life = std::make_shared<char>(0);
};
