// The death screen.
#include "core/main.hpp"

// The player's snake died in an offline game. The world runs on behind the
// death screen; these are the fields the death leaves for the world and the
// death fade.
void Main::endSinglePlayer() {
    // The death screen's own set-up joins here with the screens: the title
    // shrinking to 0.5 at 120 above the centre, the final and best length
    // texts ("best_score" read and written), the login layer shown at opacity
    // 0, the spinner hidden, the nickname field and the login buttons back.
    final_score = snake ? displayedLength(*snake) : 0;
    dead_mtm = plat->now();
    want_ad = true;
}
