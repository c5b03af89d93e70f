// The player's steering as the server hears it: the heading the input asks
// for, quantised and sent at most every 100 ms when its value changed; the
// boost wish, sent at most every 150 ms. The server's snake messages bring
// the turn back.
#include <algorithm>

#include "core/clock.hpp"
#include "net/net.hpp"
#include "protocol/messages.hpp"
#include "rules/angles.hpp"

int64_t Net::headingValue(double a) const {
    a = rules::wrapAngle(a);
    if (protocol_version >= protocol::kCompactFrom) {
        // 0..250; 251 and up are command bytes.
        return std::min<int64_t>(protocol::kHeadingMax,
                                 static_cast<int64_t>(protocol::kHeadingSteps * a / rules::kTwoPi));
    }
    return std::min<int64_t>(protocol::kU24Max, static_cast<int64_t>(protocol::kU24Max * a / rules::kTwoPi));
}

bool Net::headingDue(bool input_moved) {
    if (input_moved) heading_wanted = true;
    if (!heading_wanted || clock.frame_time - heading_time <= 100) return false;
    heading_wanted = false;
    heading_time = clock.frame_time;
    return true;
}

void Net::chooseHeading(double a, SteeringToSend& out) {
    int64_t v = headingValue(a);
    if (v == sent_heading) return;
    sent_heading = v;
    out.heading = true;
    out.heading_value = static_cast<uint32_t>(v);
}

// A quick press and release between two sends goes out late, or not at all.
void Net::chooseBoost(bool wish, SteeringToSend& out) {
    if (sent_boost == wish || clock.frame_time - boost_time <= 150) return;
    sent_boost = wish;
    boost_time = clock.frame_time;
    out.boost = true;
    out.boost_on = sent_boost;
}

void Net::sendSteering(const SteeringToSend& send) {
    if (send.heading) sendHeading(send.heading_value);
    if (send.boost) sendBoost(send.boost_on);
}
