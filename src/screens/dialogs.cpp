// The desktop's in-game prompts and notices. The rate prompt and the
// tutorial come from the shell's rate prompt as a modal dialog drawn above
// everything with the game's own bitmap text and text buttons, so the frame
// loop never stops for them: the game runs on underneath, and while the
// dialog is up every touch goes to its buttons or nowhere. The share sheet's
// notice is a short line near the bottom that fades out.
#include <algorithm>
#include <cmath>

#include "screens/dialogs.hpp"

#include "core/clock.hpp"
#include "platform/canvas.hpp"
#include "render/render.hpp"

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
double pillWidth(const Button& b) { return b.pill ? b.pill->tex.w * b.pill->scale_x - 20 : 0; }

}  // namespace

Dialogs::Dialogs(const Clock& clock, Platform& platform, Input& input, Render& render)
    : clock_(clock), platform_(platform), input_(input), render_(render) {}

void Dialogs::build(gfx::Layer& root) {
    if (built) return;
    built = true;

    white_texture.w = white_texture.h = 4;
    white_texture.rgba.assign(4 * 4 * 4, 255);
    white_texture.mipmaps = false;
    gfx::SubTexture white{&white_texture, 0, 0, 4, 4};

    // The dialog: the shade over the whole screen, the panel, its texts, then
    // the buttons (added to the layer as they are made).
    shade_image.tex = white;
    shade_image.color = 0x000000;
    shade_image.alpha = 0.55f;
    layer.addChild(&shade_image);
    panel_texture.mipmaps = false;
    layer.addChild(&panel_image);
    layer.addChild(&text_batch);
    layer.visible = false;
    root.addChild(&layer);

    // The notice: a dark backing and its line.
    notice_backing.tex = white;
    notice_backing.color = 0x000000;
    notice_backing.alpha = 0.6f;
    notice_layer.addChild(&notice_backing);
    notice_layer.addChild(&notice_batch);
    notice_layer.visible = false;
    root.addChild(&notice_layer);

    // Prompts and notices asked for before the glyphs existed.
    open();
}

void Dialogs::show(const PromptRequest& p, std::function<void(bool accepted)> answer, bool high) {
    if (queue.size() >= kMaxPendingDialogs) {
        platform_.log("dialog: too many prompts waiting; \"" + p.title + "\" dropped");
        return;
    }
    queue.push_back({p, std::move(answer), high});
    if (!shown) open();
}

void Dialogs::showNotice(const std::string& text) {
    notice_text = text;
    notice_drawn = false;
    notice_time = platform_.now();
}

