/*
 * Carries the sound mixer's output to an SDL3 playback device and, when environment variables name
 * a path, to WAV dumps. The mixer calls audiodev_tap, which applies the volume and fills a ring;
 * SDL's callback, pull, empties the ring and pads with silence. The two sides meet under the audio
 * stream's lock. The enable setting has to be in place before audiodev_open, which prepares the
 * outputs and then installs the tap; audiodev_close takes the tap away before it destroys the
 * stream and closes the files.
 */
#include "runtime/audio/audiodev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/iop/sndhost.h"
#include "runtime/boot/setting.h"
#include "runtime/log/log.h"
#include "runtime/sdl3/sdl3.h"

namespace {
// Has to divide 2^32, because the free-running positions are reduced modulo this size and must
// stay continuous when they overflow. It must also exceed OVERRUN_FILL + TAP_MAX (3460), so a
// block never overwrites unread frames before the overrun check.
constexpr uint32_t RING_FRAMES = 8192;
constexpr uint32_t TAP_MAX = 256;
constexpr uint32_t PULL_CHUNK = 1024;
// Multiples of 801 frames, about one vblank of audio (48000 * 1001 / 60000 = 800.8).
constexpr uint32_t OVERRUN_FILL = 3204;  // 4 vblanks
// Larger than START_FILL, so a ring trimmed while playback is waiting can still start.
constexpr uint32_t OVERRUN_KEEP = 1602;  // 2 vblanks
constexpr uint32_t START_FILL = 1201;    // 1.5 vblanks
constexpr int OVERRUN_LOG_MAX = 8;

struct Wav {
  FILE* file;
  uint32_t frames;
};

int g_enable = 1;
int g_volume = 100;
bool g_open = false;
bool g_closed = false;
// Points at the caller's counter, which has to stay alive while audio runs; null reads as vblank
// 0.
const volatile uint32_t* g_vb = nullptr;
SDL_AudioStream* g_stream = nullptr;
bool g_tap_on = false;
Wav g_dump = {nullptr, 0};   // mixer output after volume (producer side)
Wav g_ddump = {nullptr, 0};  // what the device was handed (consumer side)

// Guarded by the audio stream's lock.
int16_t g_ring[RING_FRAMES * 2];
// Total frames written and read, not ring slots. Unsigned subtraction gives the fill even across
// overflow: g_wr 5 and g_rd 4294967290 give 11.
uint32_t g_wr = 0, g_rd = 0;
bool g_playing = false;
uint64_t g_played = 0, g_silence = 0, g_dropped = 0;
uint32_t g_underruns = 0, g_under_vb = 0, g_overruns = 0;

// Producer side only.
uint64_t g_queued = 0;
// Stays -1 until a sample is non-zero after the volume is applied.
int g_first_vb = -1;
int g_ovlog = 0;

// Consumer side only.
int16_t g_pull_buf[PULL_CHUNK * 2];

// SDL's audio thread reads the counter while the main thread advances it.
uint32_t current_vblank() { return g_vb ? __atomic_load_n(g_vb, __ATOMIC_RELAXED) : 0; }

void put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The first size field leaves out its own 8 leading bytes, hence 36 + data: 800 frames give 3236
// there and 3200 in the data field.
void wav_header(unsigned char h[44], uint32_t frames) {
  std::memcpy(h, "RIFF", 4);
  put_le32(h + 4, 36 + 4 * frames);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le32(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = 2, h[23] = 0;  // channels
  put_le32(h + 24, 48000);
  put_le32(h + 28, 192000);
  h[32] = 4, h[33] = 0;   // bytes per frame
  h[34] = 16, h[35] = 0;  // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_le32(h + 40, 4 * frames);
}

// Rewrites both size fields and returns to the end.
void wav_sizes(Wav& w) {
  unsigned char b[4];
  put_le32(b, 36 + 4 * w.frames);
  std::fseek(w.file, 4, SEEK_SET);
  std::fwrite(b, 1, 4, w.file);
  put_le32(b, 4 * w.frames);
  std::fseek(w.file, 40, SEEK_SET);
  std::fwrite(b, 1, 4, w.file);
  std::fseek(w.file, 0, SEEK_END);
}

// A null file in the result means no dump, and wav_append and wav_close then do nothing. An unset
// and an empty variable count the same.
Wav wav_open(const char* var) {
  Wav w = {nullptr, 0};
  const char* path = std::getenv(var);
  if (!path || !*path) return w;
  w.file = std::fopen(path, "wb");
  if (!w.file) {
    plat_log("audio: %s: cannot write %s", var, path);
    return w;
  }
  unsigned char h[44];
  wav_header(h, 0);
  std::fwrite(h, 1, sizeof h, w.file);
  std::fflush(w.file);
  plat_log("audio: %s -> %s", var, path);
  return w;
}

// The header matches the data after every append and everything is flushed, so a run that ends
// without the orderly stop (an unported routine, a kernel fatal error, a crash) still leaves a
// valid file. Data goes first: a cut between the two writes leaves a header that is short, not long.
void wav_append(Wav& w, const int16_t* frames_lr, uint32_t n) {
  if (!w.file || n == 0) return;
  std::fwrite(frames_lr, 4, n, w.file);
  w.frames += n;
  wav_sizes(w);
  std::fflush(w.file);
}

void wav_close(Wav& w) {
  if (!w.file) return;
  wav_sizes(w);
  std::fclose(w.file);
  w.file = nullptr;
}

// SDL runs this with the stream locked, which is what guards the ring here. The request is in
// bytes, 4 to a frame, and is served in chunks that fit g_pull_buf.
void pull(void*, SDL_AudioStream* stream, int additional, int) {
  if (additional < 4) return;
  uint32_t want = static_cast<uint32_t>(additional) / 4;
  while (want > 0) {
    const uint32_t chunk = want < PULL_CHUNK ? want : PULL_CHUNK;
    const uint32_t fill = g_wr - g_rd;
    if (!g_playing && fill >= START_FILL) g_playing = true;
    uint32_t got = 0;
    if (g_playing) {
      got = fill < chunk ? fill : chunk;
      for (uint32_t i = 0; i < got; ++i) {
        const uint32_t slot = (g_rd + i) % RING_FRAMES;
        g_pull_buf[2 * i] = g_ring[2 * slot];
        g_pull_buf[2 * i + 1] = g_ring[2 * slot + 1];
      }
      g_played += got;
      g_rd += got;
      // With 300 frames left and a chunk of 480, 300 are played, 180 become silence, and playback
      // waits until 1201 are buffered.
      if (fill < chunk) {
        // Ran dry: play silence until a start's worth is buffered again, not a stutter.
        ++g_underruns;
        g_playing = false;
        g_under_vb = current_vblank();
      }
    }
    std::memset(g_pull_buf + 2 * got, 0, (chunk - got) * 4);
    g_silence += chunk - got;
    wav_append(g_ddump, g_pull_buf, chunk);
    sdl3.PutAudioStreamData(stream, g_pull_buf, static_cast<int>(chunk * 4));
    want -= chunk;
  }
}

int open_device() {
  if (!sdl3_audio_ok()) {
    plat_log("audio: SDL3 audio unavailable - silent");
    return 0;
  }
  // Has to be set before the device is opened; 480 frames are 10 ms at 48 kHz.
  sdl3.SetHint("SDL_AUDIO_DEVICE_SAMPLE_FRAMES", "480");
  if (!sdl3.InitSubSystem(SDL_INIT_AUDIO)) {
    const char* e = sdl3.GetError();
    plat_log("audio: no audio subsystem (%s) - silent", e ? e : "");
    return 0;
  }
  const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, 48000};
  SDL_AudioStream* s = sdl3.OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, pull, nullptr);
  if (!s) {
    const char* e = sdl3.GetError();
    plat_log("audio: no output device (%s) - silent", e ? e : "");
    sdl3.QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  g_stream = s;
  const SDL_AudioDeviceID dev = sdl3.GetAudioStreamDevice(s);
  SDL_AudioSpec have = {0, 0, 0};
  int dev_frames = 0;
  // The device's format is only logged. On failure zeros are shown and playback goes on, since SDL
  // converts from spec.
  if (!sdl3.GetAudioDeviceFormat(dev, &have, &dev_frames)) {
    have.freq = 0;
    dev_frames = 0;
  }
  const char* name = sdl3.GetAudioDeviceName(dev);
  const char* driver = sdl3.GetCurrentAudioDriver();
  plat_log("audio: SDL3 %s '%s' (device %d Hz, %d frames), 48 kHz stereo s16, volume %d", driver ? driver : "?",
           name ? name : "?", have.freq, dev_frames, g_volume);
  // SDL opens the device paused, so pull is not called for playback until this.
  sdl3.ResumeAudioStreamDevice(s);
  return 1;
}

// The device dump belongs to the consumer, which may already be running: hand it over under the lock.
void open_device_dump() {
  Wav w = wav_open("YRBO_AUDIO_DUMP_DEV");
  if (!w.file) return;
  sdl3.LockAudioStream(g_stream);
  g_ddump = w;
  sdl3.UnlockAudioStream(g_stream);
}

}  // namespace

