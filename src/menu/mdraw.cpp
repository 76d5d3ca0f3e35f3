#include "src/menu/mdraw.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/sdk/spr.h"
#include "runtime/log/log.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"

uint8_t* MenuPktBuff[2] = {g_ps2_spr, g_ps2_spr + MDRAW_BUFF_BYTES};
int32_t MenuPktID;
uint8_t* MenuPktBuffNoSPR[2];
int32_t MenuPktIDNoSPR;
int32_t s_UseSPR;
int32_t g_mdofs[10] = {0, -8, -3, -8, -3, 0, 0, 0, 0, 0};

namespace {
constexpr uint32_t GIF_CHANNEL = 2;
constexpr uint32_t CHCR_CHAIN = 0x105;
// The chain continuation after every packet: end, no data.
alignas(16) const uint32_t s_endTag[4] = {0x70000000, 0, 0, 0};

int32_t& cur_index() { return s_UseSPR ? MenuPktID : MenuPktIDNoSPR; }
uint8_t* cur_buff() { return (s_UseSPR ? MenuPktBuff : MenuPktBuffNoSPR)[cur_index() & 1]; }
}  // namespace

void DF_MDRAW_Reset() {
  MenuPktID = MenuPktIDNoSPR = 0;
  MenuPktBuffNoSPR[0] = MenuPktBuffNoSPR[1] = nullptr;
  s_UseSPR = 0;
  static const int32_t initial[10] = {0, -8, -3, -8, -3, 0, 0, 0, 0, 0};
  std::memcpy(g_mdofs, initial, sizeof g_mdofs);
}

int DF_MDRAW_ChangeUseSPR(int mode) {
  s_UseSPR = mode;
  return mode;
}

void* DF_MDRAW_InitBuffNoSPR(void* base) {
  uint8_t* b = static_cast<uint8_t*>(base);
  MenuPktBuffNoSPR[0] = b;
  MenuPktBuffNoSPR[1] = b + MDRAW_BUFF_BYTES;
  return b + MDRAW_BUFF_BYTES;
}

void* DF_MDRAW_GetSPRBuff() { return cur_buff(); }

int DF_MDRAW_IsSPRBuffOver(const void* pos, int count) {
  const int64_t used = (static_cast<const uint8_t*>(pos) - cur_buff()) / 16;
  return used + count >= MDRAW_BUFF_QWC ? 1 : 0;
}

void DF_MDRAW_GIFKickSPR(void* end) {
  uint8_t* start = cur_buff();
  if (!start) return;
  const int64_t bytes = static_cast<uint8_t*>(end) - start;
  if (bytes < 16) return;
  if (bytes > MDRAW_BUFF_BYTES) {
    plat_log("mdraw: packet of %lld bytes passes its %d-byte buffer; not sent", static_cast<long long>(bytes),
             MDRAW_BUFF_BYTES);
    return;
  }
  if (!s_UseSPR) FlushCache(0);
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(start), uint32_t(bytes / 16), gaddr(s_endTag));
  int32_t& id = cur_index();
  id = 1 - (id & 1);
}

void DF_MDRAW_KickReg(uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi) {
  uint32_t* q = static_cast<uint32_t*>(DF_MDRAW_GetSPRBuff());
  if (!q) return;
  const uint32_t packet[8] = {0x8001, 0x10000000, 0xE, 0, value_lo, value_hi, reg_lo, reg_hi};
  std::memcpy(q, packet, sizeof packet);
  DF_MDRAW_GIFKickSPR(q + 8);
}

int MDraw_SetLinearOffset(int flag) {
  g_mdofs[MDOFS_FLAG] = flag;
  return flag != 0;
}

namespace {
int field_step() { return g_mdofs[MDOFS_STEP] * g_odevCur; }
}  // namespace

int MDraw_GetOffsetLeftX(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_LX] : 0); }
int MDraw_GetOffsetRightX(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_RX] : 0); }
int MDraw_GetOffsetTopY(int v) { return g_mdofs[MDOFS_FLAG] ? v + g_mdofs[MDOFS_TY] + field_step() : v; }
int MDraw_GetOffsetBottomY(int v) { return g_mdofs[MDOFS_FLAG] ? v + g_mdofs[MDOFS_BY] + field_step() : v; }
// Half a texel when unfiltered.
int MDraw_GetOffsetLeftU(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_LU] : 8); }
int MDraw_GetOffsetTopV(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_TV] : 8); }
int MDraw_GetOffsetRightU(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_RU] : 0); }
int MDraw_GetOffsetBottomV(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_BV] : 0); }
