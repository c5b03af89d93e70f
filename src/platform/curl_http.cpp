// HTTP GET on libcurl's multi interface. Transfers advance only in poll(),
// on the game's thread; each is bounded in time (a dead host never hangs
// the game) and in size (a reply larger than max_body fails).
#include "platform/curl_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <vector>

namespace {

// 4u << 20 is 4,194,304 bytes. A body of exactly that size passes, since onBody refuses only what
// would go past it.
constexpr size_t max_body = 4u << 20;       // bytes
constexpr long connect_timeout_ms = 5000;
constexpr long total_timeout_ms = 20000;

// One request. curl holds its raw address while the transfer runs, so it lives behind a unique_ptr
// and stays put when the vector around it grows. A null `easy` marks a request that never started;
// poll turns it into a failed reply.
struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    bool too_big = false;
    std::function<void(const HttpReply&)> done;
};

// Called by curl from inside poll for each piece of the body. Returning anything but len aborts
// the transfer. With 4,194,000 bytes held, a piece of 304 is kept and one of 305 is refused whole.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    if (t->body.size() + len > max_body) {
        t->too_big = true;
        return 0;  // curl fails the transfer
    }
    t->body.append(data, len);
    return len;
}

}  // namespace

struct CurlHttp::Impl {
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> live;
};

CurlHttp::CurlHttp() : impl_(std::make_unique<Impl>()) {
    // The function-local static runs the global init once per process, however many clients are
    // made. If it fails, multi stays null and get queues only failed requests.
    static const bool inited = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (inited) impl_->multi = curl_multi_init();
}

CurlHttp::~CurlHttp() {
    // Handles leave the multi before either is freed, the order libcurl asks for. Requests still
    // live here are dropped without their `done` being called.
    for (auto& t : impl_->live) {
        curl_multi_remove_handle(impl_->multi, t->easy);
        curl_easy_cleanup(t->easy);
    }
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

// Never calls `done` itself: success or failure, the request goes into `live` and poll answers it,
// so a caller is not re-entered from its own get.
void CurlHttp::get(const std::string& url, std::function<void(const HttpReply&)> done) {
    auto t = std::make_unique<Transfer>();
    t->done = std::move(done);
    CURL* e = impl_->multi ? curl_easy_init() : nullptr;
    bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!e || !http) {
        if (e) curl_easy_cleanup(e);
        // Fails like any transfer: the reply arrives from the next poll.
        t->easy = nullptr;
        impl_->live.push_back(std::move(t));
        return;
    }
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
    // Keeps libcurl from using signals for its timeouts, which would act on the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, total_timeout_ms);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "kriddle");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    // The raw pointer stays good after the move into `live` below: moving a unique_ptr does not
    // move the Transfer.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) {
        curl_easy_cleanup(e);
        t->easy = nullptr;
    }
    impl_->live.push_back(std::move(t));
}

void CurlHttp::poll() {
    // Replies to hand out, collected first: a `done` may start a new request.
    std::vector<std::pair<std::function<void(const HttpReply&)>, HttpReply>> finished;

    // Requests that never started fail at once.
    for (auto it = impl_->live.begin(); it != impl_->live.end();) {
        if (!(*it)->easy) {
            finished.push_back({std::move((*it)->done), HttpReply{}});
            it = impl_->live.erase(it);
        } else {
            ++it;
        }
    }
    if (impl_->multi && !impl_->live.empty()) {
        int running = 0;
        curl_multi_perform(impl_->multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // Both fields are copied out first, because removing the handle from the multi
            // invalidates msg.
            CURL* e = msg->easy_handle;
            CURLcode res = msg->data.result;
            auto it = std::find_if(impl_->live.begin(), impl_->live.end(),
                                   [&](const std::unique_ptr<Transfer>& t) { return t->easy == e; });
            if (it == impl_->live.end()) continue;
            HttpReply r;
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            r.status = static_cast<int>(status);
            // A finished transfer is not yet a good reply. A 404 arrives with CURLE_OK, and its
            // caller gets ok false, status 404 and no body.
            r.ok = res == CURLE_OK && !(*it)->too_big && status >= 200 && status < 300;
            if (r.ok) r.body = std::move((*it)->body);
            curl_multi_remove_handle(impl_->multi, e);
            curl_easy_cleanup(e);
            finished.push_back({std::move((*it)->done), std::move(r)});
            impl_->live.erase(it);
        }
    }
    // By now `live` is settled, so a callback's get may append to it freely; that request is
    // answered by a later poll.
    for (auto& [fn, reply] : finished)
        if (fn) fn(reply);
}
