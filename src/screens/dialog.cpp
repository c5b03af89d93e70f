// The desktop's in-game prompts and notices. The rate prompt and the
// tutorial come from the shell's rate prompt as a modal dialog drawn above
// everything with the game's own bitmap text and text buttons, so the frame
// loop never stops for them: the game runs on underneath, and while the
// dialog is up every touch goes to its buttons or nowhere. The share sheet's
// notice is a short line near the bottom that fades out.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"

namespace {

constexpr double kPanelMinW = 440;   // game units
constexpr double kPad = 24;          // inside the panel's edge
constexpr double kTitleSize = 24;
constexpr double kMessageSize = 15;
constexpr double kLabelSize = 18;
constexpr double kBtnH = 44;
constexpr double kBtnGap = 24;
constexpr double kNoticeHoldMs = 1800;  // fully shown
constexpr double kNoticeFadeMs = 600;   // then fading out

void place(gfx::Node& n, double x, double y) {
    n.x = static_cast<float>(x);
    n.y = static_cast<float>(y);
}

// Stretch `img` so its region covers w x h units.
void stretch(gfx::Image& img, double w, double h) {
    if (img.tex.w > 0) img.scale_x = static_cast<float>(w / img.tex.w);
    if (img.tex.h > 0) img.scale_y = static_cast<float>(h / img.tex.h);
}

// The message's lines, split at its line breaks.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

// The visible width of a text button's pill, in game units.
double pillWidth(const Button& b) { return b.up1 ? b.up1->tex.w * b.up1->scale_x - 20 : 0; }

}  // namespace

void Main::buildDialogs() {
    if (dialogs_built || !render.root_layer) return;
    dialogs_built = true;

    dialog_white_t.w = dialog_white_t.h = 4;
    dialog_white_t.rgba.assign(4 * 4 * 4, 255);
    dialog_white_t.mipmaps = false;
    gfx::SubTexture white{&dialog_white_t, 0, 0, 4, 4};

    // The dialog: the shade over the whole screen, the panel, its texts, then
    // the buttons (added to the layer as they are made).
    dialog_shade_ii.tex = white;
    dialog_shade_ii.color = 0x000000;
    dialog_shade_ii.alpha = 0.55f;
    dialog_layer.addChild(&dialog_shade_ii);
    dialog_panel_t.mipmaps = false;
    dialog_layer.addChild(&dialog_panel_ii);
    dialog_layer.addChild(&dialog_text_batch);
    dialog_layer.visible = false;
    render.root_layer->addChild(&dialog_layer);

    // The notice: a dark backing and its line.
    notice_bg_ii.tex = white;
    notice_bg_ii.color = 0x000000;
    notice_bg_ii.alpha = 0.6f;
    notice_layer.addChild(&notice_bg_ii);
    notice_layer.addChild(&notice_batch);
    notice_layer.visible = false;
    render.root_layer->addChild(&notice_layer);

    // Prompts and notices asked for before the glyphs existed.
    openDialog();
}

void Main::showDialog(const PromptRequest& p, std::function<void(bool accepted)> answer, bool high) {
    if (dialog_queue.size() >= kMaxPendingDialogs) {
        plat->log("dialog: too many prompts waiting; \"" + p.title + "\" dropped");
        return;
    }
    dialog_queue.push_back({p, std::move(answer), high});
    if (!dialog_shown) openDialog();
}

void Main::showNotice(const std::string& text) {
    notice_text = text;
    notice_drawn = false;
    notice_mtm = plat->now();
}