// Returns 1 when the text is one of the audio settings, 0 otherwise. Text that is not a number
// reads as 0, and a volume of 250 is stored as 200.
int audiodev_set(const char* text) {
  if (!text) return 0;
  const char* v = sp_setting_value(text, "audio.enable");
  if (!v) v = sp_setting_value(text, "audio.enabled");
  if (v) {
    g_enable = std::strtol(v, nullptr, 10) != 0 ? 1 : 0;
    return 1;
  }
  if ((v = sp_setting_value(text, "audio.volume"))) {
    const long vol = std::strtol(v, nullptr, 10);
    g_volume = vol < 0 ? 0 : vol > 200 ? 200 : static_cast<int>(vol);
    return 1;
  }
  return 0;
}

// Runs on the producer side and takes at most TAP_MAX frames a call, so longer input has to be
// split as audiodev_test does.
void audiodev_tap(void*, const int16_t* samples, int frames) {
  if (!samples || frames <= 0) return;
  const uint32_t n = static_cast<uint32_t>(frames) < TAP_MAX ? static_cast<uint32_t>(frames) : TAP_MAX;
  int16_t block[TAP_MAX * 2];
  bool audible = false;
  for (uint32_t i = 0; i < 2 * n; ++i) {
    int v = samples[i] * g_volume / 100;
    // Volumes above 100 can leave the 16-bit range: 20000 at 200 becomes 40000 and is held at
    // 32767 instead of wrapping to a negative sample.
    v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    block[i] = static_cast<int16_t>(v);
    audible |= v != 0;
  }
  if (g_first_vb == -1 && audible) g_first_vb = static_cast<int>(current_vblank());
  wav_append(g_dump, block, n);
  g_queued += n;
  // Comes after the dump and the queued count, so both also work without a device.
  if (!g_stream) return;

  bool overrun = false;
  uint32_t dropped = 0, count = 0;
  const uint32_t vb = current_vblank();
  sdl3.LockAudioStream(g_stream);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = (g_wr + i) % RING_FRAMES;
    g_ring[2 * slot] = block[2 * i];
    g_ring[2 * slot + 1] = block[2 * i + 1];
  }
  g_wr += n;
  const uint32_t fill = g_wr - g_rd;
  // Moves the read position forward to limit the delay: a fill of 3300 drops the oldest 1698
  // frames and keeps 1602.
  if (fill > OVERRUN_FILL) {
    dropped = fill - OVERRUN_KEEP;
    g_dropped += dropped;
    count = ++g_overruns;
    g_rd = g_wr - OVERRUN_KEEP;
    overrun = true;
  }
  sdl3.UnlockAudioStream(g_stream);
  // Logged after unlocking, so writing the message does not hold up SDL's callback.
  if (overrun && vb != 0 && g_ovlog < OVERRUN_LOG_MAX) {
    ++g_ovlog;
    plat_log("audio: overrun %u at vblank %u: dropped the oldest %u frames", count, vb, dropped);
  }
}

