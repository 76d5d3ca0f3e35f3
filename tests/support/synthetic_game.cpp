#include "tests/support/synthetic_game.h"

#include <cstring>
#include <vector>

#include "tests/support/game_files.h"
#include "tests/support/tm2_builder.h"
#include "tests/support/timeline_fixture.h"

namespace {
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed) * 13) & 0xFF);
  return s;
}
}  // namespace

std::string synthetic_iop_module(int i) {
  std::string s = "irx module " + std::to_string(i);
  s.resize(64, '\0');
  return s;
}

std::string synthetic_iop_pack() {
  std::vector<PackedEntry> entries;
  for (int i = 0; i < SYNTH_IOP_PACK_ENTRIES; ++i) entries.push_back({uint16_t(i), synthetic_iop_module(i), ""});
  return packed_file(entries);
}

std::string synthetic_empty_tmx() { return tmx_pack({}); }

std::string synthetic_system_data() {
  std::string s(SYNTH_SYSDATA_SIZE, '\0');
  for (uint32_t slot = 0x10; slot <= 0x90; slot += 0x10) {
    const uint32_t off = synth_sysdata_offset(slot);
    std::memcpy(&s[slot], &off, 4);
    s[off] = char(slot / 16);
  }
  return s;
}

std::string synthetic_stage_file(const SynthStageHeader& h, size_t size) {
  std::string s = pattern(size, 77);
  auto put = [&s](size_t at, const void* v, size_t n) {
    if (at + n <= s.size()) std::memcpy(&s[at], v, n);
  };
  put(0, &h.regionWord, 2);
  if (s.size() > 3) s[3] = char(h.volume);
  put(4, &h.sizeWord, 4);
  put(8, &h.chrNum, 2);
  put(10, h.missionRk, 4);
  put(14, h.tbp, 4);
  return s;
}

std::string synthetic_com_file(int n, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char(i < 288 ? n + 1 : (i - 288 + size_t(n)) & 0xFF);
  const uint32_t option = 0xA0B0C0D0u + uint32_t(n);
  if (size >= 244) std::memcpy(&s[240], &option, 4);
  return s;
}

NumberedFiles synthetic_game_numbered() {
  std::string info(2048, '\0');
  info[328] = char(SYNTH_DISC_TYPE);
  NumberedFiles files = {
      {100000, info},
      {26, synthetic_system_data()},
      {5, pattern(3000, 5)},
      {4, pattern(5000, 4)},
      {23, pattern(2500, 23)},
      {15, pattern(1200, 15)},
      {17, synthetic_empty_tmx()},
      {1, synthetic_empty_tmx()},
      {21, synthetic_empty_tmx()},
      {30, synthetic_empty_tmx()},
      {31, pattern(700, 31)},
      {57, pattern(9600, 57)},
      {2500, pattern(SYNTH_SE_TABLE_SIZE, 25)},
      {10001, synthetic_stage_file()},
      {SYNTH_INSTALL_INFO, synthetic_install_info()},
      {SYNTH_OPENING_FILE, timeline_short(2, 150, u"OPENING")},
      {SYNTH_ENDING_FILE, timeline_short(1, 200, u"THE END")},
      {SYNTH_STAFF_FILE, timeline_short(2, 150, u"STAFF *ROLL")},
  };
  for (int n : SYNTH_COM_FILES) files[4250 + n] = synthetic_com_file(n);
  return files;
}
