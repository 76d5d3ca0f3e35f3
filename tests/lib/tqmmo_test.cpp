// The timeline player on synthetic timeline files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/font/font.h"
#include "lib/font/packet.h"
#include "lib/tqlibmmo/tqmmo.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/font_fixture.h"
#include "tests/support/rq_records.h"
#include "tests/support/timeline_fixture.h"

namespace {

// A timeline file in game memory, exactly its size, with the work memory behind it.
struct LowFile {
  explicit LowFile(const std::string& s, uint32_t work = 0x20000)
      : size(static_cast<uint32_t>(s.size())), alloc(size + work + 16),
        p(static_cast<uint8_t*>(plat_low_alloc(alloc))) {
    std::memcpy(p, s.data(), s.size());
    tqmmo_SetWorkMemory(p + size, work);
  }
  ~LowFile() { plat_low_free(p, alloc); }
  LowFile(const LowFile&) = delete;
  LowFile& operator=(const LowFile&) = delete;
  int init() { return tqmmo_Initialize(p, size); }
  uint32_t size, alloc;
  uint8_t* p;
};

// A timeline of the one object o.
std::string one_object(const TlObject& o) {
  TlSpec spec;
  spec.objects = {o};
  return timeline_build(spec);
}

std::vector<int> g_sounds;
void count_sound(const TqmmoSound* req) { g_sounds.push_back(req->sound * 1000 + req->param); }

class Tqmmo : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh_quiet();
    fontlib_reset();
    tqmmo_Reset();
    font_capture_clear();
    g_sounds.clear();
    tqmmo_SetSoundPlayCallback(count_sound);
  }
  void TearDown() override {
    tqmmo_Reset();
    fontlib_reset();
    font_capture_clear();
    yrbo_rq_reset();
  }
  // Initialises and sends every glyph to the capture instead of the packets.
  int start(LowFile& f) {
    int r = f.init();
    fontlib_00102cc0(font_capture_draw);
    return r;
  }
  // One frame; the glyphs it drew.
  std::vector<CapturedGlyph> frame(int* result = nullptr) {
    font_capture_clear();
    int r = tqmmo_Exec();
    if (result) *result = r;
    return font_captured();
  }
};

// The integer times the player's frames see with the 60 Hz step.
std::vector<uint32_t> frame_times(int n) {
  std::vector<uint32_t> t;
  float time = 0;
  for (int i = 0; i < n; ++i, time += 16.666666f) t.push_back(static_cast<uint32_t>(time));
  return t;
}

TEST_F(Tqmmo, HeaderChecksAndReadiness) {
  TlSpec spec;
  spec.objects.push_back({});
  {
    spec.header_size = 52;
    LowFile f(timeline_build(spec));
    EXPECT_EQ(start(f), -1);
    // Registered all the same: it runs.
    int r;
    EXPECT_EQ(frame(&r).size(), 2u);
    EXPECT_EQ(r, 0);
  }
  spec.header_size = 48;
  const std::string good = timeline_build(spec);
  EXPECT_EQ(tqmmo_Initialize(nullptr, 100), -1);
  for (uint32_t field : {16u, 18u, 20u, 22u, 36u, 40u, 44u}) {
    SCOPED_TRACE(field);
    std::string bad = good;
    std::memset(&bad[field], 0, field < 32 ? 2 : 4);
    LowFile f(bad);
    EXPECT_EQ(start(f), 0);
    EXPECT_EQ(tqmmo_Exec(), -1);
  }
  LowFile f(good);
  EXPECT_EQ(start(f), 0);
  tqmmo_SetBlurNum(-1);
  EXPECT_EQ(tqmmo_Exec(), -1);
  tqmmo_SetBlurNum(0);
  EXPECT_EQ(tqmmo_Exec(), 0);
  // A file too short for its header is refused and never run.
  LowFile shorter(good.substr(0, 50));
  EXPECT_EQ(start(shorter), -1);
  EXPECT_EQ(tqmmo_Exec(), -1);
}

