// HTTP requests to responses: the server list, the word filter, and nothing else.
#include "server/sv_http.hpp"

namespace sv {

namespace {

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// The length is worked out before the HEAD test, so a HEAD reply announces the size a GET would
// send, with no bytes after the blank line. When `file` is set, `body` is ignored.
HttpResponse build(const HttpReply& r, bool head) {
    HttpResponse out;
    size_t length = r.file ? r.file->size() : r.body.size();
    out.text = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out.text += "Content-Type: " + r.type + "\r\n";
    out.text += "Content-Length: " + std::to_string(length) + "\r\n";
    out.text += "Connection: close\r\n\r\n";
    if (head) return out;
    if (r.file) {
        // Only the pointer is copied here; the bytes stay in the shared buffer.
        out.file = r.file;
    } else {
        out.text += r.body;
    }
    return out;
}

HttpReply plain(int status) {
    HttpReply r;
    r.status = status;
    r.body = std::string(reason(status)) + "\n";
    return r;
}

}  // namespace

// The CRLF form is tried first, then bare newlines: "GET / HTTP/1.0\n\n" has its blank line at 14
// and gives 16. A result of 0 cannot be mistaken for an end, since a match gives at least 2.
size_t httpHeadEnd(std::string_view b) {
    size_t crlf = b.find("\r\n\r\n");
    if (crlf != std::string_view::npos) return crlf + 4;
    size_t lf = b.find("\n\n");
    return lf != std::string_view::npos ? lf + 2 : 0;
}

// `text` alone is the whole response, because plain() never sets a file.
std::string httpStatus(int status) { return build(plain(status), false).text; }

std::string httpRespond(std::string_view req, const HttpContent& content) {
    HttpResponse r = httpAnswer(req, content);
    if (r.file) r.text += *r.file;
    return r.text;
}

HttpResponse httpAnswer(std::string_view req, const HttpContent& content) {
    // "METHOD SP TARGET SP HTTP/x.y"
    size_t eol = req.find('\n');
    std::string_view line = req.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t sp1 = line.find(' ');
    // A missing first space carries over into sp2, so the one test of sp2 below covers both.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return build(plain(400), false);
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    bool head = method == "HEAD";
    if (method != "GET" && !head) return build(plain(405), false);
    // The query and fragment are cut before matching: "/filters.txt?x" is looked up as
    // "/filters.txt".
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    HttpReply r;
    // The service is asked first and so can take over the two fixed paths; `extra` sees only what
    // is left. The same `r` goes on to the later branches, so what a handler writes before
    // returning false stays in it.
    if (content.service && content.service(path, r)) {
    } else if (path == "/i33628.txt") {
        // Without a directory callback the reply is the list's flag letter with no entries.
        r.body = content.directory ? content.directory() : std::string("a");
    } else if (path == "/filters.txt") {
        r.body = content.filters;
    } else if (!(content.extra && content.extra(path, r))) {
        // Replaces `r` whole, dropping whatever `extra` may have put there.
        r = plain(404);
    }
    return build(r, head);
}

// The result is a view into `req`, valid only as long as those bytes are kept unchanged.
std::string_view httpWebSocketPath(std::string_view req) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto same = [&](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    };
    auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        return v;
    };
    size_t eol = req.find('\n');
    std::string_view line = trim(req.substr(0, eol));
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(0, sp1) != "GET" || line.substr(sp2 + 1).substr(0, 5) != "HTTP/")
        return {};
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Header lines: "Name: value"; Upgrade's value is a comma-separated list of protocols.
    while (eol != std::string_view::npos) {
        // `eol` is the newline before the header being read; a last line without a newline runs to
        // the end of `req`, and then the loop stops.
        size_t next = req.find('\n', eol + 1);
        std::string_view h = req.substr(eol + 1, next == std::string_view::npos ? std::string_view::npos : next - eol - 1);
        eol = next;
        size_t colon = h.find(':');
        if (colon == std::string_view::npos || !same(h.substr(0, colon), "upgrade")) continue;
        std::string_view list = h.substr(colon + 1);
        while (!list.empty()) {
            size_t comma = list.find(',');
            // For "Upgrade: h2c, WebSocket" the first pass compares "h2c", the second the trimmed
            // "WebSocket", which matches whatever its case.
            if (same(trim(list.substr(0, comma)), "websocket")) return target.substr(0, target.find_first_of("?#"));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return {};
}

}  // namespace sv