void Dialogs::open() {
    if (shown || queue.empty() || !built) return;
    const PromptRequest& p = queue.front().prompt;

    // The two buttons, each made once per label.
    auto button = [&](const std::string& label, bool accept) -> Button* {
        for (DialogButton& d : buttons)
            if (d.label == label && d.accept == accept) return d.button.get();
        if (buttons.size() >= kMaxDialogButtons) {
            // A long run of distinct labels: reuse the oldest button of the kind.
            for (DialogButton& d : buttons)
                if (d.accept == accept) return d.button.get();
        }
        DialogButton d;
        d.label = label;
        d.accept = accept;
        d.button = std::make_unique<Button>();
        if (accept) {
            input_.makeTextButton(*d.button, layer, label, 0xFFFFFF, kLabelSize, 0x76DCA1, 0x387155, kBtnH, 27, -0.5);
        } else {
            input_.makeTextButton(*d.button, layer, label, 0xFFFFFF, kLabelSize, 0x9AA4B4, 0x566072, kBtnH, 27, -0.5);
        }
        d.button->clicked = [this, accept] { answer(accept); };
        d.button->holder->visible = false;
        input_.disable(*d.button);
        buttons.push_back(std::move(d));
        return buttons.back().button.get();
    };
    // No accept label: the decline label stands alone.
    accept_button = p.accept.empty() ? nullptr : button(p.accept, true);
    decline_button = button(p.decline, false);

    // Measure: the title, the message's lines wrapped to the panel, the buttons.
    double wa = accept_button ? pillWidth(*accept_button) : 0, wd = pillWidth(*decline_button);
    double row = accept_button ? wd + kBtnGap + wa : wd;
    double w = std::max(kPanelMinW, row + 2 * kPad);
    double text_w = w - 2 * kPad;
    text_batch.reset();
    double y = 0;
    TextSize ts = render_.drawText(p.title, text_batch, 0, 0, kTitleSize, 0xFFFFFF, 1, 1);
    y += ts.h + 12;
    for (const std::string& line : lines(p.message)) {
        ts = render_.drawText(line, text_batch, -text_w / 2, y, kMessageSize, 0xDDE3FF, 1, 0, text_w, true);
        y += ts.h;
    }
    double h = kPad + y + 22 + kBtnH + kPad;
    panel_height = h;
    double top = -h / 2;
    text_batch.y = static_cast<float>(top + kPad);

    // The panel, drawn at twice its size for a crisp edge.
    int pw = static_cast<int>(std::ceil(2 * w)), ph = static_cast<int>(std::ceil(2 * h));
    canvas::Picture pic(pw, ph);
    canvas::Path panel;
    panel.roundedRect(3, 3, pw - 6, ph - 6, 36);
    pic.fill(panel, canvas::Paint::linearGradient(0, 0, 0, ph, {{0, 0x2E3A4E, 1}, {1, 0x1A2130, 1}}));
    canvas::StrokeStyle edge;
    edge.width = 4;
    pic.stroke(panel, canvas::Paint::color(0x76DCA1, 0.7), edge);
    panel_texture.w = pw;
    panel_texture.h = ph;
    pic.toRGBA(panel_texture.rgba);
    panel_texture.version++;
    panel_image.tex = gfx::SubTexture{&panel_texture, 0, 0, static_cast<float>(pw), static_cast<float>(ph)};
    panel_image.alignPivotCenter();
    panel_image.setScale(0.5f);
    place(panel_image, 0, 0);

    // The buttons side by side along the bottom, the accept label on the right.
    for (DialogButton& d : buttons) {
        d.button->holder->visible = false;
        input_.disable(*d.button);
    }
    double by = top + h - kPad - kBtnH / 2;
    place(*decline_button->holder, -row / 2 + wd / 2, by);
    if (accept_button) place(*accept_button->holder, row / 2 - wa / 2, by);
    for (Button* b : {decline_button, accept_button}) {
        if (!b) continue;
        b->holder->visible = true;
        b->down = false;
        b->brightness = b->target_brightness = 1;
        for (gfx::Image* img : b->colorable) img->color = 0xFFFFFF;
        input_.enable(*b);
    }

    // Presses the game's buttons were making end here, without a click.
    for (TouchRegion& r : input_.touch_regions) {
        if (!r.has_touch) continue;
        r.has_touch = false;
        r.inside = false;
        input_.pressUp(*r.button, r);
    }

    shown = true;
    opacity = 0;
    layer.alpha = 0;
    layer.visible = true;
    platform_.suspendTextFields(true);
}

void Dialogs::answer(bool accepted) {
    if (!shown || queue.empty()) return;
    PendingDialog d = std::move(queue.front());
    queue.pop_front();
    shown = false;
    for (Button* b : {accept_button, decline_button}) {
        if (!b) continue;
        input_.disable(*b);
        b->holder->visible = false;
    }
    layer.visible = false;
    platform_.suspendTextFields(false);
    if (d.answer) d.answer(accepted);
    open();  // the next prompt waiting, if any
}

bool Dialogs::key(int key, bool down) {
    if (!(shown && down && key == key_escape)) return false;
    answer(false);
    return true;
}

bool Dialogs::touchBegin(int64_t id, double sx, double sy, const Input::Situation& at) {
    if (!shown) return false;
    if (clock_.started_frames < 8) return true;  // the first frames ignore every touch
    if (std::find(touches.begin(), touches.end(), id) != touches.end()) return true;
    if (touches.size() >= 8) touches.erase(touches.begin());
    touches.push_back(id);
    double x, y;
    input_.toGameUnits(sx, sy, x, y, at);
    for (Button* b : {accept_button, decline_button}) {
        if (!b || b->disabled) continue;
        double x1, y1, x2, y2;
        if (!input_.buttonBounds(*b, x1, y1, x2, y2)) continue;
        input_.setTouchRegion(*b, x1, y1, x2, y2);
        if (x < x1 || x > x2 || y < y1 || y > y2) continue;
        for (TouchRegion& r : input_.touch_regions) {
            if (r.button != b) continue;
            r.has_touch = true;
            r.touch_id = id;
            r.inside = true;
            input_.pressDown(*b, r);
            break;
        }
        return true;
    }
    return true;  // outside its buttons: nothing happens
}