// The mode picks the frame step (50, 30, 25 or 60 Hz); its byte inside the header-size word does
// not make the header invalid.
TEST_F(Tqmmo, FrameRateModes) {
  const struct {
    uint8_t mode;
    float step;
  } cases[] = {{1, 19.999998f}, {2, 33.333332f}, {3, 39.999996f}, {0, 16.666666f}, {9, 16.666666f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    TlSpec spec;
    spec.mode = c.mode;
    spec.objects.push_back({});
    spec.objects[0].start = 0;
    spec.objects[0].duration = 1000;
    LowFile f(timeline_build(spec));
    EXPECT_EQ(start(f), 0);
    // Frames until the player reports the end: the first whose integer time is past 1000 ms.
    int want = 1;
    for (float time = 0; static_cast<uint32_t>(time) <= 1000; time += c.step) ++want;
    int frames = 0, r = 0;
    while (r == 0 && frames < 200) {
      r = tqmmo_Exec();
      ++frames;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frames, want);
  }
  TlSpec bad;
  bad.header_size = 48 | 1u << 24;  // a size byte, not the mode byte
  bad.objects.push_back({});
  LowFile f(timeline_build(bad));
  EXPECT_EQ(start(f), -1);
}

TEST_F(Tqmmo, WindowsAreInclusiveAndTheEndFollowsTheLastObject) {
  const auto t = frame_times(40);
  TlSpec spec;
  TlObject a;  // visible from frame 3 to frame 10
  a.start = t[3];
  a.duration = t[10] - t[3];
  TlObject b;  // the last object ends before a: frame 5 to 6
  b.start = t[5];
  b.duration = t[6] - t[5];
  b.text = u"C";
  spec.objects = {a, b};
  // a ends later than the last object, which decides the end
  spec.objects[0].duration = t[20] - t[3];
  LowFile f(timeline_build(spec));
  ASSERT_EQ(start(f), 0);
  std::vector<size_t> drawn;
  std::vector<int> results;
  for (int i = 0; i < 12; ++i) {
    int r;
    drawn.push_back(frame(&r).size());
    results.push_back(r);
  }
  EXPECT_EQ(drawn, (std::vector<size_t>{0, 0, 0, 2, 2, 3, 3, 2, 2, 2, 2, 2}));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));

  // A single object: visible at its start and at start + duration, not a frame later.
  spec.objects = {a};
  LowFile g(timeline_build(spec));
  ASSERT_EQ(start(g), 0);
  drawn.clear();
  for (int i = 0; i < 12; ++i) drawn.push_back(frame().size());
  EXPECT_EQ(drawn, (std::vector<size_t>{0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 0}));
}

TEST_F(Tqmmo, EasingsAndTracks) {
  EXPECT_EQ(tqmmo_Ease(3, 1.0f), 1.0f);
  EXPECT_EQ(tqmmo_Ease(3, 0.0f), 0.0f);
  EXPECT_EQ(tqmmo_Ease(1, 1.0f), 1.0f);
  EXPECT_EQ(tqmmo_Ease(1, 0.5f), 0.75f);
  EXPECT_EQ(tqmmo_Ease(2, 0.5f), 0.25f);
  EXPECT_EQ(tqmmo_Ease(4, 0.5f), 0.125f);
  EXPECT_EQ(tqmmo_Ease(9, 0.5f), 0.5f);

  TlSpec spec;
  TlObject o;
  o.x = 100;
  o.y = 50;
  o.text = u"A";
  o.pos = {{0, 10, 20, 1, 3}, {1000, 110, 220, 2, 3}};
  // colour keys as red, green, blue, alpha: packed red << 16 | green << 8 | blue | alpha << 24
  o.colour = {{0, 0x10, 0x20, 0x30, 0x40, 0}, {1000, 0x10, 0x20, 0x30, 0x40, 0}};
  spec.objects = {o};
  spec.objects.push_back(o);
  spec.objects[1].pos = {{0, 0, 0, 1, 0}};  // one key: never drawn
  spec.objects[1].y = 300;
  LowFile f(timeline_build(spec));
  ASSERT_EQ(start(f), 0);
  auto g = frame();
  // At r = 0 the fraction still to go is 1: the first key's values.
  ASSERT_EQ(g.size(), 1u);
  EXPECT_FLOAT_EQ(g[0].rec.left + 1.0f / 16, 110.0f);
  EXPECT_FLOAT_EQ(g[0].rec.top + 1.0f / 16, 70.0f);
  EXPECT_FLOAT_EQ(g[0].rec.right - g[0].rec.left, 8.0f);
  EXPECT_EQ(g[0].colour[0], 0x40102030u);
}

