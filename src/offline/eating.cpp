// Eating, the cost of boosting and the boost blend: the same rules for the
// player and the bots.
#include <cmath>

#include "core/main.hpp"
#include "offline/geometry.hpp"
#include "rules/rules.hpp"

namespace {

// Index into the growth table for a snake's size.
size_t growthIndex(const Main& m, const Snake& s) { return rules::growthIndex(s.sct, s.fam, m.mscps); }

}  // namespace

void Main::eatFood(const std::shared_ptr<Snake>& sp) {
    Snake& s = *sp;
    if (s.dead || fmlts.empty()) return;
    // The mouth reaches further ahead the bigger and faster the snake.
    double reach = rules::mouthReach(s.lsz, s.sp);
    double mx = s.xx + std::cos(s.ang) * reach, my = s.yy + std::sin(s.ang) * reach;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Food& f = *foods[static_cast<size_t>(i)];
        if (f.eaten) continue;
        double dx = f.xx - mx, dy = f.yy - my;
        if (!rules::inMouth(dx, dy, s.sc13)) continue;
        f.eaten = true;
        leaveBatch(f);
        f.eaten_by = sp;
        f.eaten_fr = 0;
        if (sp == snake) audio.playEat(f.sz);
        s.fam += rules::foodGrowth(fmlts[growthIndex(*this, s)], f.sz);
        snl(s);
    }
}

void Main::payBoost(Snake& s) {
    if (s.dead || !s.accelerating || !(clock.frame_time - s.last_poop_tm > rules::kBoostStepMs) || fmlts.empty()) return;
    s.last_poop_tm = clock.frame_time;

    // A small food dropped at the tail.
    if (s.sct > rules::kMinBoostPoints || s.fam >= rules::kBoostDropFam) {
        // The oldest live point.
        size_t tail = 0, n = s.pts.size();
        const uint8_t* dying = s.pts.dyings();
        while (tail < n && dying[tail]) ++tail;
        if (tail < n) {
            double x = std::floor(s.pts.xs()[tail]), y = std::floor(s.pts.ys()[tail]);
            double dx = x - grd, dy = y - grd;
            if (std::sqrt(dx * dx + dy * dy) < grd98) {
                double size = rules::boostDropSize(plat->random());
                int32_t cv = static_cast<int32_t>(std::floor(plat->random() * 9));
                std::shared_ptr<Food> f = newFood(x, y, size, true, cv);
                f->sx = sector_size > 0 ? static_cast<int32_t>(x / sector_size) : 0;
                f->sy = sector_size > 0 ? static_cast<int32_t>(y / sector_size) : 0;
            }
        }
    }

    // Fullness pays; when it runs out, a body point does.
    s.fam -= rules::kBoostCost * fmlts[growthIndex(*this, s)];
    if (s.fam <= 0) {
        if (s.sct <= rules::kMinBoostPoints) {
            s.fam = 0;
            s.accelerating = false;  // too short to boost any more
        } else {
            s.fam += rules::kTailRefund;
            if (retireTail(s)) s.sct -= 1;
            refreshSize(s);
        }
    }
    snl(s);
}

void Main::blendBoost(Snake& s) {
    if (s.accelerating) {
        if (!(s.acceleration_amount < rules::kBoostFull)) return;
        s.acceleration_amount = rules::boostRise(s.acceleration_amount, clock.frame_ticks, s.sc);
    } else {
        if (!(s.acceleration_amount > 0)) return;
        s.acceleration_amount = rules::boostFall(s.acceleration_amount, clock.frame_ticks, s.sc);
    }
    s.sp = rules::boostedSpeed(s.normal_speed, nsp3, s.acceleration_amount);
    s.spang = std::min(1.0, s.sp / spangdv);
}
