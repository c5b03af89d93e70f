// World model state: snakes, body points, food, prey and the world constants.
#pragma once

#include <vector>

struct WorldState {
    // ---- colour table: set up by the constructor, never changed ---------
    // Base colours by colour index (26 rows; 1 and 10 are equal, so are 19 and 20).
    std::vector<int> rrs{192, 144, 128, 128, 238, 255, 255, 255, 224, 255, 144, 80, 255,
                         40,  100, 120, 72,  160, 255, 56,  56,  78,  255, 101, 128, 60};
    std::vector<int> ggs{128, 153, 208, 255, 238, 160, 144, 64,  48,  255, 153, 80, 192,
                         136, 117, 134, 84,  80,  224, 68,  68,  35,  86,  200, 132, 192};
    std::vector<int> bbs{255, 255, 208, 128, 112, 96,  144, 64,  224, 255, 255, 80, 80,
                         96,  255, 255, 255, 255, 64,  255, 255, 192, 9,   232, 144, 72};

    // ---- mode: set when a game starts -----------------------------------
    bool single_player = false;  // an offline game is running
};