TEST_F(Tqmmo, BlurCopiesMoveDownByAnEighth) {
  TlObject o;
  o.text = u"A";
  o.y = 100;
  LowFile f(one_object(o));
  ASSERT_EQ(start(f), 0);
  tqmmo_SetBlurNum(2);
  auto g = frame();
  ASSERT_EQ(g.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(g[i].rec.top + 1.0f / 16, 100.0f + 0.125f * i);
}

TEST_F(Tqmmo, TypingCountsAndItsSound) {
  const auto t = frame_times(40);
  TlSpec spec;
  TlObject o;
  // Characters that count: A, B, C, D; line break, space, '*' and U+3000 do not.
  o.text = u"A B\n*C\u3000D";
  o.period = 100;
  o.typing_start = 0;
  spec.objects = {o};
  LowFile f(timeline_build(spec));
  ASSERT_EQ(start(f), 0);
  // Glyphs drawn by the typed count: a typed character brings the uncounted ones behind it.
  std::vector<int> by_typed(7, -1);
  for (int i = 0; i < 40; ++i) {
    const int typed = t[i] < 1 ? 0 : static_cast<int>(t[i] / 100);
    const int n = static_cast<int>(frame().size());
    if (typed < 7) {
      if (by_typed[typed] >= 0) {
        EXPECT_EQ(by_typed[typed], n) << t[i];
      }
      by_typed[typed] = n;
    }
  }
  // "", "A ", "A B\n*" (the line break draws nothing), "A B\n*C\u3000", then all of it.
  EXPECT_EQ(by_typed, (std::vector<int>{0, 2, 4, 6, 7, 7, 7}));
  // The sound plays once per change of the count, never while it stays.
  EXPECT_EQ(g_sounds, (std::vector<int>(4, 1002 * 1000 + 127)));

  // Period 0: the whole text at once and no sound.
  g_sounds.clear();
  spec.objects[0].period = 0;
  LowFile whole(timeline_build(spec));
  ASSERT_EQ(start(whole), 0);
  EXPECT_EQ(frame().size(), 7u);
  EXPECT_EQ(frame().size(), 7u);
  EXPECT_TRUE(g_sounds.empty());
}

// Logs every font library call the player makes and forwards it.
std::vector<std::string> g_calls;
TqmmoFontLib g_real;
#define LOGGED(field, name, ret, params, args) \
  ret field##_log params {                     \
    g_calls.push_back(name);                   \
    return g_real.field args;                  \
  }
LOGGED(init, "001007f0", int, (void* c, const void* f, uint32_t s, int n), (c, f, s, n))
LOGGED(tags, "00103670", int, (int b), (b))
LOGGED(colour, "00102b30", void, (uint32_t c), (c))
LOGGED(flag, "00100c10", int, (int t, int o), (t, o))
LOGGED(plan, "00100d90", int, (int c, int g), (c, g))
LOGGED(buffer, "00100d30", void, (void* b, uint32_t s), (b, s))
LOGGED(begin, "001009c0", int, (), ())
LOGGED(end, "00100880", void, (), ())
LOGGED(font, "00100650", int, (const void* f, uint32_t s), (f, s))
LOGGED(readers, "00102cd0", int, (), ())
LOGGED(page, "00100630", void, (int s, const void* p), (s, p))
LOGGED(select, "00100780", void*, (void* c), (c))
LOGGED(layout, "00102b60", void, (int m), (m))
LOGGED(ruby_layout, "00103640", void, (int m), (m))
LOGGED(scale, "00102bc0", void, (float x, float y), (x, y))
LOGGED(measure, "001034d0", int,
       (float* w, float* h, float* ws, int c, const void* t, uint32_t s, uint32_t s2, const float* b),
       (w, h, ws, c, t, s, s2, b))
LOGGED(pen, "00102c60", void, (int f, float x, float y), (f, x, y))
LOGGED(format, "001025e0", int, (void* o, size_t n, const void* f, uint64_t* s, int ns),
       (o, n, f, s, ns))
LOGGED(draw, "001032a0", int, (int m, const void* t), (m, t))
#undef LOGGED

TEST_F(Tqmmo, CallSequenceIntoTheFontLibrary) {
  g_real = tqmmo_fontlib;
  tqmmo_fontlib = {init_log,   tags_log,    colour_log, flag_log,        plan_log,
                   buffer_log, begin_log,   end_log,    font_log,        readers_log,
                   page_log,   select_log,  layout_log, ruby_layout_log, scale_log,
                   measure_log, pen_log,    format_log, draw_log};
  g_calls.clear();
  TlObject o;
  o.align = 0;
  LowFile f(one_object(o));
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.init(), 0);  // the context is set up once per run
  const std::vector<std::string> setup = {"00102b30", "00100c10", "00100c10", "00100c10",
                                          "00100c10", "00100c10", "00100d90", "00100d30"};
  std::vector<std::string> want = {"001007f0", "00103670"};
  want.insert(want.end(), setup.begin(), setup.end());
  want.insert(want.end(), setup.begin(), setup.end());
  EXPECT_EQ(g_calls, want);
  g_calls.clear();
  ASSERT_EQ(tqmmo_Exec(), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "001009c0", "00100650", "00102cd0", "00100630", "00100780", "001009c0",
                         "00102b60", "00103640", "00102bc0", "00102b30", "001034d0", "00102c60",
                         "001025e0", "001032a0", "00100880", "00100780", "00100880"}));
  tqmmo_fontlib = g_real;
}

