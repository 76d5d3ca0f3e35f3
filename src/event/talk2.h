// Radio talk: the allied pilots who fly with the player each get seven of eighteen situations,
// one recorded variant of each in a voice bank, and say the line that applies best, one at a
// time and each at most once per sortie.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

constexpr int TALK2_SPEAKERS = 6;
constexpr int TALK2_SITUATIONS = 18;
constexpr int TALK2_PICKED = 7;
constexpr uint32_t TALK2_BANK_SIZE = 0x70000;
constexpr int TALK2_VOICE_FILE = 2710;
constexpr int TALK2_VARIANTS = 3;

struct StTalk2Com {
  uint16_t slot;      // 1..6, 0 free
  uint16_t chara;     // the ally's pilot id
  uint32_t enabled;   // situation bits 1..18
  uint32_t pending;   // enabled situations not said yet
  uint16_t chosen;    // the best situation of the last evaluation, 0 none
  uint16_t pad0e;
  gptr<StModel> model;
  int16_t plyr_damaged;
  int16_t fineplay;   // opponents of another team destroyed
  int16_t complain;
  int16_t damaged;
  int16_t support;
  int16_t follow;
};
static_assert(sizeof(StTalk2Com) == 32);

struct StTalk2Mng {
  int32_t enabled;
  int32_t playing;  // slot whose line plays, 0 none
  int32_t count;
};

struct StTalk2Buffer {
  gptr<uint8_t> start;
  int32_t size;
  gptr<uint8_t> top;
};

extern StTalk2Com TCom[TALK2_SPEAKERS];
extern StTalk2Mng TMng;
extern gptr<uint8_t> TVoice[TALK2_SPEAKERS];
extern StTalk2Buffer TBuffer;

using Talk2CalcFunc = float(StTalk2Com* c);
extern Talk2CalcFunc* const talk2_calc_tbl[TALK2_SITUATIONS + 1];

float calc_seq_value_plyr_damaged(StTalk2Com* c);
float calc_seq_value_plyr_dead(StTalk2Com* c);
float calc_seq_value_plyr_leave(StTalk2Com* c);
float calc_seq_value_plyr_danger(StTalk2Com* c);
float calc_seq_value_plyr_support(StTalk2Com* c);
float calc_seq_value_plyr_fineplay(StTalk2Com* c);
float calc_seq_value_miss_start(StTalk2Com* c);
float calc_seq_value_miss_success(StTalk2Com* c);
float calc_seq_value_frnd_danger(StTalk2Com* c);
float calc_seq_value_frnd_dead(StTalk2Com* c);
float calc_seq_value_frnd_fineplay(StTalk2Com* c);
float calc_seq_value_frnd_nobullet(StTalk2Com* c);
float calc_seq_value_frnd_complain(StTalk2Com* c);
float calc_seq_value_frnd_leave(StTalk2Com* c);
float calc_seq_value_frnd_damaged(StTalk2Com* c);
float calc_seq_value_frnd_roger(StTalk2Com* c);
float calc_seq_value_frnd_support(StTalk2Com* c);
float calc_seq_value_frnd_fllow(StTalk2Com* c);

void DF_TALK2_Init(void* buffer, int size);
void DF_TALK2_Start();
int DF_TALK2_SearchTCom(int id);
void DF_TALK2_SetModel(int slot, StModel* model);
int DF_TALK2_Damaged(StModel* victim, int kind, int number);
void DF_TALK2_Destroyed(StModel* victim, int kind, int number);
void DF_TALK2_Exec();
void DF_TALK2_ReadSec2(int slot, int id);

// A new voice archive of the given programs of image (renumbered from 0) into out: its size, or 0
// when the image is damaged or the archive does not fit cap.
uint32_t talk2_rebuild(const uint8_t* image, uint32_t size, const int* programs, int count, uint8_t* out,
                       uint32_t cap);
