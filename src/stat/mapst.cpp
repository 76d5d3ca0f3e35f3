/*
 * Keeps a fixed table of text labels, each at a world point or attached to a model, and draws them
 * over one view. Adding returns the entry's index plus one, which the caller needs for deleting
 * it; a stored slot of 0 marks an entry as free. NowMapString bounds the part of the table that
 * adding and drawing scan, so it may span freed entries. Drawing finds each label's world point,
 * projects it with the caller's matrix, and then uses the label's kind to pick colour and text.
 */
#include "src/stat/mapst.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkloader.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"

alignas(16) uint8_t AmapStrCol__S__src_stat_mapst[512];
gptr<const char> AmapString__S__src_stat_mapst[MAPSTR_KINDS];
char sp_anon_mapst_text[MAPSTR_KINDS * MAPSTR_TEXT_BYTES + 1];

alignas(16) MapStringSt MapString[MAPSTR_ENTRIES];
int32_t NowMapString;

namespace {
// Compared with the squared range, so a label added with range 0 is drawn at any distance.
constexpr float NO_LIMIT = 1e-7f;
constexpr uint32_t FAR_Z = 0xFFFFF0;
constexpr uint32_t LINE_ATTR = 0x2020C000;

const int32_t* colour_of(int kind) {
  // Four 32-bit components per kind make 16 bytes, so the 512-byte table covers kinds 0 to 31.
  return reinterpret_cast<const int32_t*>(AmapStrCol__S__src_stat_mapst) + 4 * kind;
}

void tex0(int n) { GS_SetTEX0_1(uint32_t(STA2_TEXTURE[n]), uint32_t(STA2_TEXTURE[n] >> 32)); }

// The world point a label stands at; false when the label is not drawn in this view.
bool label_point(const MapStringSt& e, int view, int mech, float out[4]) {
  const StModel* model = e.model.get();
  if (!model) {
    std::memcpy(out, e.offset, sizeof e.offset);
    return true;
  }
  const bool hidden = model->disp_flags & MODEL_DISP_HIDDEN;
  // The view mask counts only for labels with viewFilter set; a hidden model drops its label
  // either way.
  if (e.viewFilter && (!(model->view_mask >> view & 1) || hidden)) return false;
  if (hidden) return false;
  // A mech's own label would sit in its own view, unless the console only watches.
  if (mech >= 0 && mech < RK_SLOTS && model == &MyRK[mech] && !MyI.spectator) return false;
  switch (model->kind) {
    case 3:
    case 4:
      if (model->disp_flags & MODEL_DISP_NO_ATTACHED) return false;
      std::memcpy(out, model->pos, sizeof model->pos);
      break;
    case 1:
    case 2:
    case 8: {
      alignas(16) float centre[4];
      alignas(16) float body[4];
      alignas(16) float mtx[4][4];
      std::memcpy(body, model->body_offset, sizeof body);
      std::memcpy(mtx, model->mtx, sizeof mtx);
      // The body offset goes through the model's matrix, so the label's base point follows the
      // model as it turns.
      sceVu0ApplyMatrix(centre, mtx, body);
      std::memcpy(out, centre, sizeof centre);
      break;
    }
    default: std::memcpy(out, model->pos, sizeof model->pos); break;
  }
  // Added after any matrix work, so this offset stays along the world axes.
  for (int k = 0; k < 3; ++k) out[k] += e.offset[k];
  return true;
}
}  // namespace

void MAPSTR_Reset() {
  std::memset(static_cast<void*>(MapString), 0, sizeof MapString);
  NowMapString = 0;
}

