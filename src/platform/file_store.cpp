// The store on disk, written atomically.
#include "platform/file_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store_text.hpp"

// Creates each parent in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. The i > 0 test
// skips the leading slash, which would give an empty path.
bool FileOps::makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string cur;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            cur = dir.substr(0, i);
            if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file, so the last word is whether the path
    // really is a directory.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns false for a file that cannot be opened, fails midway or exceeds kMaxStoreFile. In the
// last two cases `out` holds a partial text the caller must not use.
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

// Returns true only once the data is synced, so a rename that follows cannot put a half-written
// file in place. write may take fewer bytes than asked or be interrupted, hence the loop.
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
    // close comes first in the test so that the descriptor is released even when fsync failed.
    return ::close(fd) == 0 && ok;
}

bool FileOps::renameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void FileOps::removeFile(const std::string& path) { std::remove(path.c_str()); }

bool FileOps::writable(const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; }

bool FileOps::exists(const std::string& path) {
    // lstat looks at a link itself, so a dangling link counts as existing though it cannot be
    // read.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

class FileStore : public MapStore {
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
        StoreText top = readStoreText(text);
        values_ = std::move(top.values);
        raw_ = std::move(top.raw);
        for (const std::string& k : top.dropped) say("store: the value of " + k + " in " + path_ + " is not valid text; dropped");
        // What cannot be kept goes with the first write: the file as it was is kept aside first.
        if (!top.dropped.empty()) unread_ = true;
        if (!top.object) {
            unread_ = !text.empty();
            if (unread_) say("store: " + path_ + " is not a settings file; starting empty");
        } else if (top.broken) {
            unread_ = true;
            say("store: " + path_ + " is damaged; kept " + std::to_string(values_.size()) + " values");
        }
    }

    bool flush() override {
        std::string text = writeStoreText(values_, 2, raw_);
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
    bool unread_ = false;  // the file there was not read whole
};

}  // namespace

// Returns null only when the folder cannot be made. A missing or damaged file still gives a usable
// store. Passing no ops selects the real file system.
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
    // A relative XDG_DATA_HOME is ignored, as that standard requires. With it unset and
    // HOME=/home/u, the path starts with /home/u/.local/share; with neither, it depends on the
    // working directory.
    if (xdg && *xdg == '/') return std::string(xdg) + "/kriddle";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kriddle";
    return "./kriddle-data";
}
