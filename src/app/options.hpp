// The options of a run, given by name as text and checked in one place: the
// desktop's command line (--name value) and the page's address
// (?name=value) both come through applyOption.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app_options.hpp"

struct LaunchOptions {
    AppOptions game;          // what the game reads
    uint64_t seed = 0;        // of the random numbers
    bool seeded = false;      // false: seeded from the machine
    bool log = false;         // the debug log is written
    int width = 1280, height = 720;  // the window, in screen points
    bool size_given = false;
};

// Takes the option `name` with its text. Returns "" when it was taken;
// otherwise what the option wants, for the message that refuses it ("HOST
// or HOST:PORT"), and `o` is unchanged. The names:
//
//   content-host  HOST[:PORT]: the server list's server, for this run
//   ping-port     1..65535       directory-shift  0..1000000
//   seed          0..2^64-1
// (whole numbers in decimal, with no sign and no leading zero)
//   nick          at most 64 characters
//   play          offline, online or settings
//   log           1 or 0
//   size          WxH, from 160x120 to 16384x16384
//   rating-link, share-link, home-link   http:// or https:// addresses, or
//                 empty for none
//   store-app-id, ads1-app-id, ads1-app-signature, ads2-app-id   any text
//
// An unknown name wants "a known option".
std::string applyOption(LaunchOptions& o, const std::string& name, const std::string& value);

// A host name or address, with an optional port: letters, digits and . - : [ ] _,
// at most 255 of them.
bool validHost(const std::string& s);
// An http:// or https:// address of printable characters, at most 2048.
bool webLink(const std::string& s);
