// The network client's construction.
#include "net/net.hpp"

// Only binds references, so all five objects must outlive this Net.
Net::Net(World& world, Clock& clock, Platform& platform, SettingsStore& store, Audio& audio)
    : world(world), clock(clock), platform(platform), store(store), audio(audio) {}
