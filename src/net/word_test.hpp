// The word filter's lists and its test, shared by the game and the game
// server: both must refuse exactly the same names and messages.
//
// Texts are character codes 0..255, one per char, as the wire carries them.
#pragma once

#include <string>
#include <vector>

namespace word_test {

inline bool isAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Lower case over the character codes 0..255 (ASCII and Latin-1 capitals).
inline void lower(std::string& s) {
    for (char& ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)) ch = static_cast<char>(c + 32);
    }
}

inline bool containsAny(const std::string& s, const std::vector<std::string>& entries) {
    for (const auto& e : entries) {
        if (s.find(e) != std::string::npos) return true;
    }
    return false;
}

// The filter file: lines (ended by line feeds or carriage returns) appended
// to the current list; a line naming "flt_a:", "flt_g:" or "flt_w:" switches
// the list. An empty text changes nothing.
inline void parseLists(const std::string& text, std::vector<std::string>& filter_anywhere, std::vector<std::string>& filter_joined,
                       std::vector<std::string>& filter_words) {
    if (text.empty()) return;
    std::vector<std::string>* cur = &filter_anywhere;
    size_t i = 0, n = text.size();
    while (i <= n) {
        size_t j = i;
        while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
        if (j > i) {
            std::string line = text.substr(i, j - i);
            if (line.find("flt_a:") != std::string::npos) {
                cur = &filter_anywhere;
            } else if (line.find("flt_g:") != std::string::npos) {
                cur = &filter_joined;
            } else if (line.find("flt_w:") != std::string::npos) {
                cur = &filter_words;
            } else {
                cur->push_back(std::move(line));
            }
        }
        i = j + 1;
    }
}

// True when the text may be shown or sent; false when it must be replaced by
// an empty text.
inline bool passes(const std::string& text, const std::vector<std::string>& filter_anywhere,
                   const std::vector<std::string>& filter_joined, const std::vector<std::string>& filter_words) {
    std::string a, g, w;
    a.reserve(text.size());
    g.reserve(text.size());
    w.reserve(text.size() + 1);
    bool last_blank = false;  // a: the last character kept was a blank
    bool in_other = false;    // w: inside a run of other characters
    int digits = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            if (!last_blank) a.push_back(ch);
            last_blank = true;
        } else {
            a.push_back(ch);
            last_blank = false;
        }
        if (isAlnum(c)) {
            g.push_back(ch);
            w.push_back(ch);
            in_other = false;
            if (c <= '9') {
                if (++digits >= 7) return false;  // a phone number or the like
            } else {
                digits = 0;
            }
        } else if (!in_other) {
            w.push_back(' ');
            in_other = true;
        }
    }
    lower(a);
    if (containsAny(a, filter_anywhere)) return false;
    lower(g);
    if (containsAny(g, filter_joined)) return false;
    lower(w);
    if (!filter_words.empty()) {
        size_t i = 0;
        for (;;) {
            size_t j = w.find(' ', i);
            size_t len = (j == std::string::npos ? w.size() : j) - i;
            for (const auto& e : filter_words) {
                if (e.size() == len && w.compare(i, len, e) == 0) return false;
            }
            if (j == std::string::npos) break;
            i = j + 1;
        }
    }
    return true;
}

}  // namespace word_test
