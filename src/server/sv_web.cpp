/*
 * Serves the browser client from memory. loadWebRoot turns a fixed table of names into ready
 * replies, and serveWeb picks one by its path, so a request reads no disk and reaches no file
 * outside the table. serveWebHint answers for the page when there is no client, and
 * installedWebRoot derives a default folder from the executable's own location.
 */
#include "server/sv_web.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace sv {

namespace {

struct Known {
    const char* name;
    const char* type;
};
const Known known[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"kriddle.js", "text/javascript"},
    {"kriddle.wasm", "application/wasm"},
};

bool readWhole(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return static_cast<bool>(f) || f.eof();
}

}  // namespace

bool loadWebRoot(const std::string& dir, int ping_port, WebFiles& out, std::string& err) {
    out.files.clear();
    for (const Known& k : known) {
        WebFiles::File f;
        f.path = std::string("/") + k.name;
        f.reply.type = k.type;
        std::string body;
        // An empty file reads as a success with an empty body, so it is tested apart and counts as
        // missing.
        if (!readWhole(dir + "/" + k.name, body) || body.empty()) {
            err = "the web folder " + dir + " has no " + k.name + " (build it with scripts/build_web.sh)";
            out.files.clear();
            return false;
        }
        // Only this exact tag is matched, and a page without it is served unchanged. The edit has
        // to come before the body is moved into its shared, constant buffer.
        if (f.path == "/index.html") {
            const std::string meta = "<meta name=\"kriddle-ping-port\" content=\"\">";
            size_t at = body.find(meta);
            if (at != std::string::npos)
                body.replace(at, meta.size(),
                             "<meta name=\"kriddle-ping-port\" content=\"" + std::to_string(ping_port) + "\">");
        }
        f.reply.file = std::make_shared<const std::string>(std::move(body));
        out.files.push_back(std::move(f));
    }
    return true;
}

// The match is exact, so a path with a query string finds nothing; on a miss `out` is left
// untouched.
bool serveWeb(const WebFiles& files, std::string_view path, HttpReply& out) {
    if (path == "/") path = "/index.html";
    for (const auto& f : files.files) {
        if (f.path == path) {
            out = f.reply;
            return true;
        }
    }
    return false;
}

const char* const web_missing_hint =
    "no browser client here (no web folder): build it with bash scripts/build_web.sh (or bash scripts/host.sh), "
    "then start kriddle-server with --web-root build-web, or install both with cmake --install";

bool serveWebHint(std::string_view path, HttpReply& out) {
    if (path != "/" && path != "/index.html") return false;
    out.status = 404;
    out.type = "text/plain; charset=utf-8";
    out.body = std::string(web_missing_hint) + "\n";
    return true;
}

std::string installedWebRoot() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    std::string bin = exe.substr(0, slash);
    size_t up = bin.rfind('/');
    // For /opt/k/bin/kriddle-server, `bin` is /opt/k/bin and the result /opt/k/share/kriddle/web;
    // an executable in a folder of another name gives "".
    if (up == std::string::npos || bin.substr(up + 1) != "bin") return "";
    std::string dir = bin.substr(0, up) + "/share/kriddle/web";
    std::ifstream page(dir + "/index.html");
    return page ? dir : "";
}

}  // namespace sv
