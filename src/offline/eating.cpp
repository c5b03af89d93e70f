// Eating, the cost of boosting and the boost blend: the same rules for the
// player and the bots.
#include <cmath>

#include "core/main.hpp"
#include "offline/geometry.hpp"

namespace {

// Index into the growth table for a snake's size: (int)(sct + fam), at most
// mscps - 1.
size_t growthIndex(const Main& m, const Snake& s) {
    double top = std::max(0.0, m.mscps - 1);
    double v = s.sct + s.fam;
    if (!(v < top)) return static_cast<size_t>(top);
    return v > 0 ? static_cast<size_t>(v) : 0;
}

}  // namespace

void Main::eatFood(const std::shared_ptr<Snake>& sp) {
    Snake& s = *sp;
    if (s.dead || fmlts.empty()) return;
    // The mouth reaches further ahead the bigger and faster the snake.
    double reach = (0.36 * s.lsz + 31) * s.sp / 4.8;
    double mx = s.xx + std::cos(s.ang) * reach, my = s.yy + std::sin(s.ang) * reach;
    double box = 70 * s.sc13, r2 = 1600 * s.sc13;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Food& f = *foods[static_cast<size_t>(i)];
        if (f.eaten) continue;
        double dx = f.xx - mx, dy = f.yy - my;
        if (!(std::fabs(dx) < box && std::fabs(dy) < box && dx * dx + dy * dy < r2)) continue;
        f.eaten = true;
        leaveBatch(f);
        f.eaten_by = sp;
        f.eaten_fr = 0;
        s.fam += fmlts[growthIndex(*this, s)] * f.sz * f.sz * 25 / 7845;
        snl(s);
    }
}

void Main::payBoost(Snake& s) {
    if (s.dead || !s.accelerating || !(ctm - s.last_poop_tm > 150) || fmlts.empty()) return;
    s.last_poop_tm = ctm;

    // A small food dropped at the tail.
    if (s.sct > 2 || s.fam >= 0.14) {
        const SnakePoint* tail = nullptr;
        for (const auto& p : s.pts) {
            if (!p->dying) {
                tail = p.get();
                break;
            }
        }
        if (tail) {
            double x = std::floor(tail->xx), y = std::floor(tail->yy);
            double dx = x - grd, dy = y - grd;
            if (std::sqrt(dx * dx + dy * dy) < grd98) {
                double size = 3 + std::pow(plat->random(), 2.5);
                int32_t cv = static_cast<int32_t>(std::floor(plat->random() * 9));
                std::shared_ptr<Food> f = newFood(x, y, size, true, cv);
                f->sx = sector_size > 0 ? static_cast<int32_t>(x / sector_size) : 0;
                f->sy = sector_size > 0 ? static_cast<int32_t>(y / sector_size) : 0;
            }
        }
    }

    // Fullness pays; when it runs out, a body point does.
    s.fam -= 0.16 * fmlts[growthIndex(*this, s)];
    if (s.fam <= 0) {
        if (s.sct <= 2) {
            s.fam = 0;
            s.accelerating = false;  // too short to boost any more
        } else {
            s.fam += 0.999999999;
            if (retireTail(s)) s.sct -= 1;
            refreshSize(s);
        }
    }
    snl(s);
}

void Main::blendBoost(Snake& s) {
    double damp = 1 + 0.305 * (s.sc - 1);
    if (s.accelerating) {
        if (!(s.acceleration_amount < 0.9999)) return;
        s.acceleration_amount = std::min(1.0, s.acceleration_amount + 0.015 * vfr / damp);
    } else {
        if (!(s.acceleration_amount > 0)) return;
        s.acceleration_amount = std::max(0.0, s.acceleration_amount - 0.02 * vfr / damp);
    }
    s.sp = s.normal_speed + (nsp3 - s.normal_speed) * s.acceleration_amount;
    s.spang = std::min(1.0, s.sp / spangdv);
}
