// Arbitrary server messages through the dispatcher of a Main in a running
// online game, under every protocol version, with frames in between so the
// motion, prey and food passes run over whatever the messages left. The game
// is built once; each input starts from the same state (see
// messages_driver.hpp for the input's layout), and the world's invariants are
// checked after every frame.
#include "messages_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MessagesRig* rig = new MessagesRig;
    rig->run(data, size);
    return 0;
}
