// A snake's body points, owned by the snake in plain arrays: one array per
// field, so a pass that reads positions reads only positions. Point i
// (0 is the tail) lives at slot b + i of every array; the tail leaves by
// moving b on, the head grows at b + n, and the arrays compact or grow when
// the head reaches their end. A point's index stays its own while points
// leave the tail only by retiring from it; a slot number (b + i) stays its
// own until the next compaction.
//
// Corrections: every laid point moves the older points of a body in view,
// each by its own offset, and records the move as a correction of one age
// and one kind. The ages and kinds are kept once per body (a table of
// "laid moves"; corrections made between two ageing steps with the same
// kind share one entry, since they age alike for ever); each point keeps
// its own offsets, in its own order, with the number of the move each
// belongs to. The offsets lie in columns: entry m of every point is column
// m, one slot per point, so the points that hold the same moves in the same
// order (most of a body: a laid point moves every older one) are aged and
// summed as one run, a few contiguous loops over the body. The ageing step
// ages the table once, then sums every point's live offsets in the order its
// list holds them, so its display offset is rounded exactly as a list of its
// own would round it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// At most this many live corrections per point. A point gains a few per laid
// point; a flood of point messages between two frames (or frames without a
// whole tick) could otherwise grow its lists without end. Further corrections
// fold into the newest entry.
inline constexpr int32_t kMaxCorrections = 64;

class Body;

// One point's fields, by reference into its body's arrays. For the code and
// tests that work on one point at a time; the passes over whole bodies read
// the arrays themselves. Valid until the body next grows or compacts.
struct SnakePoint {
    double& x;                  // position
    double& y;
    double& offset_x;           // display offset: drawn at (x + offset_x, y + offset_y)
    double& offset_y;
    double& step_x;             // step from the previously laid point to this one
    double& step_y;
    uint8_t& dying;             // retired from the tail, fading
    double& dying_progress;     // dying progress 0..1
    int32_t& number;            // point number within its snake (online)
    int32_t& correction_count;  // live corrections
    Body* body;
    size_t slot;

    SnakePoint* operator->() { return this; }
    const SnakePoint* operator->() const { return this; }
    // Correction k of this point (k < correction_count): its offset, the steps it has
    // run and its kind.
    double correctionX(size_t k) const;
    double correctionY(size_t k) const;
    int32_t correctionSteps(size_t k) const;
    int32_t correctionKind(size_t k) const;
};

class Body {
public:
    Body() = default;
    Body(const Body&) = default;
    Body& operator=(const Body& o) {
        if (this == &o) return *this;
        uint64_t v = std::max(version_, o.version_) + 1;
        Body c(o);
        take(c);
        version_ = v;
        return *this;
    }
    Body(Body&& o) noexcept { take(o); }
    Body& operator=(Body&& o) noexcept {
        if (this != &o) take(o);
        return *this;
    }

    // ---- the version of the points' positions and dying marks --------------
    // It grows whenever they may change: with every point laid or leaving,
    // every SnakePoint handed out for writing, and moved(), which code that
    // writes through xs(), ys() or dyings() calls. What was worked out from
    // the points at one version (a snake's collision boxes) holds while the
    // version stays; it never comes back to an earlier value for this body.
    uint64_t version() const { return version_; }
    void moved() { ++version_; }

    // ---- points ---------------------------------------------------------
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    size_t capacity() const { return cap_; }
    size_t base() const { return b_; }  // the tail's slot

