// Log lines as text or as one JSON object each (nlohmann/json escapes them).
#include "server/sv_log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace sv {

namespace {

// UTC, to the millisecond: 2027-01-04T15:08:31.123Z
std::string utcNow() {
    auto now = std::chrono::system_clock::now();
    // Taken once as whole milliseconds, so the second and its fraction belong to the same instant:
    // 1500 ms since the epoch gives second 1 and .500.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t s = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    return "info";
}

}  // namespace

void LogSink::write(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
                    std::string_view text) const {
    std::string line;
    if (json) {
        nlohmann::ordered_json f = nlohmann::ordered_json::object();
        // Visiting keeps each value's own type, so numbers and bools go out unquoted; a key given
        // twice keeps the last value.
        for (const auto& fl : fields) std::visit([&](const auto& v) { f[std::string(fl.key)] = v; }, fl.value);
        nlohmann::ordered_json j = {{"time", utcNow()}, {"level", levelName(level)}, {"event", std::string(event)}, {"fields", f}};
        // Names and peers' bytes need not be UTF-8: replaced, never thrown on.
        line = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        // A text line carries neither level nor event nor fields, so whatever a person should see
        // has to be in `text`.
        line = "kriddle-server: ";
        line += text;
    }
    if (out) {
        out(line);
    } else {
        // The line end is added here, as `out` gets the line without it; writing by length keeps a
        // zero byte in the text from cutting the line.
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

bool parseLogFormat(std::string_view name, bool& json) {
    // An unknown name leaves `json` as it was.
    if (name != "text" && name != "json") return false;
    json = name == "json";
    return true;
}

}  // namespace sv
