// TEMP: stand-ins for operations other subsystems are landing; removed on merge.
#include "core/main.hpp"

void Main::startSinglePlayer() {
    resetGame();
    playing = true;
    single_player = true;
    showGame();
}
