/*
 * Writes the host side's diagnostics: log lines, four trace channels, a binary sound record,
 * checksums and PNG images. A channel is decided on first use from its environment variable, and
 * its lines then go through vtrace to a file, a sink or both. Trace lines and sound records take
 * their time from the one clock installed by disc_trace_set_clock. The PNG writer stands apart and
 * builds its whole compressed stream in memory before it opens the file.
 */
#include "runtime/log/log.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- log line --------------------------------------------------------------------------------

namespace {
PlatLogSink g_log_sink = nullptr;
// Borrowed and read at each stamp, so the counter must stay alive until it is replaced or reset.
const uint32_t* g_clock = nullptr;
}  // namespace

void plat_set_log(PlatLogSink sink) { g_log_sink = sink; }

void plat_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (g_log_sink) {
    // The sink gets the format and arguments unexpanded, and no newline.
    g_log_sink(format, ap);
  } else {
    // One write of the whole line: a long path is never cut.
    char small[1024];
    // A va_list can be walked only once: the copy measures the line and ap stays fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    char* line = small;
    // n leaves out the terminator: 1023 characters still fit in small, 1024 need a heap buffer of
    // 1025 bytes. If that allocation fails, the part in small is printed.
    if (n >= static_cast<int>(sizeof small)) {
      line = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
      if (line) vsnprintf(line, static_cast<size_t>(n) + 1, format, ap);
      else line = small;
    }
    std::fprintf(stderr, "%s\n", line);
    if (line != small) std::free(line);
  }
  va_end(ap);
}

// ---- trace channels --------------------------------------------------------------------------

void disc_trace_set_clock(const uint32_t* clock) { g_clock = clock; }
uint32_t disc_trace_clock() { return g_clock ? *g_clock : 0; }

// Undecided (-1) also passes a plain "if (flag)" test, so the first trace call gets through to
// vtrace, which decides the channel.
int disc_trace_on = -1;
int pad_trace_on = -1;
int snd_trace_on = -1;
int mc_trace_on = -1;
int snd_rec_on = -1;

namespace {
struct TraceChan {
  int* flag;
  const char* env;
  const char* label;
  FILE* file;
  TraceLineSink sink;
  bool flush_each;
};

// The references below bind by index, so the order of these rows matters. Only the last channel
// flushes after each line.
TraceChan g_chans[4] = {
    {&disc_trace_on, "YRBO_DISC_TRACE", "disc", nullptr, nullptr, false},
    {&pad_trace_on, "YRBO_PAD_TRACE", "pad", nullptr, nullptr, false},
    {&snd_trace_on, "YRBO_SND_TRACE", "snd", nullptr, nullptr, false},
    {&mc_trace_on, "YRBO_MC_TRACE", "mc", nullptr, nullptr, true},
};
TraceChan& disc_chan = g_chans[0];
TraceChan& pad_chan = g_chans[1];
TraceChan& snd_chan = g_chans[2];
TraceChan& mc_chan = g_chans[3];

FILE* g_rec_file = nullptr;

// The flag drops to 0 before the open is tried, so a file that can't be opened is reported once
// and not tried again. Opening with "w" empties an earlier trace of that name.
void decide(TraceChan& c) {
  if (*c.flag >= 0) return;
  *c.flag = 0;
  const char* name = std::getenv(c.env);
  if (name && *name) {
    c.file = std::fopen(name, "w");
    if (c.file)
      *c.flag = 1;
    else
      plat_log("plat: cannot open %s trace %s", c.label, name);
  }
  if (c.sink) *c.flag = 1;
}

int enabled(TraceChan& c) {
  decide(c);
  return *c.flag;
}

void set_sink(TraceChan& c, TraceLineSink sink) {
  // Decided first: once the flag is 0 or 1, decide returns at once and the file named in the
  // environment would never be opened. Taking the sink away later leaves the channel on if it has
  // a file.
  decide(c);
  c.sink = sink;
  *c.flag = (c.sink || c.file) ? 1 : 0;
}

void vtrace(TraceChan& c, const char* tag, const char* format, va_list ap) {
  if (*c.flag == 0) return;
  decide(c);
  if (*c.flag == 0) return;
  // Read once, so sink and file show the same stamp for a line.
  uint32_t clock = disc_trace_clock();
  if (c.sink) {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%u %s ", clock, tag);
    // A tag that fills the buffer leaves no room for the message, and the cut prefix goes out
    // alone. Only the sink's line is limited to 1023 characters; the file gets all of it.
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
      va_list copy;
      va_copy(copy, ap);
      vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, copy);
      va_end(copy);
    }
    c.sink(line);
  }
  if (c.file) {
    std::fprintf(c.file, "%u %s ", clock, tag);
    vfprintf(c.file, format, ap);
    std::fputc('\n', c.file);
    if (c.flush_each) std::fflush(c.file);
  }
}
}  // namespace

