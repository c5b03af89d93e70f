// The store on disk, written atomically.
#include "platform/file_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

bool FileOps::makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string cur;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            cur = dir.substr(0, i);
            if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileOps::readAll(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        if (out.size() > kMaxStoreFile) break;  // a settings file is tiny; refuse a huge one
    }
    bool ok = !std::ferror(f) && out.size() <= kMaxStoreFile;
    std::fclose(f);
    return ok;
}

bool FileOps::writeSynced(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool FileOps::renameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void FileOps::removeFile(const std::string& path) { std::remove(path.c_str()); }

bool FileOps::writable(const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; }

bool FileOps::exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Stands in for every byte that is not part of valid UTF-8, so that the rest
// of the file still parses; a value holding it is dropped. A noncharacter:
// no settings value holds one.
constexpr const char* kBadByte = "\xEF\xB7\x90";  // U+FDD0

size_t utf8Length(const std::string& s, size_t i) {
    auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    unsigned c = b(i);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = b(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;  // overlong, surrogate
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = b(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;  // overlong, past U+10FFFF
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

std::string cleanUtf8(const std::string& s, bool& changed) {
    std::string out;
    out.reserve(s.size());
    size_t kept = 0;  // the sound bytes from here on are copied in one go
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8Length(s, i);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(s, kept, i - kept);
        out += kBadByte;
        changed = true;
        kept = ++i;
    }
    out.append(s, kept, std::string::npos);
    return out;
}

// Reads the top-level pairs of a JSON object up to the first fault: what
// came before a cut or a stray character is kept. Texts are taken as they
// are, numbers as their canonical text; true, false, null, lists and
// objects hold no setting.
struct TopLevel : nlohmann::json_sax<nlohmann::json> {
    std::map<std::string, std::string> values;
    std::vector<std::string> dropped;  // keys whose text held bytes that are not UTF-8
    bool object = false;  // the file starts with an object
    bool broken = false;  // a fault stopped the reading
    int depth = 0;
    std::string key_;

    void put(const std::string& v) {
        if (depth != 1) return;
        if (key_.find(kBadByte) != std::string::npos || v.find(kBadByte) != std::string::npos) {
            dropped.push_back(key_);
            return;
        }
        values[key_] = v;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t v) override { put(std::to_string(v)); return true; }
    bool number_unsigned(number_unsigned_t v) override { put(std::to_string(v)); return true; }
    bool number_float(number_float_t v, const string_t&) override { put(nlohmann::json(v).dump()); return true; }
    bool string(string_t& v) override { put(v); return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (depth == 0) object = true;
        ++depth;
        return object;
    }
    bool end_object() override { --depth; return true; }
    bool start_array(std::size_t) override {
        if (depth == 0) return false;
        ++depth;
        return true;
    }
    bool end_array() override { --depth; return true; }
    bool key(string_t& k) override {
        if (depth == 1) key_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        broken = true;
        return false;
    }
};

class FileStore : public Store {
public:
    FileStore(std::string dir, std::string name, std::shared_ptr<FileOps> ops,
              std::function<void(const std::string&)> log)
        : path_(dir + "/" + name + ".json"), ops_(std::move(ops)), log_(std::move(log)) {
        std::string text;
        if (!ops_->readAll(path_, text)) {
            // Missing is a first start; there but unreadable is kept aside
            // before anything is written over it.
            if (ops_->exists(path_)) {
                unread_ = true;
                say("store: cannot read " + path_ + "; starting empty");
            }
            return;
        }
        bool changed = false;
        std::string clean = cleanUtf8(text, changed);
        TopLevel top;
        nlohmann::json::sax_parse(clean, &top);
        values_ = std::move(top.values);
        for (const std::string& k : top.dropped) say("store: the value of " + k + " in " + path_ + " is not valid text; dropped");
        if (!top.object) {
            unread_ = !text.empty();
            if (unread_) say("store: " + path_ + " is not a settings file; starting empty");
        } else if (top.broken) {
            unread_ = true;
            say("store: " + path_ + " is damaged; kept " + std::to_string(values_.size()) + " values");
        }
    }

    std::string get(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }

    void set(const std::string& key, const std::string& value) override { values_[key] = value; }

    bool flush() override {
        nlohmann::json j = nlohmann::json::object();
        for (auto& [k, v] : values_) j[k] = v;
        std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // A file that was not read whole is never written over: it moves
        // aside first (over an older one).
        if (unread_) {
            if (!ops_->renameOver(path_, path_ + ".bad")) {
                say("store: could not move " + path_ + " aside; not written");
                return false;
            }
            say("store: " + path_ + " could not be read; kept as " + path_ + ".bad");
            unread_ = false;
        }
        std::string tmp = path_ + ".tmp";
        if (!ops_->writeSynced(tmp, text)) {
            ops_->removeFile(tmp);
            say("store: could not write " + tmp);
            return false;
        }
        if (!ops_->renameOver(tmp, path_)) {
            ops_->removeFile(tmp);
            say("store: could not replace " + path_);
            return false;
        }
        return true;
    }

private:
    void say(const std::string& s) {
        if (log_) log_(s);
    }
    std::string path_;
    std::shared_ptr<FileOps> ops_;
    std::function<void(const std::string&)> log_;
    std::map<std::string, std::string> values_;
    bool unread_ = false;  // the file there was not read whole
};

}  // namespace

std::unique_ptr<Store> openFileStore(const std::string& dir, const std::string& name,
                                     std::shared_ptr<FileOps> ops,
                                     std::function<void(const std::string&)> log) {
    if (!ops) ops = std::make_shared<FileOps>();
    if (!ops->makeDirs(dir)) {
        if (log) log("store: cannot use " + dir);
        return nullptr;
    }
    // A folder that cannot be written is still read: the settings already in
    // it keep working, and every flush fails (logged) with the values kept in
    // memory, until the folder can be written again.
    if (!ops->writable(dir) && log) log("store: " + dir + " is read-only; settings will not be saved");
    return std::make_unique<FileStore>(dir, name, std::move(ops), std::move(log));
}

std::string defaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/kriddle";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kriddle";
    return "./kriddle-data";
}
