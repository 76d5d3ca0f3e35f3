// The arena ranking screen (the thirty places around the player's own, or the versus choice of
// ten rankers) and the opponent mech reader that shows the selected opponent's mech and emblem in
// the menu's 3D view and puts the player's own back afterwards.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/m_rk.h"
#include "src/menu/mobj.h"

struct StVsRkInfo;

// ---- the arena's numbered rankers ----
constexpr int MRANKING_RANKERS = 30;
constexpr int MRANKING_FIRST_RECORD = 400;  // assembly record of ranker 1
constexpr int MRANKING_OWN_MECH = -1;       // the player's own mech
constexpr int MRANKING_EMBLEM_FILE = 7101;  // + assembly record
constexpr int MRANKING_EMBLEM_READ = 34880;  // the emblem read's buffer
constexpr int MRANKING_MECH_NAME = 499999, MRANKING_PILOT_NAME = 500099, MRANKING_TITLE = 500199,
              MRANKING_COMMENT = 500299, MRANKING_NO_COMMENT = 501000;
constexpr int MRANKING_VERSUS_RANKERS = 10;
extern const uint8_t g_aVsRankerTable[MRANKING_VERSUS_RANKERS];

// What place p (1-30) of the arena ranking shows with the player at rank r: the ranker number
// (1-30), or 0 for the player's own place; and the assembly record that place reads.
int MArenaRanking_RankerAt(int place, int playerRank);
int MArenaRanking_ReadIndexAt(int place, int playerRank);

// ---- the opponent mech reader ----
constexpr int MRK_READ_STEPS = 9;
enum : uint8_t {
  MRK_STEP_CANCEL = 0,
  MRK_STEP_LIST_BY_ID = 1,
  MRK_STEP_LIST_WAIT = 2,
  MRK_STEP_EMBLEM = 3,
  MRK_STEP_EMBLEM_WAIT = 4,
  MRK_STEP_PARTS = 5,
  MRK_STEP_PARTS_WAIT = 6,
  MRK_STEP_LIST = 7,
  MRK_STEP_IDLE = 8,
};
constexpr int MRK_IDLE_CALLS = 8;  // IsFinishReading: more idle calls than this

// The reading child's work: two mech buffers (one being built, one shown), the requested and the
// current record, the read step, the emblem child and the emblem read's buffer.
struct stMRankingRead {
  gptr<stMenuRK> build;
  gptr<stMenuRK> shown;
  gptr<uint8_t> emblemFile;  // MRANKING_EMBLEM_READ bytes
  gptr<stMobj> emblem;
  gptr<stMobj> owner;  // the reader
  int32_t request;
  int32_t current;
  uint8_t step;
  uint8_t emblemPending;  // the emblem file's read was started
  uint8_t releaseDisc;    // a cancelled mech read left the menu's model-read flag set
  uint8_t pad;
};
// The emblem child: a sprite of the ranker's emblem.
struct stMRankingEmblem {
  gptr<stMobj> sprite;
  int32_t texture;  // single-texture handle, -1 none
  uint8_t active;
  uint8_t state;  // 1 fading in, 0 shown, 2 fading out
  uint8_t count;
  uint8_t pad;
};
// The reader object's work.
struct stMRankingMng {
  int32_t kind;  // 2 search and official screens, 4 ranking screen
  gptr<const uint8_t> asmData;
  gptr<stMenuRK> savedMech;
  gptr<uint8_t> savedEmblem[2];
  gptr<stMobj> read;
  uint8_t emblemHidden;
  uint8_t idle;  // IsFinishReading's count of calls without a busy read
  uint8_t pad[2];
};

using MRankingReadFn = void(stMobj* read);
extern MRankingReadFn* const s_mrk_read_funcs[MRK_READ_STEPS];

// The reader, or null when no object or memory is left for it (callers go on without one).
stMobj* MRankingMng_NewSystem(stMobj* parent, int kind, const uint8_t* assemblyData);
void MRankingMng_SetNextReadID(stMobj* reader, int index);
int MRankingMng_IsFinishReading(stMobj* reader);
void MRankingMng_SetShow(stMobj* reader, int on);
// -1 toggles, 1 hides the emblem, 0 shows it.
void MRankingMng_ChangeEmblemMode(stMobj* reader, int mode);
void MRankingMng_Cleanup(stMobj* reader);
stMRankingMng* MRankingMng_Work(stMobj* reader);
stMRankingRead* MRankingMng_ReadWork(stMobj* reader);  // null without its reading child

// The step functions.
void __MRankingMng_ReadCancel(stMobj* read);
void __MRankingMng_PartslistReadByID(stMobj* read);
void __MRankingMng_PartslistReadWait(stMobj* read);
void __MRankingMng_EmblemRead(stMobj* read);
void __MRankingMng_EmblemReadWait(stMobj* read);
void __MRankingMng_PartsRead(stMobj* read);
void __MRankingMng_PartsReadWait(stMobj* read);
void __MRankingMng_PartslistRead(stMobj* read);
void __MRankingMng_ReadWait(stMobj* read);
void __MRankingMng_ReadPlay(stMobj* read);
// The building mech from assembly record `index` (-1 the player's current mech).
void __MRankingMng_MakeRKData(stMobj* read, int index);

// ---- the ranking screen ----
enum : uint8_t { MRANKING_MODE_ARENA = 1, MRANKING_MODE_VERSUS = 2 };
constexpr int MRANKING_ROWS = 11;
constexpr int MRANKING_VISIBLE_ROWS = 10;
struct stMArenaRanking {
  gptr<stMobj> row[MRANKING_ROWS];  // in list order: row[0] at the top, row[10] the spare; each
                                     // holds its list place as its ID
  gptr<stMobj> cursorRow;
  gptr<stMobj> frame;
  gptr<stMobj> reader;
  gptr<StVsRkInfo> versus;
  uint8_t mode;
  uint8_t entries;
  int8_t current;   // the list place (0-based) of the cursor
  int8_t cursor;    // the cursor row 0-9
  uint8_t step;     // loading step; 2 takes the buttons
  uint8_t cursorIn;  // the cursor has faded in
  int8_t scroll;    // 1 up, -1 down: the row order turns once the rows rest
};
stMobj* MArenaRanking_NewSystem(stMobj* parent, int mode, StVsRkInfo* versusSlot);
stMArenaRanking* MArenaRanking_Work(stMobj* screen);
