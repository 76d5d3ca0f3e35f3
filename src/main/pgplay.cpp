/*
 * Keeps one global cutscene manager: PolygInit zeroes it, PolygRegist builds the player inside it
 * and then records a pack, and PolygProc steps it. PolygInit has to come first, because PGP_Create
 * leaves the playing flag as it finds it.
 */
#include "src/main/pgplay.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"

// The playback routines this build does not carry.
extern "C" [[noreturn]] void PGP_SetPGBFile();
extern "C" [[noreturn]] void __pgplay_PgpPolygProc();

PgpMngSt g_PgpMng;
int s_bDeleteSFX;

namespace {
constexpr float kFrameMs = 16.666668f;
const char pgplay_polyg_name[] = "test";
}  // namespace

void PolygInit() { std::memset(&g_PgpMng, 0, sizeof g_PgpMng); }

void* PolygRegist(void* pack, const void* end) {
  PGP_Create(&g_PgpMng);
  return PGP_RegistPGBPack(&g_PgpMng, pack, end);
}

int PolygProc() { return PGP_Proc(&g_PgpMng); }

void PolygStart(int, int) { PGP_SetPGBFile(); }

void PGP_Create(PgpMngSt* mng) {
  mng->state = 0;
  mng->created = 1;
  mng->frame_ms = kFrameMs;
  tqPs2PolyG_Init(&mng->player);
  tqPs2PolyG_Create(&mng->player, pgplay_polyg_name, kFrameMs);
  tqPs2PolyG_AllocBuffer(&mng->player, Memm_Alloc(1, PGP_WORK_SIZE, 128), PGP_WORK_SIZE);
  mng->pack = nullptr;
  mng->words[0] = mng->words[1] = 0;
  mng->model = 0xFF00;
}

void* PGP_RegistPGBPack(PgpMngSt* mng, void* pack, const void* end) {
  mng->pack = nullptr;
  if (!pack) return nullptr;
  auto* b = static_cast<uint8_t*>(pack);
  // An end at or before the pack counts as no room, so the size check below rejects it.
  const int64_t room = end > pack ? static_cast<const uint8_t*>(end) - b : 0;
  uint32_t size = 0;
  // The size is read once the section can hold the bytes up to PGB_FIRST_CUT; otherwise it stays 0
  // and is logged as 0.
  if (room >= PGB_FIRST_CUT) std::memcpy(&size, b + PGB_SIZE, sizeof size);
  if (room < PGB_FIRST_CUT || size < PGB_FIRST_CUT || size > room) {
    plat_log("pgplay: PGB pack size %u does not fit its section (%lld bytes)", size, static_cast<long long>(room));
    return nullptr;
  }
  mng->pack = b;
  return b + size;
}

int PGP_Proc(PgpMngSt* mng) {
  if (!mng->playing) return 0;
  if (s_sortie.type == SORTIE_MISSION) {
    RkCtrl_ClearRbladeStage(0);
    if (const RkPlayerSt* m = RkCtrl_GetPlayer(0)) RkWep_ReleaseWeapon(0, m->weapon_sel[0]);
  }
  // This call is declared noreturn, which is why no return value follows it.
  __pgplay_PgpPolygProc();
}

void PGP_EnableDeleteSFX(int on) { s_bDeleteSFX = on; }
