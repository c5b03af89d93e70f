// The desktop's ad networks: there are none. Both adapters answer that
// nothing is cached or available and log every call, so the game's ad rule
// runs as it would on a phone and no ad is ever shown.
#include "platform/platform.hpp"

void DesktopInterstitialAds::start(const std::string& app_id, const std::string& app_signature) {
    platform_.log("ads: no interstitial network on the desktop (app id \"" + app_id + "\", signature " +
              (app_signature.empty() ? "none" : "set") + ")");
}

void DesktopInterstitialAds::cacheInterstitial(const std::string& location) {
    platform_.log("ads: nothing to cache for \"" + location + "\"");
    if (on_notice) on_notice(AdNotice::interstitial_failed, location);
}

bool DesktopInterstitialAds::hasCachedInterstitial(const std::string& location) {
    platform_.log("ads: no interstitial cached for \"" + location + "\"");
    return false;
}

void DesktopInterstitialAds::showInterstitial(const std::string& location) {
    platform_.log("ads: no interstitial to show for \"" + location + "\"");
}

bool DesktopPlayableAds::create(const std::string& app_id) {
    platform_.log("ads: no playable-ad network on the desktop (app id \"" + app_id + "\")");
    return true;
}

bool DesktopPlayableAds::isAdAvailable() {
    if (logging_ && on_log) on_log("no playable ad on the desktop");
    platform_.log("ads: no playable ad available");
    return false;
}

void DesktopPlayableAds::playAd() { platform_.log("ads: no playable ad to play"); }
