// The server directory's encoding and the longest-of-the-day store.
#include "server/sv_content.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

namespace sv {

namespace {

// Takes exactly four decimal parts of 0..255 joined by dots. On false, out may already hold the
// first parts.
bool parseIp(const std::string& ip, uint8_t out[4]) {
    const char* p = ip.data();
    const char* end = p + ip.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        auto r = std::from_chars(p, end, v);
        // The length test turns away "0001", whose value alone would pass; "010" is accepted and
        // read as decimal 10.
        if (r.ec != std::errc() || v > 255 || r.ptr == p || r.ptr - p > 3) return false;
        out[i] = static_cast<uint8_t>(v);
        p = r.ptr;
        if (i < 3) {
            if (p == end || *p != '.') return false;
            ++p;
        }
    }
    return p == end;
}

}  // namespace

std::string encodeDirectory(const std::vector<DirEntry>& entries, int32_t shift_inc) {
    // Brings any increment into 0..25, negative ones too: -3 becomes 23 and 27 becomes 1.
    int32_t inc = ((shift_inc % 26) + 26) % 26;
    int32_t shift = 0;
    std::string out = "a";
    // Writes a half-byte as a letter, moved on by a shift that grows with each letter. With an
    // increment of 3, the byte 0x2f gives 'c' (2 + 0) and then 's' (15 + 3). The shift carries
    // over from entry to entry, so a reader has to start at the beginning.
    auto letter = [&](int32_t v) {
        out.push_back(static_cast<char>('a' + (v + shift) % 26));
        shift = (shift + inc) % 26;
    };
    for (const DirEntry& e : entries) {
        uint8_t ip[4];
        // Checked before the first letter is written, so a skipped entry leaves no trace and
        // doesn't move the shift. The port is tested against 10 before the subtraction.
        if (!parseIp(e.ip, ip) || e.port < 10 || e.port - 10 > 0xffffff || e.activity < 0 || e.activity > 0xffffff ||
            e.cluster < 0 || e.cluster > 255)
            continue;
        uint32_t po = static_cast<uint32_t>(e.port - 10), ac = static_cast<uint32_t>(e.activity);
        // [u8 ip0][u8 ip1][u8 ip2][u8 ip3][u24 port - 10][u24 activity][u8 cluster]
        uint8_t rec[11] = {ip[0],
                           ip[1],
                           ip[2],
                           ip[3],
                           static_cast<uint8_t>(po >> 16),
                           static_cast<uint8_t>(po >> 8),
                           static_cast<uint8_t>(po),
                           static_cast<uint8_t>(ac >> 16),
                           static_cast<uint8_t>(ac >> 8),
                           static_cast<uint8_t>(ac),
                           static_cast<uint8_t>(e.cluster)};
        for (uint8_t b : rec) {
            letter(b >> 4);
            letter(b & 15);
        }
    }
    return out;
}

// Reads ip:port or ip:port:cluster; without a cluster the DirEntry default stays. The work is done
// on a copy, so out is untouched on false.
bool parseDirEntry(const std::string& text, DirEntry& out) {
    size_t c1 = text.find(':');
    if (c1 == std::string::npos) return false;
    size_t c2 = text.find(':', c1 + 1);
    DirEntry e;
    e.ip = text.substr(0, c1);
    uint8_t ip[4];
    if (!parseIp(e.ip, ip)) return false;
    auto num = [](const std::string& s, int32_t& v) {
        // The number must fill the whole text: "444x", an empty port or a value too big for
        // int32_t fails, and so does a third colon, which ends up in the cluster's text.
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
    };
    std::string port = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (!num(port, e.port) || e.port < 10 || e.port > 65535) return false;
    if (c2 != std::string::npos) {
        if (!num(text.substr(c2 + 1), e.cluster) || e.cluster < 0 || e.cluster > 255) return false;
    }
    out = e;
    return true;
}

std::string defaultDbPath(const char* xdg, const char* home) {
    const std::string leaf = "kriddle-server/kriddle-server.db";
    // A relative or empty xdg is passed over for home; with neither, the file lands in the working
    // directory. Both may be null. Only the path is built, no directory is made.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + leaf;
    if (home && home[0]) return std::string(home) + "/.local/share/" + leaf;
    return "kriddle-server.db";
}

// ---- the store ----------------------------------------------------------------

LongestDb::~LongestDb() { close(); }

