/*
 * Keeps two camera views and turns each one's position, angles and field of view into matrices and
 * VU1 packets. The setters place both views at once, while a motion belongs to one view and is
 * advanced by the per-frame play call, which then rebuilds the matrices of both. The main view's
 * packet sends the stored matrices as they are, so an update must come before it; the my-view
 * packet makes its own. Camera, motion and light rows come from the shared menu data block.
 */
#include "src/menu/mview.h"

#include <algorithm>
#include <cstring>

#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "runtime/plat/bytes.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"

stMView MViewMng[2];
gptr<stMView> MViewp;
gptr<stMView> MWorkViewp;
// The light sets live in the menu data; the views point at them.
gptr<uint8_t> MLightMng;
int32_t MLightSetCount;

namespace {

constexpr float DEG2RAD = 0.017453292f;
constexpr float RAD2DEG = 57.295776f;
constexpr float HALF_PI = 1.5707964f;
constexpr uint32_t TAG_CNT = 0x10000000, VIF_DIRECT = 0x51000000;
constexpr uint64_t GIF_EOP = 1ull << 15;
enum : uint64_t {
  R_CLAMP_1 = 0x08, R_XYOFFSET_1 = 0x18, R_XYOFFSET_2 = 0x19, R_SCISSOR_1 = 0x40, R_SCISSOR_2 = 0x41,
  R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47, R_TEST_2 = 0x48, R_PABE = 0x49,
};
constexpr uint64_t FULL_SCISSOR = 639ull << 16 | 447ull << 48;
// GS offsets count sixteenths of a pixel: 0x6C00 is 1728, or 2048 - 320, and 0x7200 is 1824, or
// 2048 - 224. The projection centre of 2048, 2048 in the view-screen matrix thus lands in the
// middle of a 640 by 448 picture.
constexpr uint64_t SCREEN_OFFSET = 0x6C00ull | 0x7200ull << 32;

float rdf32(const void* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// The rows of a table entry of the menu data: only whole rows inside the entry count.
const uint8_t* table_rows(int entry, uint32_t rowBytes, uint32_t* count) {
  *count = 0;
  void* block = MenuMng.menuData;
  auto* data = static_cast<const uint8_t*>(DF_MDATA_GetData(block, entry));
  // The extent includes the 16-byte head: 100 bytes with 32-byte rows give (100 - 16) / 32 = 2
  // rows, and the last 20 bytes stay unread. The count can be 0 beside a valid pointer, so callers
  // test the count.
  const uint32_t extent = menu_data_extent(block, entry);
  if (!data || extent < 16) return nullptr;
  *count = (extent - 16) / rowBytes;
  return data + 16;
}

// The first motion row with the id, else the first row; null without rows.
const uint8_t* motion_row(int id) {
  uint32_t n;
  const uint8_t* rows = table_rows(MVIEW_MOTION_ENTRY, MVIEW_MOTION_ROW, &n);
  if (!n) return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    if (int16_t(rd16(rows + MVIEW_MOTION_ROW * i)) == id) return rows + MVIEW_MOTION_ROW * i;
  return rows;
}

// The last camera row with the id, else the first row; null without rows.
const uint8_t* camera_row(int id) {
  uint32_t n;
  const uint8_t* rows = table_rows(MVIEW_CAMERA_ENTRY, MVIEW_CAMERA_ROW, &n);
  if (!n) return nullptr;
  const uint8_t* found = rows;
  for (uint32_t i = 0; i < n; ++i)
    if (int16_t(rd16(rows + MVIEW_CAMERA_ROW * i + 24)) == id) found = rows + MVIEW_CAMERA_ROW * i;
  return found;
}

// Rows store angles in degrees and the view works in radians, but the field of view stays in
// degrees. The low half of the word is the row's id.
void camera_of(stMViewCam* c, const uint8_t* row) {
  for (int i = 0; i < 3; ++i) {
    c->pos[i] = rdf32(row + 4 * i);
    c->ang[i] = rdf32(row + 12 + 4 * i) * DEG2RAD;
  }
  c->word = rd32(row + 24);
  c->fov = rdf32(row + 28);
}

// Light sets are disc data too: only whole sets inside the entry are used.
void set_light_sets() {
  MLightMng = static_cast<uint8_t*>(DF_MDATA_GetData(MenuMng.menuData, MVIEW_LIGHT_ENTRY));
  const uint32_t extent = menu_data_extent(MenuMng.menuData, MVIEW_LIGHT_ENTRY);
  MLightSetCount = MLightMng && extent >= 16 ? int32_t((extent - 16) / MVIEW_LIGHT_SET) : 0;
}

// Going idle also cancels a motion under way. The screen distance is taken as given here; a motion
// step instead derives it from the field of view.
void reset_view(stMView* v, const float* pos, const float* ang, float fov, float scrz) {
  std::memcpy(v->pos, pos, sizeof v->pos);
  std::memcpy(v->ang, ang, sizeof v->ang);
  v->fov = fov;
  v->scrDist = scrz;
  v->offX = v->offY = 0.0f;
  v->counter = 0;
  v->state = MVIEW_IDLE;
}

void point_views() {
  MViewp = &MViewMng[0];
  MWorkViewp = &MViewMng[1];
}

float ease(float start, float end, float s) { return start + (end - start) * 0.5f * (s + 1.0f); }

void step(stMView* v) {
  const int n = ++v->counter;
  const int N = v->duration;
  // A duration of 0 or 1 lands on the end at the first step. Past this test N is at least 2, so h
  // is at least 1 and can be divided by.
  if (n < N) {
    const int h = N / 2;
    const int d = n < h ? h - n : n - h;
    // The angle climbs from the -90 degree side through 0, so the sine makes the glide start and
    // end slowly. With N = 60 and n = 15, h is 30, a is -45 degrees, s is about -0.707 and the
    // view has covered about 15 percent of the way; at n = 30 it is halfway.
    float a = float(d) * HALF_PI / float(h);
    if (n < h) a = -a;
    const float s = tqmath_SinVU0(a);
    for (int i = 0; i < 3; ++i) {
      v->pos[i] = ease(v->start.pos[i], v->end.pos[i], s);
      v->ang[i] = ease(v->start.ang[i], v->end.ang[i], s);
    }
    v->fov = ease(v->start.fov * DEG2RAD, v->end.fov * DEG2RAD, s) * RAD2DEG;
  } else {
    // The exact end pose must be in place before chaining, because a next motion with start id -1
    // begins from the pose held here.
    std::memcpy(v->pos, v->end.pos, 12);
    v->pos[3] = 1.0f;
    std::memcpy(v->ang, v->end.ang, 12);
    v->fov = v->end.fov;
    if (v->next != -1)
      DF_MVIEW_MotionStart(v, v->next);
    else
      v->state = MVIEW_IDLE;
  }
  v->scrDist = DF_MFUNC_CalcScrzFromViewRad(v->fov * DEG2RAD);
}

// The position to VU1 74, the world-screen matrix to 0 and the world-view matrix to 28.
void camera_data(const stMView* v, bool matrices_only) {
  void* p = MPktCurrentp;
  if (!matrices_only) p = DF_MPKT_MakeUnpack(p, 74, 1, v->pos);
  p = DF_MPKT_MakeUnpack(p, 0, 4, v->worldScreen);
  p = DF_MPKT_MakeUnpack(p, 28, 4, v->worldView);
  MPktCurrentp = p;
}

// The menu's GS drawing state: ten A+D writes in one DIRECT.
void gs_state() {
  uint8_t* q = static_cast<uint8_t*>(MPktCurrentp.get());
  if (!q || !mpkt_fits(q, 16 * 13)) return;
  const uint64_t regs[10][2] = {
      {0, R_PABE},
      {0x0A, R_ALPHA_1},
      {0x68 | 0x40ull << 32, R_ALPHA_2},
      {0x7000F, R_TEST_1},
      {0x50FF5, R_TEST_2},
      {0, R_CLAMP_1},
      {FULL_SCISSOR, R_SCISSOR_1},
      {FULL_SCISSOR, R_SCISSOR_2},
      {SCREEN_OFFSET, R_XYOFFSET_1},
      {SCREEN_OFFSET, R_XYOFFSET_2},
  };
  // The DMA count of 12 leaves out the tag's own quadword, and DIRECT's 11 covers the GIF tag and
  // ten register writes. DIRECT fills the last word of its quadword so that its data starts on a
  // 16-byte boundary.
  const uint32_t head[8] = {TAG_CNT | 12, 0, 0, 0, 0, 0, 0, VIF_DIRECT | 11};
  std::memcpy(q, head, 32);
  const uint64_t tag[2] = {10 | GIF_EOP | 1ull << 60, 0xE};
  std::memcpy(q + 32, tag, 16);
  std::memcpy(q + 48, regs, sizeof regs);
  MPktCurrentp = q + 16 * 13;
}

}  // namespace

uint32_t menu_data_extent(void* block, int index) {
  auto* data = static_cast<uint8_t*>(DF_MDATA_GetData(block, index));
  if (!data) return 0;
  const auto* head = static_cast<const MDataHead*>(block);
  const auto* entries = reinterpret_cast<const MDataEntry*>(static_cast<const uint8_t*>(block) + sizeof(MDataHead));
  const uint32_t base = gaddr(block);
  const uint32_t at = gaddr(data) - base;
  // Starts at the block's end and drops to the nearest data offset above this one. With this data
  // at 0x100 and others at 0x80 and 0x200, the result is 0x100 bytes. An entry sharing the same
  // offset does not shorten it.
  uint32_t end = uint32_t(head->size);
  // The other entries' data bounds this one. The table is read as it stands (nothing relocated):
  // it ends at its count, or for an uncounted block where the first data begins.
  uint32_t table_end = end;
  for (uint32_t i = 0; 16 + 16 * (i + 1) <= table_end && (head->count == 0 || int64_t(i) < head->count); ++i) {
    const MDataEntry& e = entries[i];
    const uint32_t off = e.relocated ? (e.data.addr ? e.data.addr - base : 0) : e.data.addr;
    if (!off || off >= uint32_t(head->size)) continue;
    // Entries lie ahead of the data, so the lowest offset seen also ends the walk: first data at
    // 80 leaves room for four entries, 16 + 16 * 4.
    if (off < table_end) table_end = std::max<uint32_t>(off, 16);
    if (off > at && off < end) end = off;
  }
  return end > at ? end - at : 0;
}

void DF_MVIEW_Init() {
  const float pos[4] = {0.0f, -5.0f, -35.0f, 1.0f};
  const float ang[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    stMView* v = &MViewMng[i];
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    reset_view(v, pos, ang, 30.0f, i == 0 ? MVIEW_MAIN_SCRZ : MVIEW_WORK_SCRZ);
    v->next = -1;
  }
  set_light_sets();
  point_views();
}

void DF_MVIEW_Set(const float* pos, const float* angDeg, float fov) {
  const float ang[4] = {angDeg[0] * DEG2RAD, angDeg[1] * DEG2RAD, angDeg[2] * DEG2RAD, 0.0f};
  for (int i = 0; i < 2; ++i) reset_view(&MViewMng[i], pos, ang, fov, i == 0 ? MVIEW_MAIN_SCRZ : MVIEW_WORK_SCRZ);
  set_light_sets();
  point_views();
}

// Jumps both views to the end camera of the motion row, without a glide. If no row is found, both
// stay as they were. The matrices follow at the next update.
void DF_MVIEW_SetID(int id) {
  const uint8_t* motion = motion_row(id);
  const uint8_t* row = motion ? camera_row(int16_t(rd16(motion + 4))) : nullptr;
  if (!row) return;
  stMViewCam c;
  camera_of(&c, row);
  const float pos[4] = {c.pos[0], c.pos[1], c.pos[2], 1.0f};
  const float ang[4] = {c.ang[0], c.ang[1], c.ang[2], 0.0f};
  for (int i = 0; i < 2; ++i) reset_view(&MViewMng[i], pos, ang, c.fov, i == 0 ? MVIEW_MAIN_SCRZ : MVIEW_WORK_SCRZ);
}

// All rows are looked up before the view is written, so a failed start leaves its present motion
// intact. A start id of -1 glides from the current pose.
void DF_MVIEW_MotionStart(stMView* v, int id) {
  if (!v) return;
  const uint8_t* motion = motion_row(id);
  if (!motion) return;
  const int startId = int16_t(rd16(motion + 2));
  const uint8_t* endRow = camera_row(int16_t(rd16(motion + 4)));
  const uint8_t* startRow = startId == -1 ? nullptr : camera_row(startId);
  if (!endRow || (startId != -1 && !startRow)) return;
  if (startRow) {
    camera_of(&v->start, startRow);
  } else {
    std::memcpy(v->start.pos, v->pos, 12);
    std::memcpy(v->start.ang, v->ang, 12);
    v->start.word = 0;
    v->start.fov = v->fov;
  }
  camera_of(&v->end, endRow);
  v->next = int16_t(rd16(motion + 8));
  v->counter = 0;
  // The row's duration is halved: 120 there gives 60 steps.
  v->duration = int16_t(int16_t(rd16(motion + 6)) / 2);
  v->state = MVIEW_MOVING;
}

int DF_MVIEW_MotionSync(const stMView* v) { return v && v->state == MVIEW_IDLE ? 1 : 0; }

int DF_MVIEW_ChangeSync() { return 1; }

void DF_MVIEW_Play() {
  for (stMView& v : MViewMng) {
    if (v.state == MVIEW_MOVING) step(&v);
    DF_MVIEW_UpdateMatrix(&v);
  }
}

void DF_MVIEW_UpdateMatrix(stMView* v) {
  // Must precede the new product. A second update in the same frame replaces the previous frame's
  // matrix with this frame's.
  std::memcpy(v->prevWorldScreen, v->worldScreen, sizeof v->worldScreen);
  float t[4][4], r[4][4];
  sceVu0UnitMatrix(t);
  // The view matrix undoes the camera's placement, hence the negated position here and the negated
  // angles below.
  const float back[4] = {-v->pos[0], -v->pos[1], -v->pos[2], 0.0f};
  sceVu0TransMatrix(t, t, back);
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixY(r, r, -DF_MFUNC_AngForm(v->ang[1]));
  sceVu0RotMatrixX(r, r, -DF_MFUNC_AngForm(v->ang[0]));
  sceVu0RotMatrixZ(r, r, -DF_MFUNC_AngForm(v->ang[2]));
  sceVu0MulMatrix(v->worldView, r, t);
  float aspect = 1.0f, d = v->scrDist;
  if (hook_view_screen) hook_view_screen(3, &aspect, &d);
  sceVu0ViewScreenMatrix(v->viewScreen, d, aspect, 0.94f, 2048.0f + v->offX, 2048.0f + v->offY, 0.0f, 65535.0f,
                         10.0f, 65536.0f);
  sceVu0MulMatrix(v->worldScreen, v->viewScreen, v->worldView);
}

void DF_MVIEW_MakeVU1Packet() {
  stMView* v = MViewp;
  if (!v || !MPktCurrentp) return;
  MPktCurrentp = DF_MPKT_MakeUnpack(MPktCurrentp, 74, 1, v->pos);
  gs_state();
  camera_data(v, true);
}

void DF_MVIEW_MakeVU1PacketMyView(stMView* v) {
  if (!v || !MPktCurrentp) return;
  DF_MVIEW_UpdateMatrix(v);
  camera_data(v, false);
}

void DF_MVIEW_MakeWorkVU1Packet() { DF_MVIEW_MakeVU1PacketMyView(MWorkViewp); }