bool Dialogs::touchMove(int64_t id, double sx, double sy, const Input::Situation& at) {
    if (std::find(touches.begin(), touches.end(), id) == touches.end()) return false;
    double x, y;
    input_.toGameUnits(sx, sy, x, y, at);
    input_.buttonsTouchMove(id, x, y);
    return true;
}

bool Dialogs::touchEnd(int64_t id, double sx, double sy, const Input::Situation& at) {
    auto it = std::find(touches.begin(), touches.end(), id);
    if (it == touches.end()) return false;
    touches.erase(it);
    double x, y;
    input_.toGameUnits(sx, sy, x, y, at);
    input_.buttonsTouchEnd(id, x, y);
    return true;
}

void Dialogs::frame(const Screen& screen) {
    if (!built) return;
    if (!shown) open();

    // The dialog stays centred on the screen, whatever its size, and
    // shrinks to fit a narrow one; one that must keep the centre clear sits
    // 8 units below the top edge instead.
    double pw = panel_texture.w * 0.5;
    double k = pw > 0 ? std::min(1.0, (screen.width - 16) / pw) : 1.0;
    bool high = shown && !queue.empty() && queue.front().high;
    double ly = high ? std::min<double>(screen.centre_y, 8 + k * panel_height / 2) : screen.centre_y;
    place(layer, screen.centre_x, ly);
    layer.setScale(static_cast<float>(k));

    if (shown) {
        // The shade is in the shrunken layer: it grows back to cover the
        // whole screen, with a margin, whatever the shape.
        place(shade_image, (-screen.centre_x - 20) / k, (-ly - 20) / k);
        stretch(shade_image, (screen.width + 40) / k, (screen.height + 40) / k);
        if (opacity < 1) opacity = std::min(1.0, opacity + clock_.frame_ticks / 12);
        layer.alpha = static_cast<float>(opacity);
    }

    if (notice_time == -1) return;
    if (!notice_drawn) {
        notice_batch.reset();
        TextSize ts = render_.drawText(notice_text, notice_batch, 0, 0, 16, 0xFFFFFF, 1, 1);
        place(notice_batch, 0, -ts.h / 2);
        place(notice_backing, -ts.w / 2 - 18, -ts.h / 2 - 8);
        stretch(notice_backing, ts.w + 36, ts.h + 16);
        notice_drawn = true;
    }
    double age = clock_.frame_time - notice_time;
    if (age < 0) age = 0;
    double a = age <= kNoticeHoldMs ? 1 : 1 - (age - kNoticeHoldMs) / kNoticeFadeMs;
    if (a <= 0) {
        notice_layer.visible = false;
        notice_time = -1;
        return;
    }
    notice_layer.alpha = static_cast<float>(a);
    notice_layer.visible = true;
    placeNotice(screen);
}

void Dialogs::placeNotice(const Screen& screen) {
    // The first of these places that keeps clear of every button on screen
    // and of the nickname field: between the field and the row of play
    // buttons, 64 units above the bottom edge, over the title, 48 below the top.
    double w = notice_backing.tex.w * notice_backing.scale_x, h = notice_backing.tex.h * notice_backing.scale_y;
    const double spots[] = {screen.centre_y + 52, screen.height - 64, screen.centre_y - 100, 48};
    double nx1 = screen.centre_x - w / 2 - 4, nx2 = screen.centre_x + w / 2 + 4;
    for (double cy : spots) {
        double ny1 = cy - h / 2 - 4, ny2 = cy + h / 2 + 4;
        bool clear = true;
        for (Button* b : input_.buttons) {
            double x1, y1, x2, y2;
            if (!input_.buttonShown(*b) || !input_.buttonBounds(*b, x1, y1, x2, y2)) continue;
            if (x1 < nx2 && nx1 < x2 && y1 < ny2 && ny1 < y2) clear = false;
        }
        // The nickname field: 230 x 50 units, 20 above the centre.
        if (screen.nickname_field_shown && screen.centre_x - 115 < nx2 && nx1 < screen.centre_x + 115 &&
            screen.centre_y - 45 < ny2 && ny1 < screen.centre_y + 5)
            clear = false;
        if (clear || cy == spots[3]) {
            place(notice_layer, screen.centre_x, cy);
            return;
        }
    }
}