int disc_trace_enabled() { return enabled(disc_chan); }
int pad_trace_enabled() { return enabled(pad_chan); }
int snd_trace_enabled() { return enabled(snd_chan); }
int mc_trace_enabled() { return enabled(mc_chan); }
void disc_trace_set_sink(TraceLineSink sink) { set_sink(disc_chan, sink); }
void pad_trace_set_sink(TraceLineSink sink) { set_sink(pad_chan, sink); }
void mc_trace_set_sink(TraceLineSink sink) { set_sink(mc_chan, sink); }

// A macro because va_start has to run inside the variadic function itself; the work is shared in
// vtrace.
#define YRBO_TRACE_FN(name, chan)                        \
  void name(const char* tag, const char* format, ...) { \
    va_list ap;                                          \
    va_start(ap, format);                                \
    vtrace(chan, tag, format, ap);                       \
    va_end(ap);                                          \
  }
YRBO_TRACE_FN(disc_trace, disc_chan)
YRBO_TRACE_FN(pad_trace, pad_chan)
YRBO_TRACE_FN(snd_trace, snd_chan)
YRBO_TRACE_FN(mc_trace, mc_chan)
#undef YRBO_TRACE_FN

void disc_trace_flush() {
  for (auto& c : g_chans)
    if (c.file) std::fflush(c.file);
  if (g_rec_file) std::fflush(g_rec_file);
}

// ---- sound record ----------------------------------------------------------------------------

namespace {
// Low byte first whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
void put_u32(FILE* f, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
}  // namespace

int snd_rec_enabled() {
  if (snd_rec_on >= 0) return snd_rec_on;
  snd_rec_on = 0;
  const char* name = std::getenv("YRBO_SND_REC");
  if (name && *name) {
    g_rec_file = std::fopen(name, "wb");
    if (g_rec_file) {
      // The file starts with 12 bytes: this 8-byte mark and a 32-bit 1.
      std::fwrite("YRBOSREC", 1, 8, g_rec_file);
      put_u32(g_rec_file, 1);
      snd_rec_on = 1;
    } else {
      plat_log("plat: cannot open snd record %s", name);
    }
  }
  return snd_rec_on;
}

// A record is the 4-byte tag without terminator, the clock, the payload size, then the words and
// both data blocks. With 2 words, length1 = 10 and a null data2 the size is 8 + 10 + 0 = 18, and
// the record takes 30 bytes.
void snd_rec(const char tag[4], const uint32_t* words, uint32_t word_count, const void* data1,
             uint32_t length1, const void* data2, uint32_t length2) {
  if (!snd_rec_enabled()) return;
  // A null block must count as empty in the size too, or a reader would lose its place at the next
  // record.
  if (!data1) length1 = 0;
  if (!data2) length2 = 0;
  std::fwrite(tag, 1, 4, g_rec_file);
  put_u32(g_rec_file, disc_trace_clock());
  put_u32(g_rec_file, word_count * 4 + length1 + length2);
  for (uint32_t i = 0; i < word_count; ++i) put_u32(g_rec_file, words[i]);
  if (length1) std::fwrite(data1, 1, length1, g_rec_file);
  if (length2) std::fwrite(data2, 1, length2, g_rec_file);
}

void trace_reset_for_test() {
  for (auto& c : g_chans) {
    if (c.file) std::fclose(c.file);
    c.file = nullptr;
    c.sink = nullptr;
    *c.flag = -1;
  }
  if (g_rec_file) std::fclose(g_rec_file);
  g_rec_file = nullptr;
  snd_rec_on = -1;
  g_clock = nullptr;
  g_log_sink = nullptr;
}

// ---- CRC-32 ----------------------------------------------------------------------------------

// zlib's CRC-32 is the standard one (reflected 0xEDB88320, pre- and post-inverted).
uint32_t disc_crc32(const void* data, size_t length) {
  // Returns before data is touched, so an empty buffer may be null.
  if (length == 0) return 0;
  return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), length));
}

// ---- PNG writer ------------------------------------------------------------------------------

