// The game server's log lines on stderr: "kriddle-server: TEXT" for people,
// or with --log-format json one JSON object per line for a log collector:
//
//     {"time":"2027-01-04T15:08:31.123Z","level":"info","event":"drain_start","fields":{"players":3}}
//
// An event is a short snake_case name; its fields are what a line's text
// says in words. Lines written as plain text only (most of the connection
// log) become the event "log" with the text in the field "text".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace sv {

enum class LogLevel { info, warn, error };

struct LogField {
    std::string_view key;
    std::variant<std::string, int64_t, double, bool> value;
    LogField(std::string_view k, std::string v) : key(k), value(std::move(v)) {}
    LogField(std::string_view k, const char* v) : key(k), value(std::string(v)) {}
    LogField(std::string_view k, int64_t v) : key(k), value(v) {}
    LogField(std::string_view k, int32_t v) : key(k), value(static_cast<int64_t>(v)) {}
    LogField(std::string_view k, uint64_t v) : key(k), value(static_cast<int64_t>(v)) {}
    LogField(std::string_view k, double v) : key(k), value(v) {}
    LogField(std::string_view k, bool v) : key(k), value(v) {}
};

struct LogSink {
    bool json = false;
    // Where a whole line goes (without its line end); empty: stderr.
    std::function<void(const std::string&)> out;

    // `text` is the line for people; `event` and `fields` the same for machines.
    void write(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
               std::string_view text) const;
    void text(std::string_view line) const { write(LogLevel::info, "log", {{"text", std::string(line)}}, line); }
};

// "text" or "json" into `json`; false for anything else.
bool parseLogFormat(std::string_view name, bool& json);

}  // namespace sv
