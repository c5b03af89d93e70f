// The world's invariants, checked after every frame in debug builds and in
// the tests, and after every input by the fuzzers: each body's arrays and
// corrections are sound (Body::check), the food and prey lists match
// their last indexes, every settled food sits in a batch of its own cell and
// every batch counts exactly the foods in it, and live_snakes holds each live snake
// once under its own id.
//
// The check runs after every frame, so it allocates nothing once warmed up:
// its address sets live in tables kept from one check to the next (one set
// per thread), and it looks at every address once, without sorting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "world/world.hpp"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

// A set of addresses, each with a count, in open addressing. start() empties
// it by moving to a new stamp (a slot of an older stamp is free), so a check
// costs what it puts in, not the table's size.
class AddressTable {
public:
    // Empty, with room for n addresses at most half full.
    void start(size_t n) {
        size_t want = 64;
        int bits = 6;
        while (want < 2 * n) {
            want <<= 1;
            ++bits;
        }
        if (want > slots_.size()) {
            slots_.assign(want, Slot{});
            stamp_ = 0;
        }
        bits_ = bits;
        for (size_t s = slots_.size(); s > want; s >>= 1) ++bits_;
        if (++stamp_ == 0) {  // the stamps went round: clear them once
            for (Slot& s : slots_) s.stamp = 0;
            stamp_ = 1;
        }
    }
    // The count of the address, which is added with count 0 when new;
    // `fresh` tells which.
    int32_t& put(const void* key, bool& fresh) {
        size_t mask = slots_.size() - 1;
        for (size_t i = home(key);; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.stamp != stamp_) {
                s = Slot{key, stamp_, 0};
                fresh = true;
                return s.count;
            }
            if (s.key == key) {
                fresh = false;
                return s.count;
            }
        }
    }
    // The count of an address put in, or null.
    int32_t* find(const void* key) {
        size_t mask = slots_.size() - 1;
        for (size_t i = home(key);; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.stamp != stamp_) return nullptr;
            if (s.key == key) return &s.count;
        }
    }

private:
    struct Slot {
        const void* key = nullptr;
        uint32_t stamp = 0;
        int32_t count = 0;
    };
    size_t home(const void* key) const {
        auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    std::vector<Slot> slots_;
    uint32_t stamp_ = 0;
    int bits_ = 6;
};

struct Scratch {
    AddressTable records;  // snake records anything refers to
    AddressTable live;     // snakes in play
    AddressTable batches;  // food batches, counting their foods
    std::vector<const Snake*> record_list;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

// Flattened: the fuzz builds leave the containers' small accessors out of
// line, and this runs after every frame there.
[[gnu::flatten]] std::string World::validateWorld() const {
    Scratch& sc = scratch();

    // ---- every snake record anything refers to -----------------------------
    std::vector<const Snake*>& records = sc.record_list;
    records.clear();
    sc.records.start(snakes.size() + snake_pool.size() + live_snakes.size() + foods.size() + preys.size() + 1);
    auto note = [&](const std::shared_ptr<Snake>& s) {
        bool fresh = false;
        if (s && (sc.records.put(s.get(), fresh), fresh)) records.push_back(s.get());
    };
    for (const auto& s : snakes) {
        if (!s) return "an empty entry in snakes";
        note(s);
    }
    for (const auto& s : snake_pool) note(s);
    note(snake);
    for (const auto& [k, s] : live_snakes) note(s);
    for (const auto& f : foods) {
        if (f) note(f->eater);
    }
    for (const auto& p : preys) {
        if (p) note(p->eater);
    }

    sc.live.start(snakes.size());
    for (const auto& s : snakes) {
        bool fresh = false;
        sc.live.put(s.get(), fresh);
        if (!fresh) return "snake " + num(s->id) + " is twice in snakes";
    }
    for (const auto& s : snake_pool) {
        if (!s) return "an empty entry in snake_pool";
        if (sc.live.find(s.get())) return "snake " + num(s->id) + " is in play and in snake_pool";
    }

    for (const Snake* s : records) {
        if (const char* e = s->points.check()) return "snake " + num(s->id) + ": " + e;
    }
    // The bodies of snakes in play: the dying points lead, and the live
    // count is within the list (records out of play keep a stale count).
    for (const auto& s : snakes) {
        if (s->live_points < 0 || static_cast<size_t>(s->live_points) > s->points.size())
            return "snake " + num(s->id) + " counts " + num(s->live_points) + " live points of " +
                   num(static_cast<int64_t>(s->points.size()));
        bool live_seen = false;
        const uint8_t* dying = s->points.dyings();
        for (size_t j = 0, n = s->points.size(); j < n; ++j) {
            if (dying[j] && live_seen) return "snake " + num(s->id) + " has a dying point after a live one";
            if (!dying[j]) live_seen = true;
        }
    }
    for (const auto& b : spare_bodies) {
        if (!b.empty()) return "a spare body list still holds points";
    }

    // ---- food, prey and the cell batches -------------------------------------
    if (last_food + 1 != static_cast<int64_t>(foods.size()))
        return "foods_cm1 " + num(last_food) + " with " + num(static_cast<int64_t>(foods.size())) + " foods";
    if (last_prey + 1 != static_cast<int64_t>(preys.size()))
        return "preys_cm1 " + num(last_prey) + " with " + num(static_cast<int64_t>(preys.size())) + " preys";
    for (const auto& p : preys) {
        if (!p) return "an empty entry in preys";
    }
    sc.batches.start(food_batches.size());
    for (const auto& b : food_batches) {
        bool fresh = false;
        sc.batches.put(b.get(), fresh);
    }
    for (size_t i = 0; i < foods.size(); ++i) {
        const Food* f = foods[i].get();
        if (!f) return "food " + num(static_cast<int64_t>(i)) + " is empty";
        if (!f->batch) continue;
        int32_t* in_batch = sc.batches.find(f->batch);
        if (!in_batch) return "food " + num(static_cast<int64_t>(i)) + " refers to a batch not in food_batches";
        const FoodBatch& b = *f->batch;
        if (!b.used) return "food " + num(static_cast<int64_t>(i)) + " sits in a free batch";
        if (b.cell_x != f->cell_x || b.cell_y != f->cell_y)
            return "food " + num(static_cast<int64_t>(i)) + " of cell " + num(f->cell_x) + "," + num(f->cell_y) +
                   " sits in the batch of cell " + num(b.cell_x) + "," + num(b.cell_y);
        ++*in_batch;
    }
    for (const auto& b : food_batches) {
        int32_t n = *sc.batches.find(b.get());
        if (b->used && b->count != n)
            return "the batch of cell " + num(b->cell_x) + "," + num(b->cell_y) + " counts " + num(b->count) + " foods but holds " +
                   num(n);
    }

    // ---- live_snakes: each live snake once, under its own id ---------------------------
    for (const auto& [k, s] : live_snakes) {
        if (!s) return "os entry " + num(k) + " holds no snake";
        if (k != liveSnakeKey(s->id)) return "os entry " + num(k) + " holds snake " + num(s->id);
        if (!sc.live.find(s.get())) return "os entry " + num(k) + " holds a snake not in snakes";
    }
    for (const auto& nh : live_snake_nodes) {
        if (nh.empty() || nh.mapped()) return "a kept os entry still holds a snake";
    }
    return {};
}

void World::checkWorld() {
    std::string why = validateWorld();
    if (why.empty()) return;
    platform.log("world: " + why);
    std::fprintf(stderr, "world: %s\n", why.c_str());
    std::abort();
}