namespace {
// PNG stores its numbers high byte first, unlike put_u32.
void be32(std::vector<unsigned char>& v, uint32_t x) {
  v.push_back(static_cast<unsigned char>(x >> 24));
  v.push_back(static_cast<unsigned char>(x >> 16));
  v.push_back(static_cast<unsigned char>(x >> 8));
  v.push_back(static_cast<unsigned char>(x));
}

void chunk(FILE* f, const char type[4], const unsigned char* data, size_t len) {
  std::vector<unsigned char> head;
  be32(head, static_cast<uint32_t>(len));
  head.insert(head.end(), type, type + 4);
  std::fwrite(head.data(), 1, head.size(), f);
  if (len) std::fwrite(data, 1, len, f);
  // The CRC covers type and data but not the length. Empty chunks skip the second call, because
  // zlib answers a null buffer with the initial value and the type's CRC would be lost.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (len) crc = crc32_z(crc, data, len);
  std::vector<unsigned char> tail;
  be32(tail, static_cast<uint32_t>(crc));
  std::fwrite(tail.data(), 1, 4, f);
}
}  // namespace

int png_write_bgra(const char* path, const uint32_t* pixels, int width, int height, int stride) {
  if (!path || !pixels || width <= 0 || height <= 0) return 0;
  // Three colour bytes per pixel and one filter byte in front of each row.
  const size_t row = static_cast<size_t>(width) * 3 + 1;
  const size_t raw_len = row * static_cast<size_t>(height);
  // Stored (uncompressed) deflate: a screenshot costs a copy and two checksums.
  const size_t blocks = raw_len / 65535 + (raw_len % 65535 ? 1 : 0);
  // Two header bytes, five per block, the data and a 4-byte checksum. For 640 x 448, row is 1921,
  // raw_len 860608, blocks 14 and z_len 860684. The writes below fill exactly this much.
  const size_t z_len = 2 + blocks * 5 + raw_len + 4;
  unsigned char* raw = static_cast<unsigned char*>(std::malloc(raw_len));
  unsigned char* z = static_cast<unsigned char*>(std::malloc(z_len));
  if (!raw || !z) {
    std::free(raw);
    std::free(z);
    return 0;
  }
  for (int y = 0; y < height; ++y) {
    unsigned char* o = raw + row * static_cast<size_t>(y);
    const uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    *o++ = 0;
    for (int x = 0; x < width; ++x) {
      *o++ = static_cast<unsigned char>(p[x] >> 16);
      *o++ = static_cast<unsigned char>(p[x] >> 8);
      *o++ = static_cast<unsigned char>(p[x]);
    }
  }
  size_t zn = 0;
  // The zlib header: deflate with a 32 KB window, and a second byte that makes 0x7801 divisible by
  // 31.
  z[zn++] = 0x78;
  z[zn++] = 0x01;
  for (size_t off = 0; off < raw_len; off += 65535) {
    size_t n = raw_len - off < 65535 ? raw_len - off : 65535;
    // 1 marks the last block; the other bits at 0 mean stored. Length and its complement follow,
    // low byte first: a last block of 8653 (0x21CD) starts 01 CD 21 32 DE.
    z[zn++] = off + n == raw_len ? 1 : 0;
    z[zn++] = static_cast<unsigned char>(n);
    z[zn++] = static_cast<unsigned char>(n >> 8);
    z[zn++] = static_cast<unsigned char>(~n);
    z[zn++] = static_cast<unsigned char>(~n >> 8);
    std::memcpy(z + zn, raw + off, n);
    zn += n;
  }
  // Taken over the uncompressed rows, so raw can only be freed afterwards. It is stored high byte
  // first, unlike the block lengths.
  uint32_t adler = static_cast<uint32_t>(adler32_z(adler32(0, nullptr, 0), raw, raw_len));
  std::free(raw);
  for (int i = 3; i >= 0; --i) z[zn++] = static_cast<unsigned char>(adler >> (8 * i));

  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::free(z);
    return 0;
  }
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::fwrite(sig, 1, 8, f);
  std::vector<unsigned char> ihdr;
  be32(ihdr, static_cast<uint32_t>(width));
  be32(ihdr, static_cast<uint32_t>(height));
  // 8 bits per channel, colour type 2 (RGB without alpha), standard compression and filtering, no
  // interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(f, "IHDR", ihdr.data(), ihdr.size());
  chunk(f, "IDAT", z, zn);
  std::free(z);
  chunk(f, "IEND", nullptr, 0);
  std::fclose(f);
  return 1;
}