    SnakePoint operator[](size_t i) {
        moved();
        return ref(b_ + i);
    }
    SnakePoint operator[](size_t i) const { return const_cast<Body*>(this)->ref(b_ + i); }
    SnakePoint front() { return (*this)[0]; }
    SnakePoint front() const { return (*this)[0]; }
    SnakePoint back() { return (*this)[n_ - 1]; }
    SnakePoint back() const { return (*this)[n_ - 1]; }
    // Point by point from the tail (each a SnakePoint, by value).
    struct Iter {
        const Body* body;
        size_t i;
        SnakePoint operator*() const { return (*body)[i]; }
        Iter& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iter& o) const { return i != o.i; }
    };
    Iter begin() const { return {this, 0}; }
    Iter end() const { return {this, n_}; }

    // The arrays, from the tail: element i is point i.
    double* xs() { return x_.data() + b_; }
    double* ys() { return y_.data() + b_; }
    double* offsetXs() { return offset_x_.data() + b_; }
    double* offsetYs() { return offset_y_.data() + b_; }
    const double* xs() const { return x_.data() + b_; }
    const double* ys() const { return y_.data() + b_; }
    const double* fxs() const { return offset_x_.data() + b_; }
    const double* fys() const { return offset_y_.data() + b_; }
    const uint8_t* dyings() const { return dying_.data() + b_; }
    uint8_t* dyings() { return dying_.data() + b_; }
    double* dyingProgresses() { return dying_progress_.data() + b_; }
    int32_t* correctionCounts() { return correction_count_.data() + b_; }

    // A new point at the head, every field cleared; its index.
    size_t push(double x, double y) {
        moved();
        if (b_ + n_ == cap_) makeRoom(n_ + 1);
        size_t k = b_ + n_++;
        x_[k] = x;
        y_[k] = y;
        offset_x_[k] = offset_y_[k] = step_x_[k] = step_y_[k] = dying_progress_[k] = 0;
        dying_[k] = 0;
        number_[k] = 0;
        correction_count_[k] = 0;
        return n_ - 1;
    }
    // Point i leaves; the older points keep their indices' order.
    void erase(size_t i) {
        moved();
        for (size_t k = b_ + i; k > b_; --k) moveSlot(k - 1, k);
        b_++;
        n_--;
        if (n_ == 0) b_ = 0;
    }
    // The oldest k points leave.
    void eraseFront(size_t k) {
        moved();
        k = std::min(k, n_);
        b_ += k;
        n_ -= k;
        if (n_ == 0) b_ = 0;
    }
    // Every point leaves, and every correction; the room stays.
    void clear() {
        moved();
        b_ = n_ = 0;
        ev_ef_.clear();
        ev_em_.clear();
        ev_free_.clear();
        ev_live_ = 0;
        ev_new_[0] = ev_new_[1] = -1;
    }
    // The points in the other order (a body being laid, without corrections).
    void reverse() {
        moved();
        for (size_t i = b_, j = b_ + n_; i + 1 < j; ++i, --j) {
            size_t k = j - 1;
            std::swap(x_[i], x_[k]);
            std::swap(y_[i], y_[k]);
            std::swap(offset_x_[i], offset_x_[k]);
            std::swap(offset_y_[i], offset_y_[k]);
            std::swap(step_x_[i], step_x_[k]);
            std::swap(step_y_[i], step_y_[k]);
            std::swap(dying_[i], dying_[k]);
            std::swap(dying_progress_[i], dying_progress_[k]);
            std::swap(number_[i], number_[k]);
            std::swap(correction_count_[i], correction_count_[k]);
        }
    }
    // The points of o (without corrections) in place of these, in this
    // body's room when it is enough.
    void assignPoints(const Body& o) {
        clear();
        if (o.n_ > cap_) growTo(o.n_);
        size_t s = o.b_;
        std::copy_n(o.x_.data() + s, o.n_, x_.data());
        std::copy_n(o.y_.data() + s, o.n_, y_.data());
        std::copy_n(o.offset_x_.data() + s, o.n_, offset_x_.data());
        std::copy_n(o.offset_y_.data() + s, o.n_, offset_y_.data());
        std::copy_n(o.step_x_.data() + s, o.n_, step_x_.data());
        std::copy_n(o.step_y_.data() + s, o.n_, step_y_.data());
        std::copy_n(o.dying_.data() + s, o.n_, dying_.data());
        std::copy_n(o.dying_progress_.data() + s, o.n_, dying_progress_.data());
        std::copy_n(o.number_.data() + s, o.n_, number_.data());
        std::fill_n(correction_count_.data(), o.n_, 0);
        n_ = o.n_;
    }
    void reserve(size_t c) {
        if (c > cap_) growTo(c);
    }

    // ---- corrections ------------------------------------------------------
    // Record a move of point i by (-ox, -oy) as a new correction of this
    // kind, so the point is drawn where it was and glides to its new place.
    void addCorrection(size_t i, double ox, double oy, int32_t kind) {
        uint16_t e = moveFor(kind);
        addCorrection(i, ox, oy, e);
    }
    // The same for a laid move already numbered (moveFor): the tightening
    // pass gives one to every point of a body.
    void addCorrection(size_t i, double ox, double oy, uint16_t e) {
        size_t k = b_ + i;
        offset_x_[k] += ox;
        offset_y_[k] += oy;
        int32_t& n = correction_count_[k];
        if (n >= kMaxCorrections) {
            // Full: the move joins the newest correction and fades with it.
            size_t c = static_cast<size_t>(n - 1) * cap_ + k;
            cx_[c] += ox;
            cy_[c] += oy;
            return;
        }
        if (static_cast<size_t>(n) == ccap_) widen();
        size_t c = static_cast<size_t>(n) * cap_ + k;
        cx_[c] = ox;
        cy_[c] = oy;
        cmv_[c] = e;
        n++;
    }
    // The number of the laid move a correction of this kind made now
    // belongs to: one per kind between two ageing steps.
    uint16_t moveFor(int32_t kind) {
        int32_t* shared = kind == 1 ? &ev_new_[0] : kind == 2 ? &ev_new_[1] : nullptr;
        if (shared && *shared >= 0) return static_cast<uint16_t>(*shared);
        uint16_t e;
        if (!ev_free_.empty()) {
            e = ev_free_.back();
            ev_free_.pop_back();
        } else if (ev_ef_.size() < 65535) {
            e = static_cast<uint16_t>(ev_ef_.size());
            ev_ef_.push_back(0);
            ev_em_.push_back(0);
        } else {
            // Out of numbers (a move lives at most hfc steps, two kinds a
            // step: only kinds of their own, made without end, get here).
            return static_cast<uint16_t>(ev_ef_.size() - 1);
        }
        ev_ef_[e] = 0;
        ev_em_[e] = static_cast<int16_t>(kind);
        ev_live_++;
        if (shared) *shared = e;
        return e;
    }

    // The ageing step: every laid move runs its kind's steps (vfrb for
    // kind 1, vfrb2 for kind 2) and ends once it has run hfc; each point's
    // ended corrections leave its list (the last entry takes an ended one's
    // place), and its display offset becomes the sum of the others through
    // hf (hf[steps]), in the list's order from the last entry. Points from
    // `from` to the head (laid this frame) are not aged. `dxy` gets every
    // point's drawn position (x, y pairs by index).
    void age(int32_t vfrb, int32_t vfrb2, int32_t hfc, const double* hf, size_t from, double* dxy);

    // Laid moves with live entries (or none yet), and their steps and kinds.
    int32_t liveMoves() const { return ev_live_; }
    size_t moveSlots() const { return ev_ef_.size(); }
    int32_t moveSteps(uint16_t e) const { return ev_ef_[e]; }
    int32_t moveKind(uint16_t e) const { return ev_em_[e]; }
    size_t correctionRoom() const { return ccap_; }

    // What is wrong with the arrays or the corrections, or null: the points
    // within the arrays, each point's corrections within its room, each
    // naming a laid move.
    const char* check() const;