// Only the first call acts. g_open stays set after audiodev_close, so the device is not opened
// again unless audiodev_reset_for_test clears it.
void audiodev_open(int off, const volatile uint32_t* vblank_counter) {
  if (g_open) return;
  g_open = true;
  g_vb = vblank_counter;
  g_dump = wav_open("YRBO_AUDIO_DUMP");
  if (off || !g_enable) {
    plat_log("audio: off (%s)", off ? "headless / mute" : "audio.enable=0");
  } else if (open_device()) {
    open_device_dump();
  }
  // A headless run with a mixer dump still records the mixer's output.
  if (g_dump.file || g_stream) {
    // Installed last, so the stream and the dump are in place before the first block arrives.
    sndhost::SetMixTap(audiodev_tap, nullptr);
    g_tap_on = true;
  }
}

void audiodev_close() {
  if (!g_open || g_closed) return;
  g_closed = true;
  // The tap goes first, so no new block is sent to a stream about to be destroyed.
  if (g_tap_on) sndhost::SetMixTap(nullptr, nullptr);
  if (g_stream) {
    // Also closes the device opened with the stream, which ends the callbacks before g_ddump is
    // closed below.
    sdl3.DestroyAudioStream(g_stream);
    g_stream = nullptr;
    sdl3.QuitSubSystem(SDL_INIT_AUDIO);
    plat_log("audio: queued %llu frames, played %llu, silence %llu, dropped %llu; underruns %u (last at vblank %u), "
             "overruns %u; first audible vblank %d",
             static_cast<unsigned long long>(g_queued), static_cast<unsigned long long>(g_played),
             static_cast<unsigned long long>(g_silence), static_cast<unsigned long long>(g_dropped), g_underruns,
             g_under_vb, g_overruns, g_first_vb);
  } else if (g_tap_on) {
    plat_log("audio: queued %llu frames (dump only), first audible vblank %d",
             static_cast<unsigned long long>(g_queued), g_first_vb);
  }
  g_tap_on = false;
  wav_close(g_dump);
  wav_close(g_ddump);
}

