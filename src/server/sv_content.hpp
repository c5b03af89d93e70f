// What the game server offers besides the game: the server directory and the
// word filter lists over HTTP, and the longest-of-the-day store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/sv_world.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sv {

// One game server as the directory lists it.
struct DirEntry {
    std::string ip;       // dotted IPv4
    int32_t port = 0;     // game port, 10..16777224
    int32_t activity = 0; // 0..16777215
    int32_t cluster = 0;  // 0..255
};

// The directory text the client decodes: the flag "a", then two letters per
// byte (high half first), each value v written as 'a' + (v + shift) mod 26,
// the shift growing by `shift_inc` after every letter. Entries with an
// address that is not dotted IPv4 or values out of range are left out.
std::string encodeDirectory(const std::vector<DirEntry>& entries, int32_t shift_inc);

// "ip:port" or "ip:port:cluster"; false when malformed.
bool parseDirEntry(const std::string& text, DirEntry& out);

// Where a service keeps its data: $XDG_DATA_HOME/kriddle-server/kriddle-server.db,
// or ~/.local/share/kriddle-server/kriddle-server.db when XDG_DATA_HOME is
// unset, empty or not absolute; "kriddle-server.db" when there is no home either.
std::string defaultDbPath(const char* xdg_data_home, const char* home);

// The day's longest, kept in SQLite so that it survives restarts.
class LongestDb {
public:
    LongestDb() = default;
    ~LongestDb();
    LongestDb(const LongestDb&) = delete;
    LongestDb& operator=(const LongestDb&) = delete;

    bool open(const std::string& path, std::string& err);
    std::optional<Longest> load(const std::string& day);
    bool save(const Longest& l);
    void close();  // the file closed; open() may open it again

private:
    sqlite3* db = nullptr;
    sqlite3_stmt* get_stmt = nullptr;
    sqlite3_stmt* put_stmt = nullptr;
};

}  // namespace sv