private:
    friend struct SnakePoint;

    // Everything of o, which is left empty, without room.
    void take(Body& o) {
        uint64_t v = std::max(version_, o.version_) + 1;
        version_ = v;
        o.version_ = v + 1;
        b_ = std::exchange(o.b_, 0);
        n_ = std::exchange(o.n_, 0);
        cap_ = std::exchange(o.cap_, 0);
        ccap_ = std::exchange(o.ccap_, kFirstRoom);
        ev_live_ = std::exchange(o.ev_live_, 0);
        ev_new_[0] = std::exchange(o.ev_new_[0], -1);
        ev_new_[1] = std::exchange(o.ev_new_[1], -1);
        x_ = std::move(o.x_), y_ = std::move(o.y_), offset_x_ = std::move(o.offset_x_), offset_y_ = std::move(o.offset_y_);
        step_x_ = std::move(o.step_x_), step_y_ = std::move(o.step_y_), dying_progress_ = std::move(o.dying_progress_);
        dying_ = std::move(o.dying_);
        number_ = std::move(o.number_), correction_count_ = std::move(o.correction_count_);
        cx_ = std::move(o.cx_), cy_ = std::move(o.cy_);
        cmv_ = std::move(o.cmv_);
        ev_ef_ = std::move(o.ev_ef_), ev_em_ = std::move(o.ev_em_);
        ev_free_ = std::move(o.ev_free_);
        ev_end_ = std::move(o.ev_end_);
        ev_h_ = std::move(o.ev_h_);
        for (auto* v : {&o.x_, &o.y_, &o.offset_x_, &o.offset_y_, &o.step_x_, &o.step_y_, &o.dying_progress_, &o.cx_, &o.cy_, &o.ev_h_}) v->clear();
        o.dying_.clear(), o.number_.clear(), o.correction_count_.clear(), o.cmv_.clear(), o.ev_ef_.clear(), o.ev_em_.clear();
        o.ev_free_.clear(), o.ev_end_.clear();
    }

    SnakePoint ref(size_t k) {
        return SnakePoint{x_[k], y_[k], offset_x_[k], offset_y_[k], step_x_[k], step_y_[k], dying_[k], dying_progress_[k], number_[k], correction_count_[k],
                          this, k};
    }
    void moveSlot(size_t from, size_t to) {
        x_[to] = x_[from];
        y_[to] = y_[from];
        offset_x_[to] = offset_x_[from];
        offset_y_[to] = offset_y_[from];
        step_x_[to] = step_x_[from];
        step_y_[to] = step_y_[from];
        dying_[to] = dying_[from];
        dying_progress_[to] = dying_progress_[from];
        number_[to] = number_[from];
        correction_count_[to] = correction_count_[from];
        size_t c = static_cast<size_t>(correction_count_[from]);
        for (size_t m = 0; m < c; ++m) {
            cx_[m * cap_ + to] = cx_[m * cap_ + from];
            cy_[m * cap_ + to] = cy_[m * cap_ + from];
            cmv_[m * cap_ + to] = cmv_[m * cap_ + from];
        }
    }
    // The points move to slot 0 (every array, every column of corrections).
    void compact() {
        if (b_ == 0) return;
        for (auto* v : {&x_, &y_, &offset_x_, &offset_y_, &step_x_, &step_y_, &dying_progress_}) std::memmove(v->data(), v->data() + b_, n_ * sizeof(double));
        std::memmove(dying_.data(), dying_.data() + b_, n_);
        std::memmove(number_.data(), number_.data() + b_, n_ * sizeof(int32_t));
        std::memmove(correction_count_.data(), correction_count_.data() + b_, n_ * sizeof(int32_t));
        size_t used = 0;  // columns any point uses
        for (size_t i = 0; i < n_; ++i) used = std::max(used, static_cast<size_t>(correction_count_[i]));
        for (size_t m = 0; m < used; ++m) {
            std::memmove(&cx_[m * cap_], &cx_[m * cap_ + b_], n_ * sizeof(double));
            std::memmove(&cy_[m * cap_], &cy_[m * cap_ + b_], n_ * sizeof(double));
            std::memmove(&cmv_[m * cap_], &cmv_[m * cap_ + b_], n_ * sizeof(uint16_t));
        }
        b_ = 0;
    }
    // Room for `need` points from slot b_ + n_ on: the points move to slot 0
    // when that leaves half the arrays free, else the arrays grow.
    void makeRoom(size_t need) {
        if (b_ > 0 && need <= cap_ / 2) {
            compact();
            return;
        }
        growTo(std::max<size_t>({need * 2, cap_ * 2, 16}));
    }
    void growTo(size_t c) {
        compact();
        // The columns of corrections, each from cap_ slots to c.
        std::vector<double> cx(c * ccap_), cy(c * ccap_);
        std::vector<uint16_t> mv(c * ccap_);
        for (size_t m = 0; m < ccap_ && cap_ > 0; ++m) {
            std::copy_n(&cx_[m * cap_], n_, &cx[m * c]);
            std::copy_n(&cy_[m * cap_], n_, &cy[m * c]);
            std::copy_n(&cmv_[m * cap_], n_, &mv[m * c]);
        }
        cx_.swap(cx);
        cy_.swap(cy);
        cmv_.swap(mv);
        x_.resize(c);
        y_.resize(c);
        offset_x_.resize(c);
        offset_y_.resize(c);
        step_x_.resize(c);
        step_y_.resize(c);
        dying_.resize(c);
        dying_progress_.resize(c);
        number_.resize(c);
        correction_count_.resize(c);
        cap_ = c;
    }
    // Twice the room for each point's corrections (up to kMaxCorrections):
    // new columns after the others.
    void widen() {
        size_t w = std::min<size_t>(ccap_ * 2, kMaxCorrections);
        cx_.resize(cap_ * w);
        cy_.resize(cap_ * w);
        cmv_.resize(cap_ * w);
        ccap_ = w;
    }
    // Ageing one run of points (slots k0 .. k1) that hold the same moves
    // in the same order, n of them.
    void ageRun(size_t k0, size_t k1, int32_t n, bool any_end, const uint8_t* end, const double* h, double* dxy);

    size_t b_ = 0, n_ = 0, cap_ = 0;
    uint64_t version_ = 1;
    std::vector<double> x_, y_, offset_x_, offset_y_, step_x_, step_y_, dying_progress_;
    std::vector<uint8_t> dying_;
    std::vector<int32_t> number_, correction_count_;
    // The points' corrections in ccap_ columns of cap_ slots: entry m of the
    // point in slot k is at m * cap_ + k; its offset (old position minus new)
    // and the laid move it belongs to. The room starts small (a point in a
    // steady game carries one or two at once) and doubles when a point needs
    // more.
    static constexpr size_t kFirstRoom = 2;
    size_t ccap_ = kFirstRoom;
    std::vector<double> cx_, cy_;
    std::vector<uint16_t> cmv_;
    // The laid moves: steps run (0 .. hfc) and kind, by number; free numbers.
    std::vector<int16_t> ev_ef_, ev_em_;
    std::vector<uint16_t> ev_free_;
    std::vector<uint8_t> ev_end_;  // scratch of the ageing step: 1 the move ends now, 2 unused
    std::vector<double> ev_h_;     // scratch of the ageing step: each live move's weight
    int32_t ev_live_ = 0;
    int32_t ev_new_[2] = {-1, -1};  // kinds 1 and 2: the move made since the last ageing step
};

inline double SnakePoint::correctionX(size_t k) const { return body->cx_[k * body->cap_ + slot]; }
inline double SnakePoint::correctionY(size_t k) const { return body->cy_[k * body->cap_ + slot]; }
inline int32_t SnakePoint::correctionSteps(size_t k) const { return body->ev_ef_[body->cmv_[k * body->cap_ + slot]]; }
inline int32_t SnakePoint::correctionKind(size_t k) const { return body->ev_em_[body->cmv_[k * body->cap_ + slot]]; }
