/*
 * Holds the single settings record, fills in defaults on first use, and hands out a pointer
 * callers may write through.
 */
#include "runtime/video/video.h"

namespace {
VideoConfig g_config;
bool g_config_ready = false;
}  // namespace

void video_config_reset() {
  g_config = VideoConfig{};
  g_config.scale = 1;
  g_config.aspect = 4.0f / 3.0f;
  g_config.width = 1280;
  g_config.height = 960;
  g_config_ready = true;
}

VideoConfig* video_config() {
  if (!g_config_ready) video_config_reset();
  return &g_config;
}
