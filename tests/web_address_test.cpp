// How the browser client reaches its servers from the page's own address:
// files from the page's origin over its scheme, and wss:// through the
// page's own host when the page came over https.
#include <gtest/gtest.h>

#include "platform/web_address.hpp"

using web_address::Page;

TEST(WebAddress, FilesComeFromThePagesOriginOverItsScheme) {
    struct Case {
        Page page;
        const char* asked;
        const char* fetched;
    };
    const Case cases[] = {
        {{"https", "example.org", 81}, "http://example.org/i33628.txt", "https://example.org/i33628.txt"},
        {{"https", "example.org:8443", 81}, "http://example.org:8443/filters.txt", "https://example.org:8443/filters.txt"},
        {{"http", "127.0.0.1:8080", 81}, "http://127.0.0.1:8080/i33628.txt", "http://127.0.0.1:8080/i33628.txt"},
        // Another host: over https from an https page, which may fetch nothing else.
        {{"https", "example.org", 81}, "http://other.example:8080/i33628.txt", "https://other.example:8080/i33628.txt"},
        {{"http", "127.0.0.1:8080", 81}, "http://10.0.0.2:8080/i33628.txt", "http://10.0.0.2:8080/i33628.txt"},
        // The same name on another port is another origin.
        {{"https", "example.org", 81}, "http://example.org:8080/i33628.txt", "https://example.org:8080/i33628.txt"},
        {{"file", "", 81}, "http://127.0.0.1:8080/i33628.txt", "http://127.0.0.1:8080/i33628.txt"},
        {{"https", "example.org", 81}, "https://example.org/x", "https://example.org/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web_address::fetchUrl(c.page, c.asked), c.fetched) << c.page.scheme << "://" << c.page.host;
}

TEST(WebAddress, AnHttpsPageConnectsOverWssThroughItsOwnHost) {
    struct Case {
        Page page;
        const char* host;
        int port;
        const char* url;
    };
    const Case cases[] = {
        {{"https", "example.org", 81}, "203.0.113.7", 8090, "wss://example.org/game"},
        {{"https", "example.org", 81}, "203.0.113.7", 81, "wss://example.org/ping"},
        {{"https", "example.org:8443", 9081}, "127.0.0.1", 9081, "wss://example.org:8443/ping"},
        {{"https", "example.org:8443", 9081}, "127.0.0.1", 81, "wss://example.org:8443/game"},
        // Anywhere else: straight to the game or ping port.
        {{"http", "127.0.0.1:8080", 81}, "127.0.0.1", 8090, "ws://127.0.0.1:8090/"},
        {{"http", "127.0.0.1:8080", 81}, "127.0.0.1", 81, "ws://127.0.0.1:81/"},
        {{"http", "[::1]:8080", 81}, "::1", 8090, "ws://[::1]:8090/"},
        {{"file", "", 81}, "10.0.0.2", 8090, "ws://10.0.0.2:8090/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web_address::socketUrl(c.page, c.host, c.port), c.url) << c.page.scheme << "://" << c.page.host;
}
