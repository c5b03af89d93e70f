// The browser client's files, served from the HTTP port beside the content
// files: index.html (also for "/"), kriddle.js and kriddle.wasm, read once
// at start-up from one folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/sv_http.hpp"

namespace sv {

struct WebFiles {
    struct File {
        std::string path;  // "/index.html"
        HttpReply reply;
    };
    std::vector<File> files;
};

// The three files of DIR, each read once into a buffer every reply of it
// shares; false with the reason when one is missing. The
// page is told this server's ping port: its
// <meta name="kriddle-ping-port" content=""> gets the number.
bool loadWebRoot(const std::string& dir, int ping_port, WebFiles& out, std::string& err);
// True when `path` is one of them ("/" is the page).
bool serveWeb(const WebFiles& files, std::string_view path, HttpReply& out);
// Without a browser client, "/" says how to build one (404, with the hint).
extern const char* const web_missing_hint;
bool serveWebHint(std::string_view path, HttpReply& out);
// The folder an installed server serves by default: share/kriddle/web
// beside the bin/ folder of this executable, when it holds the page; else "".
std::string installedWebRoot();

}  // namespace sv
