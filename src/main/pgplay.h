// The stage's cutscene player: one polygon-library player per sortie, registered when the stage
// carries a PGB pack. Playback itself is not carried: starting it ends the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/polyg/polyg.h"

struct PgpMngSt {
  uint32_t state;
  uint8_t created;      // 1 after creation
  uint8_t checkout;     // models checked out
  uint8_t playing;
  uint8_t pad07;
  uint16_t model;       // 0xFF00 after creation; high byte a model number, -1 none
  uint8_t reserved0a[6];
  float frame_ms;
  uint8_t reserved14[4];
  uint32_t words[2];
  gptr<uint8_t> pack;   // the registered PGB pack
  _TQ_POLYG_ST player;
};
static_assert(offsetof(PgpMngSt, frame_ms) == 0x10 && offsetof(PgpMngSt, pack) == 0x20 &&
              offsetof(PgpMngSt, player) == 0x24);

constexpr uint32_t PGP_WORK_SIZE = 0x100000;  // the player's work buffer, from region 1

extern PgpMngSt g_PgpMng;
// Whether ending playback deletes its effects.
extern int s_bDeleteSFX;

void PolygInit();
// Creates the player and registers the pack found in a section ending at `end`: the end of the
// pack, or null for no pack or a pack whose size does not fit the section.
void* PolygRegist(void* pack, const void* end);
int PolygProc();
[[noreturn]] void PolygStart(int pack, int arg);

void PGP_Create(PgpMngSt* mng);
void* PGP_RegistPGBPack(PgpMngSt* mng, void* pack, const void* end);
int PGP_Proc(PgpMngSt* mng);
void PGP_EnableDeleteSFX(int on);
