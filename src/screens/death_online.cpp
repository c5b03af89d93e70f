// The death screen's set-up for an online death, reported by the server's
// end-of-game message: kind 1 when the player was the day's longest and may
// leave a victory message, any other kind an ordinary death.
//
// This sets up the state the death fade and the deferred close run on; the
// drawing and the login controls are marked where the death screen's texts,
// buttons and fields take over.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"

void Main::endMultiPlayer(int32_t kind) {
    // 1. Title picture to scale 0.5 at y -120; clear final_text_batch.

    // 2. The final length, rounded down. A death reported before the
    //    player's snake came has no length to show or keep.
    bool has_snake = snake != nullptr;
    final_score = 0;
    if (has_snake && !fpsls.empty() && !fmlts.empty()) {
        size_t i = static_cast<size_t>(std::max<int32_t>(0, std::min<int32_t>(snake->sct, static_cast<int32_t>(fpsls.size()) - 1)));
        double v = std::floor((fpsls[i] + snake->fam / fmlts[i] - 1) * 15 - 5);
        final_score = v > -2147483648.0 && v < 2147483647.0 ? static_cast<int32_t>(v) : 0;
    }
    // 3. Draw "Your final length was " + final_score + "!" centred at (0, -111), size 18.

    // 4. The best length ever, kept in the store.
    int64_t best = 0;
    if (parseCanonicalInt(getSo("best_score"), best)) {
        if (final_score > best) {
            setSo("best_score", std::to_string(final_score));
            best_text = "That is your best score so far!";
        } else {
            best_text = "Your best length ever was " + std::to_string(best);
        }
    } else {
        if (has_snake) setSo("best_score", std::to_string(final_score));
        best_text = "That is your best score so far!";
    }
    // Draw best_text centred at (0, -84), size 13, opacity 0.5.

    // 5. The death is pending; the login screen comes back through the death fade.
    dead_mtm = plat->now();
    want_ad = true;
    login_layer.visible = true;
    login_layer.alpha = 0;
    // Hide the connecting spinner; hide the nickname and victory fields at opacity 0.

    if (kind == 1) {
        // 6. The day's longest: show the victory field; hide the play,
        //    offline, skin, settings, share and rate buttons; show rankbtn;
        //    show savemsgbtn at opacity 1 and enable it. The connection
        //    stays open for the victory message.
        want_victory_message = true;
    } else {
        // 7. Show the nickname field; show and enable the play, offline,
        //    skin, settings, rate and rank buttons; hide savemsgbtn.
        want_close_socket = true;
    }
}
