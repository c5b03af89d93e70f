// A stand-in for the Agones SDK server (the sidecar's REST API on
// localhost), which cannot run here: the paths, methods and bodies of its
// published API (sdk.swagger.json, beta.swagger.json), a GameServer whose
// state and counters follow the calls, and a record of every call.
//
// `conforms` checks a recorded call against the published API itself, read
// from the Agones reference files beside the repository when they are there.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// One request as the server saw it. `at` is taken after the configured delay, so it marks when
// handling went on, not when the request came in.
struct SdkCall {
    std::string method, path, body;
    std::chrono::steady_clock::time_point at;
};

class AgonesSdkStandIn {
public:
    // The server's thread reads address and ports when it answers GET /gameserver, and a test
    // writes them without taking mu, so set them before any request is under way.
    std::string address = "127.0.0.1";                  // status.address
    std::vector<std::pair<std::string, int>> ports;     // status.ports: name, host port
    std::atomic<int> delay_ms{0};                       // every answer this late (a sidecar that hangs)

    AgonesSdkStandIn() {
        using nlohmann::json;
        auto empty = [this](const char* path, const char* state) {
            srv.Post(path, [this, path, state](const httplib::Request& rq, httplib::Response& rs) {
                if (!record(rq, rs)) return;
                // With exceptions off, bad text gives a discarded value instead of a throw: an
                // empty body is answered 400, while "{}" passes.
                auto b = json::parse(rq.body, nullptr, false);
                if (b.is_discarded() || !b.is_object()) return fail(rs, 400, "body is not a JSON object");
                // record() takes and releases mu itself, and the mutex is not recursive, so this
                // lock has to come after that call.
                std::lock_guard<std::mutex> l(mu);
                // /health passes nullptr and so leaves the state as it was.
                if (state) this->state = state;
                rs.set_content("{}", "application/json");
            });
        };
        empty("/ready", "Ready");
        empty("/allocate", "Allocated");
        empty("/shutdown", "Shutdown");
        empty("/health", nullptr);
        srv.Get("/gameserver", [this](const httplib::Request& rq, httplib::Response& rs) {
            if (!record(rq, rs)) return;
            rs.set_content(gameServer().dump(), "application/json");
        });
        // [counterUpdateRequest: count, capacity, countDiff, each an int64 as a string]
        srv.Patch(R"(/v1beta1/counters/([^/]+))", [this](const httplib::Request& rq, httplib::Response& rs) {
            if (!record(rq, rs)) return;
            std::string name = rq.matches[1];
            auto b = json::parse(rq.body, nullptr, false);
            if (b.is_discarded() || !b.is_object()) return fail(rs, 400, "body is not a JSON object");
            std::lock_guard<std::mutex> l(mu);
            auto it = counters.find(name);
            if (it == counters.end()) return fail(rs, 404, "counter not found: " + name);
            // These are copies: the stored pair changes only once every field has passed, so a
            // refused request leaves the counter untouched.
            auto [count, capacity] = it->second;
            // The object iterates in key order (capacity, count, countDiff), so count is set
            // before countDiff is added: {"count":"5","countDiff":"2"} gives 7 whichever was
            // written first.
            for (auto& [k, v] : b.items()) {
                long long n = 0;
                if (!v.is_string() || !int64(v.get<std::string>(), n)) return fail(rs, 400, "not an int64 string: " + k);
                if (k == "count") count = n;
                else if (k == "capacity") capacity = n;
                else if (k == "countDiff") count += n;
                else return fail(rs, 400, "unknown field " + k);
            }
            // The range is checked on the final values, so one request may raise both: from 10 of
            // 10, capacity "20" with countDiff "5" ends at 15 of 20 and passes.
            if (count < 0 || count > capacity) return fail(rs, 400, "count out of range");
            it->second = {count, capacity};
            json out = {{"name", name}, {"count", std::to_string(count)}, {"capacity", std::to_string(capacity)}};
            rs.set_content(out.dump(), "application/json");
        });
        srv.set_error_handler([this](const httplib::Request& rq, httplib::Response& rs) {
            if (rs.status == 404) record(rq, rs);
        });
        // Bound before the thread starts, so the port is known once the constructor returns. The
        // wait after it ends when the server runs, and is skipped if no port was bound.
        port = srv.bind_to_any_port("127.0.0.1");
        thr = std::thread([this] { srv.listen_after_bind(); });
        while (port > 0 && !srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~AgonesSdkStandIn() {
        // stop() is what makes listen_after_bind() return; joining first would wait forever.
        srv.stop();
        if (thr.joinable()) thr.join();
    }

    int port = 0;

    // Declared as the Fleet declares it.
    void declareCounter(const std::string& name, long long count, long long capacity) {
        // Replaces earlier values of the same name. The range is not checked here, only on a
        // PATCH.
        std::lock_guard<std::mutex> l(mu);
        counters[name] = {count, capacity};
    }
    std::pair<long long, long long> counter(const std::string& name) {
        std::lock_guard<std::mutex> l(mu);
        // Testing first keeps operator[] from adding the counter. {-1, -1} marks an undeclared
        // one; a PATCH cannot store a negative count.
        return counters.count(name) ? counters[name] : std::pair<long long, long long>{-1, -1};
    }
    std::string gameServerState() {
        std::lock_guard<std::mutex> l(mu);
        return state;
    }
    std::vector<SdkCall> calls() {
        std::lock_guard<std::mutex> l(mu);
        return log;
    }
    // "METHOD PATH" of each call, health pings left out.
    std::vector<std::string> lifecycle() {
        // Only a PATCH shows its body, as its path does not tell what changed: `POST /ready`, but
        // `PATCH /v1beta1/counters/rooms {"countDiff":"1"}`.
        std::vector<std::string> out;
        for (auto& c : calls())
            if (c.path != "/health") out.push_back(c.method + " " + c.path + (c.method == "PATCH" ? " " + c.body : ""));
        return out;
    }

    // The published API, when its files are beside the repository (else empty).
    static std::filesystem::path referenceDir() {
        std::filesystem::path d = std::filesystem::path(KRIDDLE_SOURCE_DIR) / ".." / "shared" / "agones";
        return std::filesystem::exists(d / "sdk.swagger.json") ? d : std::filesystem::path();
    }

    // Whether a call is an operation of the published API with a body of its schema.
    static bool conforms(const SdkCall& c, std::string& why) {
        using nlohmann::json;
        // A file that cannot be read or parsed is skipped. If both are, the result is "no
        // operation", so ask referenceDir() first to tell an absent reference from a bad call.
        for (const char* file : {"sdk.swagger.json", "beta.swagger.json"}) {
            std::ifstream f(referenceDir() / file);
            json api = json::parse(f, nullptr, false);
            if (api.is_discarded()) continue;
            for (auto& [tmpl, ops] : api["paths"].items()) {
                // Turns a path template into a pattern: /v1beta1/counters/{name} becomes
                // /v1beta1/counters/[^/]+, which matches exactly one path segment there.
                std::string re = std::regex_replace(tmpl, std::regex(R"(\{[^}]+\})"), "[^/]+");
                std::string m = c.method;
                // Swagger keys the operations of a path by lower-case method.
                for (auto& ch : m) ch = static_cast<char>(std::tolower(ch));
                if (!std::regex_match(c.path, std::regex(re)) || !ops.contains(m)) continue;
                for (auto& p : ops[m].value("parameters", json::array())) {
                    if (p.value("in", "") != "body") continue;
                    json schema = p["schema"];
                    if (schema.contains("$ref")) {
                        // Cuts the 14 characters of the prefix, leaving the key under
                        // "definitions". One level of reference is followed.
                        std::string ref = schema["$ref"].get<std::string>().substr(std::string("#/definitions/").size());
                        schema = api["definitions"][ref];
                    }
                    json body = json::parse(c.body, nullptr, false);
                    if (body.is_discarded() || !body.is_object()) return why = "body is not an object", false;
                    json props = schema.value("properties", json::object());
                    for (auto& [k, v] : body.items()) {
                        // Unknown fields are refused but absent ones are not reported, so "{}"
                        // conforms to any object schema.
                        if (!props.contains(k)) return why = "no field " + k + " in " + tmpl, false;
                        std::string type = props[k].value("type", "");
                        long long n = 0;
                        if (type == "string" && !v.is_string()) return why = k + " must be a string", false;
                        // The API carries int64 values as JSON strings; the type check above has
                        // then made sure that get<std::string>() finds one.
                        if (props[k].value("format", "") == "int64" && !int64(v.get<std::string>(), n))
                            return why = k + " must be an int64", false;
                    }
                    return true;
                }
                // Reached when the operation has no body parameter.
                if (!c.body.empty() && c.method != "GET") return why = "a body where none is taken", false;
                return true;
            }
        }
        why = "no operation " + c.method + " " + c.path;
        return false;
    }

private:
    httplib::Server srv;
    std::thread thr;
    // Guards log, state and counters, which the server's threads and the test both use.
    std::mutex mu;
    std::vector<SdkCall> log;
    std::string state = "Scheduled";
    std::map<std::string, std::pair<long long, long long>> counters;

    static bool int64(const std::string& s, long long& n) {
        try {
            // stoll stops at the first character it cannot use, so "12x" converts two of three and
            // is refused. Empty or overflowing text throws and ends as false too.
            size_t used = 0;
            n = std::stoll(s, &used);
            return used == s.size();
        } catch (...) {
            return false;
        }
    }

    bool record(const httplib::Request& rq, httplib::Response&) {
        // Sleeps before taking mu, so a slow answer does not hold up the test's own look at the
        // log or the state.
        if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        std::lock_guard<std::mutex> l(mu);
        log.push_back({rq.method, rq.path, rq.body, std::chrono::steady_clock::now()});
        return true;
    }
    static void fail(httplib::Response& rs, int status, const std::string& why) {
        rs.status = status;
        // The body's own code is 5 for a 404 and 3 for any other failure.
        rs.set_content(nlohmann::json{{"code", status == 404 ? 5 : 3}, {"message", why}}.dump(), "application/json");
    }
    nlohmann::json gameServer() {
        // Takes mu itself, so the caller must not hold it.
        std::lock_guard<std::mutex> l(mu);
        nlohmann::json ps = nlohmann::json::array(), cs = nlohmann::json::object();
        for (auto& [n, p] : ports) ps.push_back({{"name", n}, {"port", p}});
        for (auto& [n, c] : counters) cs[n] = {{"count", std::to_string(c.first)}, {"capacity", std::to_string(c.second)}};
        return {{"object_meta", {{"name", "kriddle-test"}, {"namespace", "default"}}},
                {"status", {{"state", state}, {"address", address}, {"ports", ps}, {"counters", cs}}}};
    }
};
