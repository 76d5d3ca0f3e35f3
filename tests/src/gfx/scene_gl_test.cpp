// The end-to-end drawing scene on Mesa llvmpipe: the presented picture of its third frame against
// a stored picture, within a small tolerance. The picture is kept as a test artefact
// (build folder, "artefacts/scene_frame3.ppm").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/rq/rq.h"
#include "tests/support/draw_scene.h"
#include "tests/support/egl_context.h"
#include "tests/support/test_paths.h"

namespace {

// Channel c (red, green, blue) of a read-back pixel, which is BGRA in memory.
int channel(uint32_t p, int c) { return int(p >> (16 - 8 * c) & 0xFF); }

// A binary PPM (P6) of 8-bit RGB.
bool write_ppm(const std::string& path, const std::vector<uint32_t>& px, int w, int h) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t p : px) {
    const char rgb[3] = {char(channel(p, 0)), char(channel(p, 1)), char(channel(p, 2))};
    f.write(rgb, 3);
  }
  return bool(f);
}

bool read_ppm(const std::string& path, std::vector<uint8_t>* rgb, int* w, int* h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(f >> magic >> *w >> *h >> max) || magic != "P6" || max != 255) return false;
  f.get();
  rgb->resize(size_t(*w) * size_t(*h) * 3);
  f.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
  return bool(f);
}

TEST(SceneGl, ThirdFrameMatchesTheStoredPicture) {
  EglContext ctx;
  ASSERT_TRUE(ctx.ok()) << ctx.why();
  static const RqHost host{nullptr, egl_gl_current, egl_gl_proc, nullptr};
  yrbo_rq_host(&host);
  ASSERT_TRUE(draw_scene_setup());
  Rq* rq = yrbo_rq();
  for (int f = 0; f < 3; ++f) {
    draw_scene_frame(f);
    RqFrameResult res{};
    rq_present(rq, uint32_t(f + 1), nullptr, &res);
  }
  int32_t w = 0, h = 0;
  ASSERT_EQ(rq_output(rq, &w, &h), 1);
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  ASSERT_EQ(rq_read_output(rq, out.data(), w, h, w), 1);
  draw_scene_teardown();
  yrbo_rq_host(nullptr);

  const std::filesystem::path dir = std::filesystem::path(yrbo_test_binary_dir()) / "artefacts";
  std::filesystem::create_directories(dir);
  const std::string kept = (dir / "scene_frame3.ppm").string();
  ASSERT_TRUE(write_ppm(kept, out, w, h)) << kept;

  std::vector<uint8_t> want;
  int rw = 0, rh = 0;
  const std::string ref = std::string(yrbo_test_source_dir()) + "/tests/data/scene_frame3.ppm";
  ASSERT_TRUE(read_ppm(ref, &want, &rw, &rh)) << ref << " (the picture drawn is " << kept << ")";
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // Rasterisers differ in the last bit of a blend and on edges: a few levels per channel, and a
  // small share of pixels beyond that.
  size_t off = 0;
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(channel(out[i], c) - int(want[3 * i + size_t(c)])) > 4) {
        ++off;
        break;
      }
  EXPECT_LE(off, out.size() / 200) << "pixels off: " << off << ", picture kept in " << kept;
}

}  // namespace
