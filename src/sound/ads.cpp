// ADS music on channel 1 and its height controller.
#include "src/sound/ads.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/log/log.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"

// Streams one disc track at a time on channel 1. Ads_Init looks up the tracks, Ads_Play sets a
// stream up and leaves a start request in s_ads, and Ads_Exec, called repeatedly, starts it and
// sends the pending volume. The height controller turns the camera's distance from a centre height
// into a rate, which reaches the stream through the same pending flag.
AdsSt s_ads;
sceCdlFILE s_cdfileAds[ADS_TRACKS];
AdsVcMngSt ADSVC_MNG;
const AdsVcFunc FuncTab[2] = {nullptr, DF_ADSVC_Type1};

namespace {

constexpr int kChannel = 1;
constexpr int kRateFull = 4095;

int bgm_volume() { return g_sound_manage_data.bgm_volume; }

}  // namespace

int Ads_Init() {
  s_ads = AdsSt{};
  std::memset(s_cdfileAds, 0, sizeof s_cdfileAds);
  s_ads.enabled = 1;
  for (int i = 0; i < ADS_TRACKS; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s\\ADS%04d.ADX;1", "\\ADS", i);
    // Only a drive error is worth another try; a file that is not there is a missing track.
    while (sceCdSearchFile(&s_cdfileAds[i], name) != 1) {
      if (sceCdGetError() == 0) {
        std::memset(&s_cdfileAds[i], 0, sizeof s_cdfileAds[i]);
        break;
      }
    }
    FlushCache(0);
  }
  return 1;
}

void Ads_Enable(int on) { s_ads.enabled = static_cast<uint8_t>(on); }

int Ads_InitStage() { return 1; }

void Ads_Reset() {
  tqsdadsStop(kChannel);
  s_ads.start_request = 0;
  s_ads.volume_pending = 0;
  // Ads_Init leaves the rate at 0, which would mute the track once Ads_Exec sends its volume.
  s_ads.rate = kRateFull;
}

int Ads_Play(int n, int loop) {
  if (!s_ads.enabled) return 0;
  // A square-root curve for the setup volume: BGM volume 127 gives 20480 and 32 gives 10280.
  // Ads_Exec replaces it when the track starts.
  const int16_t v = static_cast<int16_t>(std::sqrt(static_cast<float>(bgm_volume()) / 127.0f) * 20480.0f);
  if (n < 0 || n >= ADS_TRACKS || s_cdfileAds[n].lsn == 0) {
    plat_log("sound: no track %d", n);
    return 0;
  }
  tqsdadsVolume(kChannel, v, v);
  tqsdadsSetupWithLsn(kChannel, static_cast<int>(s_cdfileAds[n].lsn), 0x10000);
  if (s_ads.start_request == 0) s_ads.start_request = loop ? 1 : 2;
  return 1;
}

void Ads_Exec() {
  if (!s_ads.enabled || tqsdadsSync() == 0) return;
  if (s_ads.start_request == 1 || s_ads.start_request == 2) {
    tqsdadsPlay(kChannel, s_ads.start_request == 1 ? 1 : 0);
    s_ads.start_request = 0;
    s_ads.volume_pending = 1;
  }
  if (s_ads.volume_pending) {
    const float full = static_cast<float>(bgm_volume()) / 127.0f * 32767.0f;
    // Linear in both factors: BGM volume 127 with rate 819 gives 0.2 of 32767, so 6553.
    const int16_t v = static_cast<int16_t>(static_cast<float>(s_ads.rate) / 4095.0f * full);
    tqsdadsVolume(kChannel, v, v);
    s_ads.volume_pending = 0;
  }
}

void Ads_Stop() {
  // Without this a request still waiting would start the track again at the next Ads_Exec.
  s_ads.start_request = 0;
  tqsdadsStop(kChannel);
  tqsdadsClose(kChannel);
}

int Ads_SetVolumeRate(int rate) {
  const int r = rate < 0 ? 0 : rate > kRateFull ? kRateFull : rate;
  s_ads.rate = static_cast<int16_t>(r);
  s_ads.volume_pending = 1;
  return r;
}

void Ads_ResetModule() {
  s_ads = AdsSt{};
  std::memset(s_cdfileAds, 0, sizeof s_cdfileAds);
  ADSVC_MNG = AdsVcMngSt{};
}

void DF_ADSVC_Init() {
  ADSVC_MNG = AdsVcMngSt{};
  // Matches the full rate of Ads_Reset, so a camera that begins inside the inner distance sends
  // nothing.
  ADSVC_MNG.last_rate = kRateFull;
}

void DF_ADSVC_SetParam(float centre, float inner, float outer) {
  ADSVC_MNG.type = 1;
  ADSVC_MNG.centre = centre;
  ADSVC_MNG.inner = inner;
  ADSVC_MNG.outer = outer;
  ADSVC_MNG.span = outer - inner;
}

void DF_ADSVC_Proc() {
  const int t = ADSVC_MNG.type;
  if (t >= 0 && t < static_cast<int>(sizeof FuncTab / sizeof FuncTab[0]) && FuncTab[t]) FuncTab[t]();
}

void DF_ADSVC_Type1() {
  const SndDeps& d = snd_deps();
  if (d.view_num() != 1) return;
  float pos[3] = {0, 0, 0}, yaw = 0;
  if (d.camera(d.view_cam_id(0), pos, &yaw) != 0) return;
  const AdsVcMngSt& m = ADSVC_MNG;
  const float dy = std::fabs(pos[1] - m.centre);
  // At the outer distance and beyond the rate stays 0.
  int rate = 0;
  if (dy < m.inner) {
    rate = kRateFull;
  } else if (dy < m.outer) {
    // Reached only with inner <= dy < outer, so span is above zero. With inner 100, outer 300 and
    // dy 150, part is 0.25 and the rate 3071.
    float part = (dy - m.inner) / m.span;
    if (part > 1.0f) part = 1.0f;
    rate = static_cast<int>((1.0f - part) * 4095.0f);
  }
  if (rate != ADSVC_MNG.last_rate) {
    ADSVC_MNG.last_rate = rate;
    Ads_SetVolumeRate(rate);
  }
}
