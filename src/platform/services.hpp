// The services the application shell wraps: a rate prompt (which also
// carries the tutorial), two interstitial ad networks and a share sheet.
// Each is a narrow interface with the calls and notices the shell relies
// on, so a phone build can plug its own components in. The desktop has
// none of these natively; its adapters (declared at the end, defined in
// desktop_*.cpp) draw prompts and notices in the game itself, report no
// ads, and share through the clipboard.
#pragma once

#include <functional>
#include <string>

class Platform;

// The store's rating prompt. Notices arrive on the game's thread.
struct RatePrompt {
    virtual ~RatePrompt() = default;
    virtual bool isSupported() = 0;
    virtual void create(const std::string& app_id, const std::string& title, const std::string& message) = 0;
    virtual void setAutoPrompt(bool on) = 0;
    virtual void appLaunched() = 0;  // one application launch, for its own counting
    virtual void showPrompt(const std::string& title, const std::string& message, const std::string& accept,
                            const std::string& decline) = 0;
    virtual void openRatingPage() = 0;
    // Whether there is a page to rate on at all (a store always has one).
    virtual bool hasRatingPage() { return true; }
    std::function<void()> on_rate_selected;  // the player picked a prompt's accept label
    std::function<void()> on_declined;       // the player picked a prompt's decline label
};

// What the first ad network reports about its ads.
enum class AdNotice { interstitial_failed, interstitial_cached, interstitial_shown, interstitial_dismissed, other };

// The first ad network: interstitials cached per location.
struct InterstitialAds {
    virtual ~InterstitialAds() = default;
    virtual void start(const std::string& app_id, const std::string& app_signature) = 0;
    virtual void cacheInterstitial(const std::string& location) = 0;
    virtual bool hasCachedInterstitial(const std::string& location) = 0;
    virtual void showInterstitial(const std::string& location) = 0;
    std::function<void(AdNotice, const std::string& location)> on_notice;
};

// The second ad network: one playable ad at a time.
struct PlayableAds {
    virtual ~PlayableAds() = default;
    virtual bool create(const std::string& app_id) = 0;  // false when it could not be made
    virtual void setLogging(bool on) = 0;
    virtual bool isAdAvailable() = 0;
    virtual void playAd() = 0;
    std::function<void(const std::string& line)> on_log;
    std::function<void(bool playable)> on_playable;
};

// The share sheet.
struct ShareSheet {
    virtual ~ShareSheet() = default;
    virtual bool isSupported() = 0;
    virtual void show(const std::string& text) = 0;  // `text` is the sheet's default text
};

// A modal prompt the game draws on the desktop: its title, message (lines
// broken by '\n') and the two labels.
struct PromptRequest {
    std::string title, message, accept, decline;
};

// ---- the desktop adapters ----------------------------------------------------

// Prompts are drawn in the game (the platform's `show_dialog` sink), so the
// frame loop never blocks; the accept label opens the rating link and raises
// the rate-selected notice.
class DesktopRatePrompt : public RatePrompt {
public:
    DesktopRatePrompt(Platform& p, std::string rating_link) : platform_(p), rating_link_(std::move(rating_link)) {}
    bool isSupported() override { return true; }
    void create(const std::string& app_id, const std::string& title, const std::string& message) override;
    void setAutoPrompt(bool on) override { auto_prompt_ = on; }
    void appLaunched() override;
    void showPrompt(const std::string& title, const std::string& message, const std::string& accept,
                    const std::string& decline) override;
    void openRatingPage() override;
    bool hasRatingPage() override { return !rating_link_.empty(); }

    const std::string& ratingLink() const { return rating_link_; }
    int launches() const { return launches_; }

private:
    Platform& platform_;
    std::string rating_link_;  // empty: no page to open
    bool auto_prompt_ = true;
    int launches_ = 0;
};

// No ad network exists on the desktop: nothing is ever cached, every call is logged.
class DesktopInterstitialAds : public InterstitialAds {
public:
    explicit DesktopInterstitialAds(Platform& p) : platform_(p) {}
    void start(const std::string& app_id, const std::string& app_signature) override;
    void cacheInterstitial(const std::string& location) override;
    bool hasCachedInterstitial(const std::string& location) override;
    void showInterstitial(const std::string& location) override;

private:
    Platform& platform_;
};

class DesktopPlayableAds : public PlayableAds {
public:
    explicit DesktopPlayableAds(Platform& p) : platform_(p) {}
    bool create(const std::string& app_id) override;
    void setLogging(bool on) override { logging_ = on; }
    bool isAdAvailable() override;
    void playAd() override;

private:
    Platform& platform_;
    bool logging_ = false;
};

// Sharing copies the text to the clipboard and says so in the game (the
// platform's `show_notice` sink).
class DesktopShareSheet : public ShareSheet {
public:
    explicit DesktopShareSheet(Platform& p) : platform_(p) {}
    bool isSupported() override { return true; }
    void show(const std::string& text) override;

private:
    Platform& platform_;
};