int DF_RKSTAT_AddMapString(StModel* model, float x, float y, float z, float range, int kind) {
  int i = 0;
  while (i < NowMapString && MapString[i].slot != 0) ++i;
  // No freed entry was found below the bound, so the table has to grow by one.
  if (i == NowMapString) {
    if (NowMapString >= MAPSTR_ENTRIES) {
      plat_log("stat: DF_RKSTAT_AddMapString: all %d labels in use\n", MAPSTR_ENTRIES);
      return 0;
    }
    ++NowMapString;
  }
  MapStringSt& e = MapString[i];
  e.slot = uint8_t(i + 1);
  e.model = model;
  e.kind = int8_t(kind);
  e.offset[0] = x;
  e.offset[1] = y;
  e.offset[2] = z;
  e.offset[3] = 1.0f;
  e.range2 = range * range;
  return int8_t(i + 1);
}

void DF_RKSTAT_DelMapString(int slot) {
  if (slot < 1 || slot > MAPSTR_ENTRIES) {
    if (slot != 0) plat_log("stat: DF_RKSTAT_DelMapString: no label %d\n", slot);
    return;
  }
  MapString[slot - 1].slot = 0;
  // The bound drops by one at most. With three labels, deleting 2 and then 3 leaves it at 2, and
  // the free entry 2 is reused by the next add.
  if (slot == NowMapString) --NowMapString;
}

void DF_RKSTAT_DrawMapStringEx(int view, float m[4][4]) {
  const StSortieCtrl* ctrl = g_sortie.ctrl.get();
  if (ctrl && ctrl->halt == 1) return;
  if (view < 0 || view >= SORTIE_VIEWS) return;
  const int mech = ViewCamID[view];
  GSX_SetWindowSize(256, 224, 4, 3);
  GS_NewList();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_FlushList();
  sceGsSyncPath(0, 0);
  const int n = NowMapString < MAPSTR_ENTRIES ? NowMapString : MAPSTR_ENTRIES;
  for (int i = 0; i < n; ++i) {
    const MapStringSt& e = MapString[i];
    if (!e.slot) continue;
    if (e.kind < 0 || e.kind >= MAPSTR_KINDS) {
      plat_log("stat: map label %d of kind %d not drawn\n", i + 1, e.kind);
      continue;
    }
    alignas(16) float p[4];
    if (!label_point(e, view, mech, p)) continue;
    p[3] = 1.0f;
    if (e.range2 > NO_LIMIT) {
      const float* eye = CAM[0].eye;
      const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
      if (e.range2 < dx * dx + dy * dy + dz * dz) continue;
    }
    int32_t s[4];
    DF_CALC_ScreenPointEx(s, p, m);
    // The unsigned cast turns a negative depth into a huge value, so one test rejects both ends.
    if (uint32_t(s[2]) > FAR_Z) continue;
    const int32_t* colour = colour_of(e.kind);
    if (s[0] >= 0x6A00 && s[0] <= 0x9400 && s[1] >= 0x7900 && s[1] <= 0x8900) {
      const int32_t line[8] = {s[0], s[1], 0xFFFFFA, 16, s[0] + 512, s[1] - 256, 0xFFFFFA, 16};
      DF_Draw2DLine_Color(colour, line, LINE_ATTR);
    }
    // Screen units are sixteenths of a pixel, and Y is doubled: (0x8000, 0x8000) gives X = 256 +
    // 32 = 288 and Y = 112 * 2 - 40 = 184. The shift puts the text at the line's far end, 32 to
    // the right and 8 above it.
    const float X = float(s[0] - 0x7000) / 16.0f + 32.0f;
    const float Y = float(s[1] - 0x7900) / 16.0f * 2.0f - 40.0f;
    if (X < -512.0f || X > 512.0f || Y < -224.0f || Y > 448.0f) continue;
    const char* text = AmapString__S__src_stat_mapst[e.kind].get();
    if (!text) continue;  // a label without a text draws nothing
    GS_NewList();
    GS_SetRGBA(colour[0], colour[1], colour[2], colour[3]);
    if (ViewNum == 1) tex0(5);
    else tex0(ginfo[view < 2 ? view : 0].makerCode != 0 ? 9 : 8);
    StatFont_DrawString(int(X), int(Y), -1, -1, text, 0x111);
    GS_FlushList();
  }
  sceGsSyncPath(0, 0);
}
