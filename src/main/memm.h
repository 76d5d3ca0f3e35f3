// Memory regions: the general buffer cut into four bump regions, laid out afresh for the menus
// and for each sortie, the file read buffer behind them, the module pack window and the replay
// buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr uint32_t MEMM_GENERAL_SIZE = 0x170A000;  // working memory and read buffer
constexpr uint32_t MEMM_WORK_SIZE = 0x160A000;     // g_pbufGlobal
constexpr uint32_t MEMM_READ_SIZE = 0x100000;      // g_pbufRead
constexpr uint32_t MEMM_MENU_REGION1 = 0x800000;
constexpr uint32_t MEMM_REPLAY_SIZE = 0x100000;
constexpr uint32_t MEMM_IRX_PACK_OFFSET = 0x158A000;
constexpr uint32_t MEMM_IRX_PACK_SIZE = 0x180000;  // to the end of the general buffer
// The general and replay buffers start on a page boundary. The game rounds addresses inside them
// (to at most 256 bytes); a start at least that coarse keeps every offset it carves the same
// wherever the host places the buffers, as on the console, where they sit at fixed addresses.
constexpr size_t MEMM_REGION_ALIGN = 4096;
// Beyond that, both sit at one fixed game address in every build (their own zero-filled section,
// placed by port/ld/game_regions.ld): the game keeps pointers into them inside its records, and a
// record must read the same in the release and the sanitizer programs.
// gcc would give the named section file space: its flags are spelt out (and what it appends is
// commented away); clang makes a zero-initialised global's section nobits by itself.
#ifdef __clang__
#define MEMM_REGION_SECTION [[gnu::section(".yrbo_game")]]
#else
#define MEMM_REGION_SECTION __attribute__((section(".yrbo_game,\"aw\",@nobits#")))
#endif

struct StMemmRegion {
  int32_t size;
  gptr<uint8_t> base;
  gptr<uint8_t> current;
};
static_assert(sizeof(StMemmRegion) == 12);

struct StMemmTable {
  StMemmRegion region[4];
  gptr<uint8_t> replay;
  int32_t replaySize;
};
static_assert(sizeof(StMemmTable) == 56);

extern uint8_t s_bufGeneral[MEMM_GENERAL_SIZE];
extern uint8_t ReplayBuffer[MEMM_REPLAY_SIZE];
extern StMemmTable s_mngBuffer;
extern StMemmTable* s_pmngBuffer;
extern uint8_t* g_pbufGlobal;
extern uint8_t* g_pbufRead;
extern int32_t s_sizeMatrixBuff;
extern int32_t s_sizeModelBuff;
extern uint8_t* s_pbufSpUsed;
extern int32_t s_sizeSpBufUsed;

// Menu layout: region 1 the first 8 MB, region 0 empty behind it, no replay buffer.
void Memm_InitGeneralBuffer();
// Sortie layout with n bytes for each matrix region (regions 3 and 2), region 1 the rest of the
// working memory. Null, and nothing laid out, for n below 0 or above half the working memory.
StMemmTable* Memm_AllocStageBuffer(int n);
// size bytes of region 0..3, the start rounded up to align when align >= 2; null when the
// rounded block would not end inside its region.
void* Memm_Alloc(int region, int size, int align);
void* Memm_GetNext();
int Memm_GetRest();
// kind 0 base, 1 current, 2 used, 3 free, 4 size; -1 for another region or kind.
int Memm_GetInfo(int region, int kind);
// The last n bytes of region 1 when n is below its free bytes, else null.
void* Memm_GetSpecialReadBuffer(int n);
void Memm_ReleaseSpecialReadBuffer();
void* Memm_GetIrxPackFileReadBuffer();
void Memm_ReleaseIrxPackFileReadBuffer();
void* Memm_GetReplayBuff();
int Memm_GetReplayBuffSize();

// No table at all, as at load (tests).
void Memm_Reset();