// Plays a WAV file through the normal tap and callback at vblank pace. Returns 0 when done, 2 for
// a file it cannot open or that is shorter than a header, 3 without a device.
int audiodev_test(const char* path, uint32_t vblanks) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "audio-test: cannot open %s\n", path ? path : "");
    return 2;
  }
  std::vector<unsigned char> bytes;
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  std::fclose(f);
  if (bytes.size() <= 43) return 2;

  // Everything after the first 44 bytes is taken as 16-bit stereo frames.
  const uint32_t total = static_cast<uint32_t>((bytes.size() - 44) / 4);
  std::vector<int16_t> frames(static_cast<size_t>(total) * 2);
  if (total) std::memcpy(frames.data(), bytes.data() + 44, static_cast<size_t>(total) * 4);
  uint32_t start = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (frames[2 * i] || frames[2 * i + 1]) {
      // Skips leading silence but keeps half a second of it: first sound at frame 30000 starts
      // playback at 6000. An all-silent file starts at 0.
      start = i > 24000 ? i - 24000 : 0;
      break;
    }
  }

  volatile uint32_t vblank = 0;
  g_vb = &vblank;
  g_open = true;
  g_dump = wav_open("YRBO_AUDIO_DUMP");
  if (!open_device()) {
    wav_close(g_dump);
    g_vb = nullptr;
    return 3;
  }
  open_device_dump();
  std::fprintf(stderr, "audio-test: %s, %u frames from frame %u, %u vblanks\n", path, total - start, start, vblanks);

  const uint64_t t0 = sdl3.GetTicksNS();
  uint64_t acc = 0;
  uint32_t pos = start;
  for (uint32_t v = 0; v < vblanks && pos < total; ++v) {
    __atomic_store_n(&vblank, v, __ATOMIC_RELAXED);
    // 48,048,000 / 60,000 = 800.8 frames per vblank on average, remainder kept.
    acc += 48048000ull;
    // The first vblank gets 800 frames and carries 48000; the second gets 801 and carries 36000.
    uint32_t n = static_cast<uint32_t>(acc / 60000);
    acc %= 60000;
    while (n > 0 && pos < total) {
      uint32_t piece = n < TAP_MAX ? n : TAP_MAX;
      if (piece > total - pos) piece = total - pos;
      audiodev_tap(nullptr, frames.data() + 2 * static_cast<size_t>(pos), static_cast<int>(piece));
      pos += piece;
      n -= piece;
    }
    // Measured from t0 rather than from the previous wake-up, so late wake-ups do not add up.
    const uint64_t target = t0 + static_cast<uint64_t>(v + 1) * 1001000000ull / 60;
    const uint64_t now = sdl3.GetTicksNS();
    if (target > now) sdl3.DelayPrecise(target - now);
  }
  // 100 ms outlasts the fullest ring allowed, 3204 frames or about 67 ms, so the tail is handed
  // over before closing.
  sdl3.DelayPrecise(100000000ull);
  audiodev_close();
  // The counter is a local variable, so the pointer must not outlive this call.
  g_vb = nullptr;
  return 0;
}

AudioDevStats audiodev_stats() {
  AudioDevStats s;
  s.queued = g_queued;
  s.played = g_played;
  s.silence = g_silence;
  s.dropped = g_dropped;
  s.underruns = g_underruns;
  s.under_vb = g_under_vb;
  s.overruns = g_overruns;
  s.first_vb = g_first_vb;
  s.fill = g_wr - g_rd;
  s.playing = g_playing ? 1 : 0;
  s.tap_on = g_tap_on ? 1 : 0;
  s.stream = g_stream ? 1 : 0;
  return s;
}

// Destroys the stream before clearing the ring, so the callback cannot run meanwhile. Settings
// return to their defaults too, and audiodev_open works again.
void audiodev_reset_for_test() {
  if (g_stream) {
    sdl3.DestroyAudioStream(g_stream);
    g_stream = nullptr;
  }
  if (g_tap_on) sndhost::SetMixTap(nullptr, nullptr);
  wav_close(g_dump);
  wav_close(g_ddump);
  g_enable = 1;
  g_volume = 100;
  g_open = g_closed = false;
  g_vb = nullptr;
  g_tap_on = false;
  std::memset(g_ring, 0, sizeof g_ring);
  g_wr = g_rd = 0;
  g_playing = false;
  g_played = g_silence = g_dropped = 0;
  g_underruns = g_under_vb = g_overruns = 0;
  g_queued = 0;
  g_first_vb = -1;
  g_ovlog = 0;
}
