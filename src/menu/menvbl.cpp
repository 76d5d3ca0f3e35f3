#include "src/menu/menvbl.h"

#include <algorithm>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "src/gfx/envbl.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/model.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "src/stage/stage.h"

stEnvBallMng EnvBallMng;
namespace menvbl {
alignas(16) uint8_t Envballbuf[MENVBL_BUF_BYTES];
}  // namespace menvbl

namespace {

// What the ball's drawing may write at most: matrices, two drawing environments, the calls and
// the GS state put back.
constexpr uint32_t ENVBALL_DRAW_BYTES = 16 * 128;

void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Points the three sections of every object record at the data after the records. False (with
// the reason) when a section would pass the end of the copy.
bool relocate(uint32_t n, uint32_t size, const char** why) {
  uint64_t p = 16 + uint64_t(MENVBL_OBJECT) * n;
  if (p > size) {
    *why = "object records";
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = menvbl::Envballbuf + 16 + MENVBL_OBJECT * i;
    const uint32_t a = rd16(r + 48), b = rd16(r + 56), c = rd16(r + 64);
    const uint64_t first = p;
    for (uint32_t k = 0; k < a; ++k) {
      if (p + 2 > size) {
        *why = "first section";
        return false;
      }
      p += 32 * (uint64_t(rd16(menvbl::Envballbuf + p)) + 1);
    }
    if (p > size) {
      *why = "first section";
      return false;
    }
    const uint64_t second = p;
    p += 16 * uint64_t(b);
    const uint64_t third = p;
    p += 16 * uint64_t(c);
    if (p > size) {
      *why = "second and third sections";
      return false;
    }
    wr32(r + 52, gaddr(menvbl::Envballbuf + first));
    wr32(r + 60, gaddr(menvbl::Envballbuf + second));
    wr32(r + 68, gaddr(menvbl::Envballbuf + third));
  }
  return true;
}

}  // namespace

void* DF_MENVBL_Init(void* area) {
  std::memset(&EnvBallMng, 0, sizeof EnvBallMng);
  auto* packets = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(area) + 15) & ~uintptr_t(15));
  EnvBallMng.packetTop = packets;

  // The ball is disc data: the copy keeps to its entry, and the walk to the copy.
  void* block = MenuMng.menuData;
  const auto* data = static_cast<const uint8_t*>(DF_MDATA_GetData(block, MENVBL_BALL_ENTRY));
  const uint32_t size = data ? std::min(menu_data_extent(block, MENVBL_BALL_ENTRY), MENVBL_BUF_BYTES) : 0;
  std::memset(menvbl::Envballbuf, 0, sizeof menvbl::Envballbuf);
  if (size) std::memcpy(menvbl::Envballbuf, data, size);
  uint32_t n = size >= 16 ? rd32(menvbl::Envballbuf + 8) & 0xFFFF : 0;
  const char* why = nullptr;
  if (size && !relocate(n, size, &why)) {
    plat_log("menvbl: ball model of %u object(s) passes its %u bytes at its %s; not drawn", n, size, why);
    n = 0;
  }

  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  Envball.obj_num = Envball.obj_table_num = uint16_t(n);
  if (n) {
    auto* work = static_cast<uint8_t*>(DF_MMM_Alloc(0, int(MENVBL_WORK * n)));
    if (work) std::memset(work, 0, MENVBL_WORK * n);
    auto* objects = reinterpret_cast<ObjectSt*>(work);
    for (uint32_t i = 0; objects && i < n; ++i) {
      ObjectSt& o = objects[i];
      std::memcpy(&o, menvbl::Envballbuf + 16 + MENVBL_OBJECT * i, 32);
      o.mtx = static_cast<float(*)[4][4]>(DF_MMM_Alloc(1, 4));
      o.draw_mtx = static_cast<float(*)[4][4]>(DF_MMM_Alloc(1, 4));
    }
    Envball.objects = objects;
    Envball.rest = reinterpret_cast<OmdRestSt*>(menvbl::Envballbuf + 16);
  }
  uint8_t* end = OutputOMD_EnvBall(&Envball, packets);
  EnvBallMng.packetEnd = end;
  DF_MDRAW_Tm2LoadImageQV(DF_MDATA_GetData(MenuMng.block4009, 0), 0, 0);
  return end + 128;
}

void DF_MENVBL_Play() { sceVu0UnitMatrix(Envball.mtx); }

void DF_MENVBL_MakeVu1Packet() {
  auto* c = static_cast<uint32_t*>(MPktCurrentp.get());
  if (c && mpkt_fits(c, ENVBALL_DRAW_BYTES)) {
    DF_MkDL_EnvBall(&c, 0, 0x3C00, 0x3BC0, &Envball);
    MPktCurrentp = c;
  }
  DF_MVIEW_MakeVU1Packet();
}