TEST_F(Tqmmo, CentringAndTheRenderQueue) {
  TlObject o;
  o.align = 0;
  o.period = 0;
  o.x = 320;
  o.text = u"AB";
  LowFile f(one_object(o));
  ASSERT_EQ(f.init(), 0);
  // The packet buffer is carved from the work memory at a 16-byte boundary.
  const auto* pi = tqfont_pPs2Info;
  ASSERT_TRUE(pi->single);
  EXPECT_EQ(pi->single_size, TQMMO_PACKET_BYTES);
  EXPECT_EQ(pi->single.addr % 16, 0u);
  EXPECT_GE(pi->single.get(), f.p + f.size);
  EXPECT_EQ(pi->flags, FONT_PK_GIF | FONT_PK_FLUSH | FONT_PK_HALF | FONT_PK_UPLOAD);
  tqmmo_SetBlurNum(2);
  ASSERT_EQ(tqmmo_Exec(), 0);
  // One send per text object: page upload, selection and three copies of two glyphs.
  EXPECT_EQ(yrbo_rq()->frame_kicks, 1u);
  EXPECT_EQ(rq_record_totals().verts, 3u * 2 * 6);
  EXPECT_EQ(rq_record_totals().uploads, 2u);
  // Work memory too small for the buffer: none is used, nothing is sent.
  yrbo_rq_reset();
  tqmmo_SetWorkMemory(f.p + f.size, 1000);
  ASSERT_EQ(f.init(), 0);
  EXPECT_FALSE(tqfont_pPs2Info->single);
  ASSERT_EQ(tqmmo_Exec(), 0);
  EXPECT_EQ(yrbo_rq()->frame_kicks, 0u);

  // Alignment 0 moves the pen left by half the width before the centred layout.
  fontlib_00102cc0(font_capture_draw);
  auto g = frame();
  ASSERT_EQ(g.size(), 2u);
  // width 16: x = 320 - 8, then centred again by the layout
  EXPECT_FLOAT_EQ(g[0].rec.left + 1.0f / 16, 320.0f - 8.0f - 8.0f);
}

TEST_F(Tqmmo, DamagedFilesDrawOnlyWhatIsInside) {
  TlLayout l;
  TlSpec spec;
  TlObject o;
  spec.objects = {o, o, o};
  spec.objects[0].text = u"A";
  spec.objects[1].text = u"BB";
  spec.objects[2].text = u"CCC";
  const std::string good = timeline_build(spec, &l);
  auto put32 = [](std::string& s, uint32_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
  const struct {
    const char* name;
    uint32_t at, value;
    size_t glyphs;
  } cases[] = {
      {"object text past the end", l.objtab + 48 + 8, 0x7FFFFFF0, 4},
      {"position track past the end", l.objtab + 48 + 12, 0xFFFFFFF0, 4},
      {"colour key count past the end", l.colour + 8, 0x40000000, 5},
      {"object table past the end", 44, 0x7FFFFFF0, 0},
      {"font table past the end: no font to draw with", 48, 0x7FFFFFF0, 0},
      {"text block past the end", 32, 0xFFFFFFFE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    put32(bad, c.at, c.value);
    LowFile f(bad);
    start(f);
    EXPECT_EQ(frame().size(), c.glyphs);
  }
  // More objects than the table holds: the ones inside are drawn, and the sequence ends by
  // the last object inside the file.
  std::string cut = good;
  cut[22] = 9;
  LowFile f(cut.substr(0, l.objtab + 48 * 2 + 10));
  EXPECT_EQ(start(f), 0);
  int r;
  EXPECT_EQ(frame(&r).size(), 0u);  // the texts lay past the cut
  EXPECT_EQ(r, 0);
  // A text without its terminator inside the file is not drawn; the others are.
  std::string tail = good;
  put32(tail, l.objtab + 8, static_cast<uint32_t>(tail.size()) - l.text);
  tail += std::string("A\0B\0", 4);
  LowFile g(tail);
  start(g);
  EXPECT_EQ(frame().size(), 5u);
}

TEST_F(Tqmmo, PageTexturesOutsideTheFileAreNotUploaded) {
  TlLayout l;
  TlSpec spec;
  spec.objects = {TlObject{}};
  std::string s = timeline_build(spec, &l);
  s.resize(s.size() - 8);  // the CLUT's last bytes are cut off
  LowFile f(s);
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(tqmmo_Exec(), 0);
  EXPECT_EQ(rq_record_totals().uploads, 0u);
  EXPECT_GT(rq_record_totals().draws, 0u);
}

TEST(TqmmoDeath, SpriteObjectsReachTheUnportedRoutine) {
  tqmmo_Reset();
  TlObject o;
  o.sprite = 1;
  LowFile f(one_object(o));
  ASSERT_EQ(f.init(), 0);
  EXPECT_EXIT(tqmmo_Exec(), ::testing::ExitedWithCode(70), "tqmmo_DrawSprite");
  tqmmo_Reset();
}

}  // namespace
