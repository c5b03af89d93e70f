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

std::string build(const HttpReply& r, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.type + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head) out += r.body;
    return out;
}

HttpReply plain(int status) {
    HttpReply r;
    r.status = status;
    r.body = std::string(reason(status)) + "\n";
    return r;
}

}  // namespace

size_t httpHeadEnd(std::string_view b) {
    size_t crlf = b.find("\r\n\r\n");
    if (crlf != std::string_view::npos) return crlf + 4;
    size_t lf = b.find("\n\n");
    return lf != std::string_view::npos ? lf + 2 : 0;
}

std::string httpStatus(int status) { return build(plain(status), false); }

std::string httpRespond(std::string_view req, const HttpContent& content) {
    // "METHOD SP TARGET SP HTTP/x.y"
    size_t eol = req.find('\n');
    std::string_view line = req.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return httpStatus(400);
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    bool head = method == "HEAD";
    if (method != "GET" && !head) return build(plain(405), false);
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    HttpReply r;
    if (content.service && content.service(path, r)) {
    } else if (path == "/i33628.txt") {
        r.body = content.directory ? content.directory() : std::string("a");
    } else if (path == "/filters.txt") {
        r.body = content.filters;
    } else if (!(content.extra && content.extra(path, r))) {
        r = plain(404);
    }
    return build(r, head);
}

}  // namespace sv
