// The death screen's set-up for an offline death, reported by the offline
// world when the player's snake dies. The world runs on behind it.
//
// This sets up the state the death fade runs on; the drawing and the login
// controls are marked where the death screen's texts, buttons and fields
// take over.
#include <cmath>
#include <string>

#include "core/main.hpp"

void Main::endSinglePlayer() {
    // 1. Title picture to scale 0.5 at y -120; clear final_text_batch.

    // 2. The final length, rounded down.
    final_score = snake ? displayedLength(*snake) : 0;
    // 3. Draw "Your final length was " + final_score + "!" centred at (0, -111), size 18.

    // 4. The best length ever, kept in the store; only a longer one replaces it.
    int64_t best = 0;
    if (parseCanonicalInt(getSo("best_score"), best) && final_score <= best) {
        best_text = "Your best length ever was " + std::to_string(best);
    } else {
        setSo("best_score", std::to_string(final_score));
        best_text = "That is your best score so far!";
    }
    // Draw best_text centred at (0, -84), size 13, opacity 0.5.

    // 5. The death is pending; the login screen comes back through the death fade.
    dead_mtm = plat->now();
    want_ad = true;
    login_layer.visible = true;
    login_layer.alpha = 0;
    // Hide the connecting spinner; hide the nickname and victory fields at opacity 0.

    // 6. Show the nickname field; show and enable the play, offline, skin,
    //    settings, rate and rank buttons; hide savemsgbtn. (Offline there is
    //    no connection to close.)
}
