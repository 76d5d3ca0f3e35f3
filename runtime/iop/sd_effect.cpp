// Sound device library: effect (reverb) presets, their work areas and the clearing of those areas.
#include <algorithm>
#include <cstring>

#include "runtime/iop/sd.h"
#include "runtime/iop/sd_int.h"

namespace sd::detail {

namespace {

// Per mode: the work-area size in bytes and 32 values in writing order: the two all-pass delays
// (core addresses 4 and 5), eight coefficients (core values 8-15), twenty offsets (core addresses
// 6-25) and the two input coefficients (core values 16 and 17). Offsets count 8-byte units. Modes
// 7 and 8 hold the results for delay 127.
struct Preset {
  uint32_t bytes;
  uint16_t v[32];
};
constexpr Preset kPresets[10] = {
    {16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {9920, {125, 91, 28032, 21688, 48848, 0, 0, 47744, 22528, 21248, 1238, 819, 1008, 551, 884, 495,
            822, 439, 821, 438, 820, 437, 820, 437, 820, 437, 436, 310, 184, 92, 32768, 32768}},
    {8000, {51, 37, 28912, 20392, 48352, 17424, 49392, 39936, 21120, 20160, 996, 795, 932, 687, 882, 614,
            796, 605, 604, 398, 559, 309, 466, 183, 399, 181, 180, 128, 76, 38, 32768, 32768}},
    {18496, {177, 127, 28912, 20392, 48352, 17680, 48880, 46272, 21120, 20160, 2308, 1899, 2084, 1631,
             1954, 1558, 1900, 1517, 1516, 1070, 1295, 773, 1122, 695, 1071, 613, 612, 434, 256, 128,
             32768, 32768}},
    {28640, {227, 169, 28512, 20392, 48352, 17680, 48880, 42624, 22144, 21184, 3579, 2904, 3337, 2620,
             3033, 2419, 2905, 2266, 2265, 1513, 2028, 1200, 1775, 978, 1514, 797, 796, 568, 340, 170,
             32768, 32768}},
    {44512, {421, 313, 24576, 20480, 19456, 47104, 48128, 49152, 24576, 23552, 5562, 4539, 5314, 4285,
             4540, 3521, 4544, 3523, 3520, 2497, 3012, 1985, 2560, 1741, 2498, 1473, 1472, 1050, 628, 314,
             32768, 32768}},
    {63168, {829, 561, 32256, 20480, 46080, 45056, 19456, 45056, 24576, 21504, 7894, 6705, 7444, 6203,
             7106, 5810, 6706, 5615, 5614, 4181, 4916, 3885, 4598, 3165, 4182, 2785, 2784, 1954, 1124, 562,
             32768, 32768}},
    {98368, {3, 3, 32767, 32767, 0, 0, 0, 33024, 0, 0, 8189, 4093, 4105, 9, 0, 0, 4105, 9, 8191, 8191,
             8190, 8190, 8190, 8190, 8190, 8190, 4104, 4100, 8, 4, 32768, 32768}},
    {98368, {3, 3, 32767, 32767, 0, 0, 0, 0, 0, 0, 8189, 4093, 4105, 9, 0, 0, 4105, 9, 8191, 8191, 8190,
             8190, 8190, 8190, 8190, 8190, 4104, 4100, 8, 4, 32768, 32768}},
    {15360, {23, 19, 28912, 20392, 48352, 17680, 48880, 34048, 24448, 21696, 881, 687, 741, 479, 688, 471,
             856, 618, 470, 286, 301, 177, 287, 89, 416, 227, 88, 64, 40, 20, 32768, 32768}},
};

// The values that depend on delay and feedback (7, 10, 11, 12, 16, 26, 27).
constexpr uint32_t kDelayMask = 0x0C011C80;
constexpr uint32_t kAttrEffect = 2;
constexpr int kModes = 10;

bool delayed(int mode) { return mode == 7 || mode == 8; }

void prepare(uint16_t* v, int mode, int32_t delay, int32_t feedback) {
  std::memcpy(v, kPresets[mode].v, sizeof kPresets[mode].v);
  if (!delayed(mode)) return;
  const int32_t d = 32 * (delay + 1);
  v[10] = static_cast<uint16_t>(2 * d - v[0]);
  v[11] = static_cast<uint16_t>(d - v[1]);
  v[16] = static_cast<uint16_t>(v[17] + d);
  v[12] = static_cast<uint16_t>(v[13] + d);
  v[26] = static_cast<uint16_t>(v[28] + d);
  v[27] = static_cast<uint16_t>(v[29] + d);
  v[7] = static_cast<uint16_t>(feedback * 258);
}

// An offset in 8-byte units into the pair of registers of core address kind.
void write_offset(int core, int kind, uint16_t v) {
  const uint32_t r = creg(core, R_EFX_OFS + 4 * static_cast<uint32_t>(kind - 4));
  RegWrite(r, static_cast<uint16_t>(v >> 14));
  RegWrite(r + 2, static_cast<uint16_t>(v * 4));
}

void write_coef(int core, int n, uint16_t v) { RegWrite(creg(core, R_COEF + 2 * static_cast<uint32_t>(n)), v); }

// Value k when the mask has bit k (a mask of 0 writes all).
void write_preset(int core, const uint16_t* v, uint32_t mask) {
  for (int k = 0; k < 32; ++k) {
    if (mask && !(mask & (1u << k))) continue;
    if (k < 2)
      write_offset(core, 4 + k, v[k]);
    else if (k < 10)
      write_coef(core, k - 2, v[k]);
    else if (k < 30)
      write_offset(core, 6 + (k - 10), v[k]);
    else
      write_coef(core, 8 + (k - 30), v[k]);
  }
}

void write_depth(int core, int16_t left, int16_t right) {
  RegWrite(creg(core, R_EVOLL), static_cast<uint16_t>(left));
  RegWrite(creg(core, R_EVOLR), static_cast<uint16_t>(right));
}

// The work area of a mode ends at the last byte of the 128 KB block the effect end lies in.
uint32_t area_start(int core, int mode) {
  const uint32_t hi = RegRead(creg(core, R_EEA));
  return (hi + 1) * 0x20000 - area_size(mode);
}

// The checks both clearings make; 1 when there is work, 0 for mode 0, else an error.
int clear_check(int channel, int mode) {
  if (mode == 0) return 0;
  if (mode < 0 || mode >= kModes) return kErrArg;
  if (dma_busy(channel)) return kErrBusy;
  if (!g.core[channel].idle) return kErrNotCollected;
  if (in_intr()) return kErrIntr;
  return 1;
}

// The pieces that zero a mode's work area: a first 64-byte write when the size is not a whole
// number of 64-byte blocks, then 1,024 bytes at a time (the last piece shorter).
int pieces_of(int core, int mode, Piece* out) {
  const uint32_t start = area_start(core, mode), size = area_size(mode), end = start + size;
  int n = 0;
  uint32_t p = start;
  if (size % 64) {
    out[n++] = {start, 64};
    p += size % 64;
  }
  for (; p < end && n < kPieces; p += 1024) out[n++] = {p, std::min<uint32_t>(1024, end - p)};
  return n;
}

// Next piece of a background clearing; the last one ends like any voice transfer.
void clean_next(int core, void*) {
  CoreState& c = g.core[core];
  const Piece& p = c.pieces[c.piece_next++];
  if (c.piece_next >= c.piece_count) c.chained = nullptr;
  set_tsa(core, p.address);
  dma_start(core, false, g_hw.zero_area, p.bytes);
}

// What SetEffectAttr and SetEffectMode share: effects off around the change, the previous area
// cleared first when asked, then depths, preset and start; the new area cleared (waiting or in
// the background) when asked.
int apply(int core, int mode_word, int previous, const uint16_t* v, int16_t left, int16_t right, bool background) {
  CoreState& c = g.core[core];
  const int mode = mode_word & 0xFF;
  const int channel = (mode_word >> 9) & 1;
  const bool clear = (mode_word & 0x100) != 0;
  c.fx_start = area_start(core, mode);
  const bool on = GetCoreAttr(kAttrEffect | static_cast<uint32_t>(core)) != 0;
  if (on) SetCoreAttr(kAttrEffect | static_cast<uint32_t>(core), 0);
  if (clear && on) ClearEffectWorkArea(core, channel, previous);
  write_depth(core, left, right);
  write_preset(core, v, 0);
  RegWrite(creg(core, R_ESAH), static_cast<uint16_t>(c.fx_start >> 17));
  RegWrite(creg(core, R_ESAL), static_cast<uint16_t>(c.fx_start >> 1));
  int result = 0;
  if (clear)
    result = background ? CleanEffectWorkArea(core, channel, mode) : ClearEffectWorkArea(core, channel, mode);
  if (on) SetCoreAttr(kAttrEffect | static_cast<uint32_t>(core), 1);
  return result;
}

}  // namespace

uint32_t area_size(int mode) { return mode >= 0 && mode < kModes ? kPresets[mode].bytes : 0; }

void reset_effects() {
  for (CoreState& c : g.core) {
    c.fx_mode = c.fx_delay = c.fx_feedback = 0;
    c.fx_start = 0;
    c.piece_count = c.piece_next = 0;
  }
}

}  // namespace sd::detail

namespace sd {

using namespace detail;

int SetEffectAttr(int core, const EffectAttr* attr) {
  if (!attr || (attr->mode & 0xFF) >= kModes) return kErrArg;
  core &= 1;
  CoreState& c = g.core[core];
  const int mode = attr->mode & 0xFF, previous = c.fx_mode;
  c.fx_mode = mode;
  if (delayed(mode)) {
    c.fx_delay = attr->delay;
    c.fx_feedback = attr->feedback;
  }
  uint16_t v[32];
  prepare(v, mode, c.fx_delay, c.fx_feedback);
  return apply(core, attr->mode, previous, v, attr->depth_l, attr->depth_r, false);
}

int SetEffectMode(int core, const EffectAttr* attr) {
  if (!attr || (attr->mode & 0xFF) >= kModes) return kErrArg;
  core &= 1;
  CoreState& c = g.core[core];
  const int mode = attr->mode & 0xFF, previous = c.fx_mode;
  c.fx_mode = mode;
  c.fx_delay = c.fx_feedback = 0;
  return apply(core, attr->mode, previous, kPresets[mode].v, 0, 0, true);
}

int SetEffectModeParams(int core, const EffectAttr* attr) {
  core &= 1;
  CoreState& c = g.core[core];
  if (!attr || (attr->mode & 0xFF) >= kModes || (attr->mode & 0xFF) != c.fx_mode) return kErrArg;
  if (delayed(c.fx_mode)) {
    c.fx_delay = attr->delay;
    c.fx_feedback = attr->feedback;
    uint16_t v[32];
    prepare(v, c.fx_mode, c.fx_delay, c.fx_feedback);
    write_preset(core, v, kDelayMask);
  }
  write_depth(core, attr->depth_l, attr->depth_r);
  return 0;
}

int GetEffectAttr(int core, EffectAttr* attr) {
  if (!attr) return kErrArg;
  core &= 1;
  const CoreState& c = g.core[core];
  attr->core = core;
  attr->mode = c.fx_mode;
  attr->depth_l = static_cast<int16_t>(RegRead(creg(core, R_EVOLL)));
  attr->depth_r = static_cast<int16_t>(RegRead(creg(core, R_EVOLR)));
  attr->delay = c.fx_delay;
  attr->feedback = c.fx_feedback;
  return 0;
}

int ClearEffectWorkArea(int core, int channel, int mode) {
  channel &= 1;
  const int check = clear_check(channel, mode);
  if (check <= 0) return check;
  CoreState& c = g.core[channel];
  // The clearing's own transfer ends must not reach the module's handler or callback.
  const TransHandler handler = c.handler;
  const TransCallback callback = c.callback;
  c.handler = nullptr;
  c.callback = nullptr;
  Piece pieces[kPieces];
  const int n = pieces_of(core & 1, mode, pieces);
  int result = 0;
  for (int i = 0; i < n && result >= 0; ++i) {
    result = VoiceTrans(channel, 0, g_hw.zero_area, pieces[i].address, pieces[i].bytes);
    if (result >= 0) VoiceTransStatus(channel, 1);
  }
  c.handler = handler;
  c.callback = callback;
  return result < 0 ? result : 0;
}

int CleanEffectWorkArea(int core, int channel, int mode) {
  channel &= 1;
  const int check = clear_check(channel, mode);
  if (check <= 0) return check;
  CoreState& c = g.core[channel];
  c.piece_count = pieces_of(core & 1, mode, c.pieces);
  c.piece_next = 1;
  c.chained = c.piece_count > 1 ? clean_next : nullptr;
  const int result = VoiceTrans(channel, 0, g_hw.zero_area, c.pieces[0].address, c.pieces[0].bytes);
  if (result < 0) c.chained = nullptr;
  return result < 0 ? result : 0;
}

}  // namespace sd
