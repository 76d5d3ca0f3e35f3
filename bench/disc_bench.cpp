// Sequential reading of a large file of an ISO image: through disc_read and with plain reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "tests/support/iso_writer.h"
#include "tests/support/tempdir.h"

namespace {

// Has to be a whole number of chunks for each chunk size below, since neither read loop shortens
// its last read.
constexpr uint32_t kFileBytes = 64u << 20;

// Builds the image on disk, opens it and finds the big file's first sector. The temporary
// directory is a member, so it lasts as long as the path that the plain reads open.
struct Image {
  TempDir dir;
  std::string path;
  uint32_t lsn = 0;
  Image() {
    IsoWriter w;
    w.add_file("SYSTEM.CNF;1", "BOOT2 = cdrom0:\\X;1\n");
    std::string big(kFileBytes, '\0');
    // Marks the start of each 4,096-byte block with the low eight bits of its number: i = 8192
    // stores 2, and block 256 stores 0 again.
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
    w.add_file("DATA/BIG.BIN;1", big);
    path = dir.file("bench.iso");
    w.write(path);
    // The image must be fully written before it is opened, and opened before the lookup that fills
    // lsn.
    disc_open(path.c_str());
    uint32_t size = 0;
    disc_find("\\DATA\\BIG.BIN;1", &lsn, &size);
  }
};

Image& image() {
  // Built on first use and then shared, so the cost of writing 64 MiB is paid once and stays
  // outside the timed loops.
  static Image img;
  return img;
}

void BM_DiscRead(benchmark::State& state) {
  Image& img = image();
  // The benchmark argument is the number of sectors in one read.
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<char> buf(size_t(chunk) * DISC_SECTOR);
  const uint32_t sectors = kFileBytes / DISC_SECTOR;
  for (auto _ : state) {
    for (uint32_t s = 0; s < sectors; s += chunk)
      if (disc_read(img.lsn + s, chunk, buf.data()) != 0) state.SkipWithError("disc_read failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

void BM_PlainRead(benchmark::State& state) {
  Image& img = image();
  const size_t chunk = size_t(state.range(0)) * DISC_SECTOR;
  std::vector<char> buf(chunk);
  for (auto _ : state) {
    // Opening, seeking and closing are timed too, but only once for each pass over the file.
    FILE* f = std::fopen(img.path.c_str(), "rb");
    // The cast comes before the multiplication so that the byte offset is worked out in off_t and
    // not in the 32 bits of lsn.
    fseeko(f, off_t(img.lsn) * DISC_SECTOR, SEEK_SET);
    for (size_t done = 0; done < kFileBytes; done += chunk)
      if (std::fread(buf.data(), 1, chunk, f) != chunk) state.SkipWithError("fread failed");
    std::fclose(f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

// Side by side per chunk size, the plain read first.
BENCHMARK(BM_PlainRead)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscRead)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscRead)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscRead)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscRead)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
