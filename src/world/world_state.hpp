// World model state: snakes, body points, food, prey and the world constants.
#pragma once

struct WorldState {
    // ---- mode: set when a game starts -----------------------------------
    bool single_player = false;  // an offline game is running
};