// Statements go before the connection, because sqlite3_close refuses while any are left.
// Finalizing null does nothing and the pointers are cleared, so the destructor may follow an
// explicit close().
void LongestDb::close() {
    sqlite3_finalize(get_stmt);
    sqlite3_finalize(put_stmt);
    if (db) sqlite3_close(db);
    get_stmt = put_stmt = nullptr;
    db = nullptr;
}

// On false, db may still be set, since SQLite hands out a handle to read the error from; close()
// releases it. Call close() before opening again, or the old handles are overwritten.
bool LongestDb::open(const std::string& path, std::string& err) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        err = db ? sqlite3_errmsg(db) : "cannot open the database";
        return false;
    }
    // A lock held by another connection is waited for, up to 2 s, before a statement fails as
    // busy.
    sqlite3_busy_timeout(db, 2000);
    // Names and messages are bytes 0..255 as the wire carries them: blobs.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS longest ("
        " day TEXT PRIMARY KEY,"  // UTC calendar day, YYYY-MM-DD
        " sct INTEGER NOT NULL,"
        " fam REAL NOT NULL,"
        " nick BLOB NOT NULL,"
        " msg BLOB NOT NULL)";
    char* e = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &e) != SQLITE_OK) {
        err = e ? e : "cannot create the table";
        // SQLite allocated this message, so its own free must release it, after err has taken a
        // copy.
        sqlite3_free(e);
        return false;
    }
    if (sqlite3_prepare_v2(db, "SELECT sct, fam, nick, msg FROM longest WHERE day = ?1", -1, &get_stmt, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO longest (day, sct, fam, nick, msg) VALUES (?1, ?2, ?3, ?4, ?5) "
                           "ON CONFLICT(day) DO UPDATE SET sct = excluded.sct, fam = excluded.fam, "
                           "nick = excluded.nick, msg = excluded.msg",
                           -1, &put_stmt, nullptr) != SQLITE_OK) {
        err = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Gives nothing when the day has no row, when the step fails or when open() never prepared the
// statement.
std::optional<Longest> LongestDb::load(const std::string& day) {
    if (!get_stmt) return std::nullopt;
    sqlite3_reset(get_stmt);
    sqlite3_bind_text(get_stmt, 1, day.data(), static_cast<int>(day.size()), SQLITE_TRANSIENT);
    std::optional<Longest> r;
    if (sqlite3_step(get_stmt) == SQLITE_ROW) {
        Longest l;
        l.day = day;
        l.sct = static_cast<int32_t>(sqlite3_column_int64(get_stmt, 0));
        l.fam = sqlite3_column_double(get_stmt, 1);
        auto blob = [&](int col) {
            const void* b = sqlite3_column_blob(get_stmt, col);
            int n = sqlite3_column_bytes(get_stmt, col);
            // SQLite returns a null pointer for an empty blob, and a std::string must not be built
            // from that.
            return b && n > 0 ? std::string(static_cast<const char*>(b), static_cast<size_t>(n)) : std::string();
        };
        l.nick = blob(2).substr(0, 24);
        l.msg = blob(3).substr(0, 140);
        l.sct = std::clamp(l.sct, 0, 0xffffff);
        // Written as a negation so that a NaN, which fails both comparisons, becomes 0 as well.
        if (!(l.fam >= 0 && l.fam <= 1)) l.fam = 0;
        r = l;
    }
    // Ends the read; a statement left on its row would keep the database locked against writers.
    sqlite3_reset(get_stmt);
    return r;
}

// Replaces the day's whole row without comparing lengths, so the caller decides whether l is the
// longer one.
bool LongestDb::save(const Longest& l) {
    if (!put_stmt) return false;
    sqlite3_reset(put_stmt);
    sqlite3_bind_text(put_stmt, 1, l.day.data(), static_cast<int>(l.day.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(put_stmt, 2, l.sct);
    sqlite3_bind_double(put_stmt, 3, l.fam);
    // An empty nick still has a non-null data(), so it is bound as an empty blob and not as NULL,
    // which the column forbids.
    sqlite3_bind_blob(put_stmt, 4, l.nick.data(), static_cast<int>(l.nick.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(put_stmt, 5, l.msg.data(), static_cast<int>(l.msg.size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(put_stmt) == SQLITE_DONE;
    sqlite3_reset(put_stmt);
    return ok;
}

}  // namespace sv
