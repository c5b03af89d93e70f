// The store on disk: one flat JSON object of text values in DIR/NAME.json.
// flush() writes a temporary file beside it, syncs it and renames it over the
// old one, so a crash leaves either the old file or the new one, never a torn
// one. The file operations go through FileOps so tests can inject faults.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.hpp"

struct FileOps {
    virtual ~FileOps() = default;
    virtual bool makeDirs(const std::string& dir);
    virtual bool readAll(const std::string& path, std::string& out);
    // Write `data` to a new file at `path` and sync it to disk.
    virtual bool writeSynced(const std::string& path, const std::string& data);
    virtual bool renameOver(const std::string& from, const std::string& to);
    virtual void removeFile(const std::string& path);
    virtual bool writable(const std::string& dir);
    virtual bool exists(const std::string& path);  // anything at path, readable or not
};

// Settings files above this size are not read.
inline constexpr size_t kMaxStoreFile = 16u << 20;

// nullptr when DIR cannot be made. A DIR that cannot be written opens
// read-only: its values are read and every flush fails.
std::unique_ptr<Store> openFileStore(const std::string& dir, const std::string& name,
                                     std::shared_ptr<FileOps> ops = nullptr,
                                     std::function<void(const std::string&)> log = nullptr);

// $XDG_DATA_HOME/kriddle, else $HOME/.local/share/kriddle.
std::string defaultDataDir();