void Main::openDialog() {
    if (dialog_shown || dialog_queue.empty() || !dialogs_built) return;
    const PromptRequest& p = dialog_queue.front().p;

    // The two buttons, each made once per label.
    auto button = [&](const std::string& label, bool accept) -> Button* {
        for (DialogBtn& d : dialog_btns)
            if (d.label == label && d.accept == accept) return d.b.get();
        if (dialog_btns.size() >= kMaxDialogBtns) {
            // A long run of distinct labels: reuse the oldest button of the kind.
            for (DialogBtn& d : dialog_btns)
                if (d.accept == accept) return d.b.get();
        }
        DialogBtn d;
        d.label = label;
        d.accept = accept;
        d.b = std::make_unique<Button>();
        if (accept) {
            makeTextBtn(*d.b, dialog_layer, label, 0xFFFFFF, kLabelSize, 0x76DCA1, 0x387155, kBtnH, 27, -0.5);
        } else {
            makeTextBtn(*d.b, dialog_layer, label, 0xFFFFFF, kLabelSize, 0x9AA4B4, 0x566072, kBtnH, 27, -0.5);
        }
        d.b->clicked = [this, accept] { answerDialog(accept); };
        d.b->holder->visible = false;
        disableBtn(*d.b);
        dialog_btns.push_back(std::move(d));
        return dialog_btns.back().b.get();
    };
    // No accept label: the decline label stands alone.
    dialog_accept_btn = p.accept.empty() ? nullptr : button(p.accept, true);
    dialog_decline_btn = button(p.decline, false);

    // Measure: the title, the message's lines wrapped to the panel, the buttons.
    double wa = dialog_accept_btn ? pillWidth(*dialog_accept_btn) : 0, wd = pillWidth(*dialog_decline_btn);
    double row = dialog_accept_btn ? wd + kBtnGap + wa : wd;
    double w = std::max(kPanelMinW, row + 2 * kPad);
    double text_w = w - 2 * kPad;
    dialog_text_batch.reset();
    double y = 0;
    TextSize ts = render.drawText(p.title, dialog_text_batch, 0, 0, kTitleSize, 0xFFFFFF, 1, 1);
    y += ts.h + 12;
    for (const std::string& line : lines(p.message)) {
        ts = render.drawText(line, dialog_text_batch, -text_w / 2, y, kMessageSize, 0xDDE3FF, 1, 0, text_w, true);
        y += ts.h;
    }
    double h = kPad + y + 22 + kBtnH + kPad;
    dialog_h = h;
    double top = -h / 2;
    dialog_text_batch.y = static_cast<float>(top + kPad);

    // The panel, drawn at twice its size for a crisp edge.
    int pw = static_cast<int>(std::ceil(2 * w)), ph = static_cast<int>(std::ceil(2 * h));
    canvas::Picture pic(pw, ph);
    canvas::Path panel;
    panel.roundedRect(3, 3, pw - 6, ph - 6, 36);
    pic.fill(panel, canvas::Paint::linearGradient(0, 0, 0, ph, {{0, 0x2E3A4E, 1}, {1, 0x1A2130, 1}}));
    canvas::StrokeStyle edge;
    edge.width = 4;
    pic.stroke(panel, canvas::Paint::color(0x76DCA1, 0.7), edge);
    dialog_panel_t.w = pw;
    dialog_panel_t.h = ph;
    pic.toRGBA(dialog_panel_t.rgba);
    dialog_panel_t.version++;
    dialog_panel_ii.tex = gfx::SubTexture{&dialog_panel_t, 0, 0, static_cast<float>(pw), static_cast<float>(ph)};
    dialog_panel_ii.alignPivotCenter();
    dialog_panel_ii.setScale(0.5f);
    place(dialog_panel_ii, 0, 0);

    // The buttons side by side along the bottom, the accept label on the right.
    for (DialogBtn& d : dialog_btns) {
        d.b->holder->visible = false;
        disableBtn(*d.b);
    }
    double by = top + h - kPad - kBtnH / 2;
    place(*dialog_decline_btn->holder, -row / 2 + wd / 2, by);
    if (dialog_accept_btn) place(*dialog_accept_btn->holder, row / 2 - wa / 2, by);
    for (Button* b : {dialog_decline_btn, dialog_accept_btn}) {
        if (!b) continue;
        b->holder->visible = true;
        b->down = false;
        b->uv = b->wuv = 1;
        for (gfx::Image* img : b->colorable) img->color = 0xFFFFFF;
        enableBtn(*b);
    }

    // Presses the game's buttons were making end here, without a click.
    for (TouchRegion& r : touch_regions) {
        if (!r.has_touch) continue;
        r.has_touch = false;
        r.inside = false;
        btnTouchUp(*r.tgo, r);
    }

    dialog_shown = true;
    dialog_a = 0;
    dialog_layer.alpha = 0;
    dialog_layer.visible = true;
    plat->suspendTextFields(true);
}

void Main::answerDialog(bool accepted) {
    if (!dialog_shown || dialog_queue.empty()) return;
    PendingDialog d = std::move(dialog_queue.front());
    dialog_queue.pop_front();
    dialog_shown = false;
    for (Button* b : {dialog_accept_btn, dialog_decline_btn}) {
        if (!b) continue;
        disableBtn(*b);
        b->holder->visible = false;
    }
    dialog_layer.visible = false;
    plat->suspendTextFields(false);
    if (d.answer) d.answer(accepted);
    openDialog();  // the next prompt waiting, if any
}

void Main::routeInputThroughDialogs() {
    PlatformEvents& ev = plat->events;
    auto begin = ev.touch_begin, move = ev.touch_move, end = ev.touch_end;
    auto key = ev.key;
    ev.touch_begin = [this, begin](int64_t id, double x, double y) {
        if (!dialogTouchBegin(id, x, y) && begin) begin(id, x, y);
    };
    ev.touch_move = [this, move](int64_t id, double x, double y) {
        if (!dialogTouchMove(id, x, y) && move) move(id, x, y);
    };
    ev.touch_end = [this, end](int64_t id, double x, double y) {
        if (!dialogTouchEnd(id, x, y) && end) end(id, x, y);
    };
    ev.key = [this, key](int k, bool down) {
        if (dialog_shown && down && k == key_escape) {
            answerDialog(false);
            return;
        }
        if (key) key(k, down);
    };
}

