// Files for tests: a temporary folder removed afterwards, whole-file read and
// write, and the one fault-injecting file layer (real file operations with
// faults the test switches on; permission bits do not stop root, so faults
// are injected rather than made with modes).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_store.hpp"

struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/kriddle-XXXXXX");
        path = ::mkdtemp(t.data()) ? t : "";
    }
    ~TempDir() {
        if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct FaultOps : FileOps {
    bool fail_write = false;   // every write fails, as with no space left
    bool torn_write = false;   // the write stops half way, as a crash would leave it
    bool fail_rename = false;
    bool unwritable = false;   // the folder reports that it cannot be written
    int writes = 0;

    // A folder that refuses new files: writes and renames fail, and it says so.
    void readOnly(bool on = true) { fail_write = fail_rename = unwritable = on; }

    bool writeSynced(const std::string& path, const std::string& data) override {
        ++writes;
        if (fail_write) return false;
        if (torn_write) {
            spit(path, data.substr(0, data.size() / 2));
            return false;
        }
        return FileOps::writeSynced(path, data);
    }
    bool renameOver(const std::string& from, const std::string& to) override {
        return fail_rename ? false : FileOps::renameOver(from, to);
    }
    bool writable(const std::string& dir) override { return !unwritable && FileOps::writable(dir); }
};
