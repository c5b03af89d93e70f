// The world's invariants, checked after every frame in debug builds and in
// the tests, and after every input by the fuzzers: each body point is held
// exactly once (by one snake or by the pool), the food and prey lists match
// their last indexes, every settled food sits in a batch of its own cell and
// every batch counts exactly the foods in it, and os holds each live snake
// once under its own id.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "core/main.hpp"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

}  // namespace

std::string Main::validateWorld() const {
    // ---- the point pool ----------------------------------------------------
    const SnakePointDeadpool& dp = points_dp;
    if (dp.len != static_cast<int32_t>(dp.os.size()))
        return "points_dp.len " + num(dp.len) + " but " + num(static_cast<int64_t>(dp.os.size())) + " slots";
    if (dp.end_pos < 0 || dp.end_pos > dp.len)
        return "points_dp.end_pos " + num(dp.end_pos) + " outside 0.." + num(dp.len);
    std::vector<const SnakePoint*> held;
    for (int32_t i = 0; i < dp.len; ++i) {
        const SnakePoint* p = dp.os[static_cast<size_t>(i)].get();
        if (i < dp.end_pos && !p) return "points_dp slot " + num(i) + " below end_pos is empty";
        if (i >= dp.end_pos && p) return "points_dp slot " + num(i) + " above end_pos still holds a point";
        if (p) held.push_back(p);
    }

    // ---- every snake record anything refers to -----------------------------
    std::vector<const Snake*> records;
    auto note = [&records](const std::shared_ptr<Snake>& s) {
        if (s) records.push_back(s.get());
    };
    for (const auto& s : snakes) {
        if (!s) return "an empty entry in snakes";
        note(s);
    }
    for (const auto& s : snake_pool) note(s);
    note(snake);
    for (const auto& [k, s] : os) note(s);
    for (const auto& f : foods) {
        if (f) note(f->eaten_by);
    }
    for (const auto& p : preys) {
        if (p) note(p->eaten_by);
    }
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());

    std::unordered_set<const Snake*> live;
    for (const auto& s : snakes) {
        if (!live.insert(s.get()).second) return "snake " + num(s->id) + " is twice in snakes";
    }
    for (const auto& s : snake_pool) {
        if (!s) return "an empty entry in snake_pool";
        if (live.count(s.get())) return "snake " + num(s->id) + " is in play and in snake_pool";
    }

    for (const Snake* s : records) {
        for (const auto& p : s->pts) {
            if (!p) return "snake " + num(s->id) + " has an empty body entry";
            held.push_back(p.get());
        }
    }
    // The bodies of snakes in play: the dying points lead, and the live
    // count is within the list (records out of play keep a stale count).
    for (const auto& s : snakes) {
        if (s->sct < 0 || static_cast<size_t>(s->sct) > s->pts.size())
            return "snake " + num(s->id) + " counts " + num(s->sct) + " live points of " +
                   num(static_cast<int64_t>(s->pts.size()));
        bool live_seen = false;
        for (const auto& p : s->pts) {
            if (p->dying && live_seen) return "snake " + num(s->id) + " has a dying point after a live one";
            if (!p->dying) live_seen = true;
        }
    }
    for (const auto& b : spare_bodies) {
        if (!b.empty()) return "a spare body list still holds points";
    }
    std::sort(held.begin(), held.end());
    if (std::adjacent_find(held.begin(), held.end()) != held.end()) return "a body point is held twice";

    // ---- food, prey and the cell batches -------------------------------------
    if (foods_cm1 + 1 != static_cast<int64_t>(foods.size()))
        return "foods_cm1 " + num(foods_cm1) + " with " + num(static_cast<int64_t>(foods.size())) + " foods";
    if (preys_cm1 + 1 != static_cast<int64_t>(preys.size()))
        return "preys_cm1 " + num(preys_cm1) + " with " + num(static_cast<int64_t>(preys.size())) + " preys";
    for (const auto& p : preys) {
        if (!p) return "an empty entry in preys";
    }
    std::unordered_map<const FoodBatch*, int32_t> in_batch;
    for (const auto& b : food_batches) in_batch.emplace(b.get(), 0);
    for (size_t i = 0; i < foods.size(); ++i) {
        const Food* f = foods[i].get();
        if (!f) return "food " + num(static_cast<int64_t>(i)) + " is empty";
        if (!f->food_batch) continue;
        auto it = in_batch.find(f->food_batch);
        if (it == in_batch.end()) return "food " + num(static_cast<int64_t>(i)) + " refers to a batch not in food_batches";
        const FoodBatch& b = *f->food_batch;
        if (!b.used) return "food " + num(static_cast<int64_t>(i)) + " sits in a free batch";
        if (b.sx != f->sx || b.sy != f->sy)
            return "food " + num(static_cast<int64_t>(i)) + " of cell " + num(f->sx) + "," + num(f->sy) +
                   " sits in the batch of cell " + num(b.sx) + "," + num(b.sy);
        it->second++;
    }
    for (const auto& b : food_batches) {
        int32_t n = in_batch[b.get()];
        if (b->used && b->count != n)
            return "the batch of cell " + num(b->sx) + "," + num(b->sy) + " counts " + num(b->count) + " foods but holds " +
                   num(n);
    }

    // ---- os: each live snake once, under its own id ---------------------------
    for (const auto& [k, s] : os) {
        if (!s) return "os entry " + num(k) + " holds no snake";
        if (k != osKey(s->id)) return "os entry " + num(k) + " holds snake " + num(s->id);
        if (!live.count(s.get())) return "os entry " + num(k) + " holds a snake not in snakes";
    }
    for (const auto& nh : os_nodes) {
        if (nh.empty() || nh.mapped()) return "a kept os entry still holds a snake";
    }
    return {};
}

void Main::checkWorld() {
    std::string why = validateWorld();
    if (why.empty()) return;
    plat->log("world: " + why);
    std::fprintf(stderr, "world: %s\n", why.c_str());
    std::abort();
}