bool Main::dialogTouchBegin(int64_t id, double sx, double sy) {
    if (!dialog_shown) return false;
    if (clock.started_frames < 8) return true;  // the first frames ignore every touch
    if (std::find(dialog_touches.begin(), dialog_touches.end(), id) != dialog_touches.end()) return true;
    if (dialog_touches.size() >= 8) dialog_touches.erase(dialog_touches.begin());
    dialog_touches.push_back(id);
    double x, y;
    touchToGame(sx, sy, x, y);
    for (Button* b : {dialog_accept_btn, dialog_decline_btn}) {
        if (!b || b->disabled) continue;
        double x1, y1, x2, y2;
        if (!btnBounds(*b, x1, y1, x2, y2)) continue;
        setTouchRegion(*b, x1, y1, x2, y2);
        if (x < x1 || x > x2 || y < y1 || y > y2) continue;
        for (TouchRegion& r : touch_regions) {
            if (r.tgo != b) continue;
            r.has_touch = true;
            r.touch_id = id;
            r.inside = true;
            btnTouchDown(*b, r);
            break;
        }
        return true;
    }
    return true;  // outside its buttons: nothing happens
}

bool Main::dialogTouchMove(int64_t id, double sx, double sy) {
    if (std::find(dialog_touches.begin(), dialog_touches.end(), id) == dialog_touches.end()) return false;
    double x, y;
    touchToGame(sx, sy, x, y);
    btnsTouchMove(id, x, y);
    return true;
}

bool Main::dialogTouchEnd(int64_t id, double sx, double sy) {
    auto it = std::find(dialog_touches.begin(), dialog_touches.end(), id);
    if (it == dialog_touches.end()) return false;
    dialog_touches.erase(it);
    double x, y;
    touchToGame(sx, sy, x, y);
    btnsTouchEnd(id, x, y);
    return true;
}

void Main::dialogFrame() {
    if (!dialogs_built) return;
    if (!dialog_shown) openDialog();

    // The dialog stays centred on the screen, whatever its size, and
    // shrinks to fit a narrow one; one that must keep the centre clear sits
    // 8 units below the top edge instead.
    double pw = dialog_panel_t.w * 0.5;
    double k = pw > 0 ? std::min(1.0, (mww - 16) / pw) : 1.0;
    bool high = dialog_shown && !dialog_queue.empty() && dialog_queue.front().high;
    double ly = high ? std::min<double>(mhh2, 8 + k * dialog_h / 2) : mhh2;
    place(dialog_layer, mww2, ly);
    dialog_layer.setScale(static_cast<float>(k));

    if (dialog_shown) {
        // The shade is in the shrunken layer: it grows back to cover the
        // whole screen, with a margin, whatever the shape.
        place(dialog_shade_ii, (-mww2 - 20) / k, (-ly - 20) / k);
        stretch(dialog_shade_ii, (mww + 40) / k, (mhh + 40) / k);
        if (dialog_a < 1) dialog_a = std::min(1.0, dialog_a + clock.frame_ticks / 12);
        dialog_layer.alpha = static_cast<float>(dialog_a);
    }

    if (notice_mtm == -1) return;
    if (!notice_drawn) {
        notice_batch.reset();
        TextSize ts = render.drawText(notice_text, notice_batch, 0, 0, 16, 0xFFFFFF, 1, 1);
        place(notice_batch, 0, -ts.h / 2);
        place(notice_bg_ii, -ts.w / 2 - 18, -ts.h / 2 - 8);
        stretch(notice_bg_ii, ts.w + 36, ts.h + 16);
        notice_drawn = true;
    }
    double age = clock.frame_time - notice_mtm;
    if (age < 0) age = 0;
    double a = age <= kNoticeHoldMs ? 1 : 1 - (age - kNoticeHoldMs) / kNoticeFadeMs;
    if (a <= 0) {
        notice_layer.visible = false;
        notice_mtm = -1;
        return;
    }
    notice_layer.alpha = static_cast<float>(a);
    notice_layer.visible = true;
    placeNotice();
}

void Main::placeNotice() {
    // The first of these places that keeps clear of every button on screen
    // and of the nickname field: between the field and the row of play
    // buttons, 64 units above the bottom edge, over the title, 48 below the top.
    double w = notice_bg_ii.tex.w * notice_bg_ii.scale_x, h = notice_bg_ii.tex.h * notice_bg_ii.scale_y;
    const double spots[] = {mhh2 + 52, mhh - 64, mhh2 - 100, 48};
    double nx1 = mww2 - w / 2 - 4, nx2 = mww2 + w / 2 + 4;
    for (double cy : spots) {
        double ny1 = cy - h / 2 - 4, ny2 = cy + h / 2 + 4;
        bool clear = true;
        for (Button* b : btns) {
            double x1, y1, x2, y2;
            if (!btnShown(*b) || !btnBounds(*b, x1, y1, x2, y2)) continue;
            if (x1 < nx2 && nx1 < x2 && y1 < ny2 && ny1 < y2) clear = false;
        }
        // The nickname field: 230 x 50 units, 20 above the centre.
        if (nick_input_mc.visible && nick_input_mc.alpha > 0 && mww2 - 115 < nx2 && nx1 < mww2 + 115 &&
            mhh2 - 45 < ny2 && ny1 < mhh2 + 5)
            clear = false;
        if (clear || cy == spots[3]) {
            place(notice_layer, mww2, cy);
            return;
        }
    }
}
