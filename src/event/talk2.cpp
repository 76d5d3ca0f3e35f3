/*
 * Chooses which allied pilot speaks over the radio and prepares the recordings they speak with.
 * DF_TALK2_Init gives each ally that takes part an entry in TCom and a random set of situations,
 * and DF_TALK2_ReadSec2 then cuts the matching clips out of the pilot's voice file into a bank of
 * TBuffer. During play the damage and destruction hooks raise counters in TCom, and DF_TALK2_Exec
 * turns counters and game state into values and plays the best line. The bank holds its clips in
 * ascending order of situation, and Exec relies on that order to find a clip.
 */
#include "src/event/talk2.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/lib/cdvd.h"
#include "src/main/nowload.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sound/vags.h"
#include "src/stage/stage.h"
#include "src/sfx/spell.h"
#include "src/stat/msgwnd.h"

// The shooter's model: kind 1 a character, 2 a mech; null for none.

StTalk2Com TCom[TALK2_SPEAKERS];
StTalk2Mng TMng;
gptr<uint8_t> TVoice[TALK2_SPEAKERS];
StTalk2Buffer TBuffer;

namespace {

// The W_ constants are word indexes into the 64-byte archive header, so the position of the bank
// header is at byte 8 and its size at byte 40.
constexpr uint32_t HEADER = 64;
constexpr int W_HD = 2, W_BD = 3, W_HD_SIZE = 10, W_BD_SIZE = 11;
// Bank header: the Vers chunk, then the Head chunk whose words name the chunks.
constexpr uint32_t HD_FRONT = 0x50;
// These are byte offsets inside the bank header, unlike the word indexes above.
constexpr uint32_t HD_SIZE = 0x1C, BD_SIZE = 0x20;
constexpr uint32_t PROG = 0x24, SSET = 0x28, SMPL = 0x2C, VAGI = 0x30, HEAD_REST = 0x34;
constexpr uint32_t SPLIT_SIZE = 20;

float yes(bool b) { return b ? 1.0f : 0.0f; }

// A counter situation answers once per point and uses the point up.
float count_down(int16_t& c) {
  if (c <= 0) return 0.0f;
  --c;
  return 1.0f;
}

const RkPlayerSt& player() { return *RkCtrl_GetPlayer(0); }

// The mech whose body model m is, or -1.
int mech_of(const StModel* m) {
  for (int i = 0; i < RK_SLOTS; ++i)
    if (m && RkCtrl_GetBodyModel(i) == m) return i;
  return -1;
}

// The enemy record of a character model, or null.
const EnemySt* enemy_of(const StModel* m) {
  for (int i = 0; m; ++i) {
    const EnemySt* e = DFene_GetEnemy(i);
    if (!e) return nullptr;
    if (e->model.get() == m) return e;
  }
  return nullptr;
}

bool enemy_dead(const StModel* m) {
  const EnemySt* e = enemy_of(m);
  return e && e->life >= ENE_LIFE_DYING;
}

// Turns a situation into its clip number by counting the enabled situations with a smaller number.
// With situations 2, 5 and 9 enabled, situation 9 is clip 2.
int bit_count_below(uint32_t bits, int s) {
  int n = 0;
  for (int k = 1; k < s; ++k) n += (bits >> k) & 1;
  return n;
}

StTalk2Com* speaker_of(const StModel* m) {
  if (!m) return nullptr;
  for (StTalk2Com& c : TCom)
    if (c.slot && c.model.get() == m) return &c;
  return nullptr;
}

// Copying byte by byte lets the offsets found in a voice file be unaligned.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A chunk of the bank header, all reads checked against the header's size.
struct Chunk {
  const uint8_t* hd;
  uint32_t hd_size, at, size, max;
  // Reads the chunk's position at word and checks that its offset table fits. The caller must
  // already know that the header reaches past word.
  bool open(const uint8_t* h, uint32_t hs, uint32_t word) {
    hd = h;
    hd_size = hs;
    at = rd32(h + word);
    // The sum is taken in 64 bits, since a damaged position near the top of 32 bits would wrap and
    // pass the test.
    if (uint64_t{at} + 16 > hs) return false;
    size = rd32(h + at + 8);
    max = rd32(h + at + 12);
    // max is the highest entry number, so the table has max + 1 entries. The test against size / 4
    // also keeps max + 1 from wrapping to 0. A chunk of 64 bytes can have a max of 11 at most, as
    // 16 + 4 * 12 = 64.
    return uint64_t{at} + size <= hs && uint64_t{max} < size / 4 && 16 + 4ull * (max + 1) <= size;
  }
  uint32_t offset(uint32_t k) const { return rd32(hd + at + 16 + 4 * k); }
  // Entry k's record: its position in the header and its length (to the next record or the
  // chunk's end).
  bool record(uint32_t k, uint32_t* pos, uint32_t* len) const {
    if (k > max) return false;
    const uint32_t off = offset(k);
    if (off == 0xFFFFFFFFu || off < 16 + 4 * (max + 1) || off >= size) return false;
    // Records carry no length here, so the nearest larger offset marks the end, whatever order the
    // table is in. With size 100 and offsets 40, 70 and 28, record 0 is 30 bytes long and record 2
    // is 12.
    uint32_t end = size;
    for (uint32_t j = 0; j <= max; ++j) {
      const uint32_t o = offset(j);
      if (o != 0xFFFFFFFFu && o > off && o < end) end = o;
    }
    *pos = at + off;
    *len = end - off;
    return true;
  }
};

// One picked clip: its four records and its wave data.
struct Clip {
  uint32_t rec[4], len[4];  // vagi, smpl, sset, prog
  uint32_t body, body_len;
};

// Bounded writes into the new archive.
struct Out {
  // Once a request does not fit, ok stays false and later requests also give null, so several
  // takes can share one check.
  uint8_t* p;
  uint32_t cap, at = 0;
  bool ok = true;
  uint8_t* take(uint32_t n) {
    if (!ok || uint64_t{at} + n > cap) {
      ok = false;
      return nullptr;
    }
    uint8_t* r = p + at;
    at += n;
    return r;
  }
  void pad16() {
    // From position 37 this adds 11 bytes to reach 48; an aligned position adds none.
    const uint32_t n = ((at + 15) & ~15u) - at;
    if (uint8_t* q = take(n)) std::memset(q, 0xFF, n);
  }
};

}  // namespace

// ---- situations ----
float calc_seq_value_plyr_damaged(StTalk2Com* c) { return count_down(c->plyr_damaged); }
float calc_seq_value_plyr_dead(StTalk2Com*) { return yes(player().ap <= 0); }
float calc_seq_value_plyr_leave(StTalk2Com*) { return yes(player().area_state == 2); }
float calc_seq_value_plyr_danger(StTalk2Com*) { return yes(player().state & RK_STATE_LOW_AP); }
// A constant 0 cannot beat the 0 that DF_TALK2_Exec starts from, so this situation is never said,
// though it can still take up one of a pilot's picks.
float calc_seq_value_plyr_support(StTalk2Com*) { return 0.0f; }
float calc_seq_value_plyr_fineplay(StTalk2Com*) { return yes(RkSubInfo_GetScriptCounter() >= 10); }
// Holds during the first 300 counts of FRAME, so a pilot who gets no turn by then loses the line.
float calc_seq_value_miss_start(StTalk2Com*) { return yes(FRAME <= 300); }
float calc_seq_value_miss_success(StTalk2Com*) { return yes(s_sortie.ctrl.result == 3); }
float calc_seq_value_frnd_danger(StTalk2Com* c) {
  const StModel* m = c->model.get();
  if (!m) return 0.0f;
  const int k = mech_of(m);
  if (k >= 0) {
    const RkPlayerSt& r = *RkCtrl_GetPlayer(k);
    return yes(float(r.ap) / float(r.asmp.max_ap) <= 0.75f);
  }
  // A character's maximum is the durability its placement gave it.
  const auto* a = static_cast<const ArraySt*>(m->placement.get());
  if (!a || a->ap <= 0) return 0.0f;
  return yes(float(m->durability) / float(a->ap) <= 0.75f);
}
float calc_seq_value_frnd_dead(StTalk2Com* c) {
  const StModel* m = c->model.get();
  if (!m) return 0.0f;
  const int k = mech_of(m);
  // A mech has its own dead flag, while other models are looked up among the enemy records; one
  // that is not found there counts as alive.
  return yes(k >= 0 ? RkCtrl_GetPlayer(k)->dead != 0 : enemy_dead(m));
}
float calc_seq_value_frnd_fineplay(StTalk2Com* c) { return yes(c->fineplay >= 5); }
float calc_seq_value_frnd_nobullet(StTalk2Com*) { return 0.0f; }
float calc_seq_value_frnd_complain(StTalk2Com* c) { return count_down(c->complain); }
float calc_seq_value_frnd_leave(StTalk2Com*) { return 0.0f; }
float calc_seq_value_frnd_damaged(StTalk2Com* c) { return count_down(c->damaged); }
float calc_seq_value_frnd_roger(StTalk2Com*) { return 0.0f; }
float calc_seq_value_frnd_support(StTalk2Com* c) { return count_down(c->support); }
float calc_seq_value_frnd_fllow(StTalk2Com* c) { return count_down(c->follow); }

// The index is the situation number and also its bit in enabled and pending, so entry 0 stays
// null. The voice files hold their programs in the same order, three per situation, and reordering
// the table would pair lines with the wrong events.
Talk2CalcFunc* const talk2_calc_tbl[TALK2_SITUATIONS + 1] = {
    nullptr,
    calc_seq_value_plyr_damaged,
    calc_seq_value_plyr_dead,
    calc_seq_value_plyr_leave,
    calc_seq_value_plyr_danger,
    calc_seq_value_plyr_support,
    calc_seq_value_plyr_fineplay,
    calc_seq_value_miss_start,
    calc_seq_value_miss_success,
    calc_seq_value_frnd_danger,
    calc_seq_value_frnd_dead,
    calc_seq_value_frnd_fineplay,
    calc_seq_value_frnd_nobullet,
    calc_seq_value_frnd_complain,
    calc_seq_value_frnd_leave,
    calc_seq_value_frnd_damaged,
    calc_seq_value_frnd_roger,
    calc_seq_value_frnd_support,
    calc_seq_value_frnd_fllow,
};

// ---- speakers ----
void DF_TALK2_Init(void* buffer, int size) {
  // Speakers, banks and buffer are cleared together, because the loop below hands out entries and
  // banks from the start again.
  std::memset(TCom, 0, sizeof TCom);
  for (auto& v : TVoice) v = nullptr;
  TMng = StTalk2Mng{};
  TBuffer.start = static_cast<uint8_t*>(buffer);
  TBuffer.size = buffer && size > 0 ? size : 0;
  TBuffer.top = static_cast<uint8_t*>(buffer);
  const int allies = DF_NPCTAB_GetFrndNum();
  for (int i = 0; i < allies && TMng.count < TALK2_SPEAKERS; ++i) {
    if (DF_NPCTAB_IsForce(i)) continue;
    StTalk2Com& c = TCom[TMng.count];
    // Slots count from 1 so that 0 can mark a free entry; the speaker's entry and bank are at slot
    // - 1.
    c.slot = uint16_t(TMng.count + 1);
    c.chara = uint16_t(DF_NPCTAB_GetFrndID(i));
    int perm[TALK2_SITUATIONS];
    randperm(perm, TALK2_SITUATIONS);
    for (int k = 0; k < TALK2_PICKED; ++k) c.enabled |= 1u << perm[k];
    c.pending = c.enabled;
    ++TMng.count;
    // This has to follow the choice of situations, because the bank is built from the enabled
    // bits.
    DF_TALK2_ReadSec2(c.slot, c.chara);
  }
}

void DF_TALK2_Start() { TMng.enabled = 1; }

int DF_TALK2_SearchTCom(int id) {
  for (const StTalk2Com& c : TCom)
    if (c.slot && c.chara == id) return c.slot;
  return -1;
}

void DF_TALK2_SetModel(int slot, StModel* model) {
  if (slot < 1 || slot > 5) return;
  StTalk2Com& c = TCom[slot - 1];
  // The first model given to a speaker stays until the next DF_TALK2_Init; later calls change
  // nothing.
  if (c.model) return;
  c.model = model;
  if (model) model->talk = static_cast<void*>(&c);
}

int DF_TALK2_Damaged(StModel* victim, int kind, int number) {
  StModel* shooter = SPELL_Shooter2Model(kind, number);
  if (!shooter) return 0;
  StModel* me = &MyRK[0];
  StTalk2Com* v = speaker_of(victim);
  StTalk2Com* s = speaker_of(shooter);
  // Just hits between the player and a speaker count. Each adds ten points, and an evaluation uses
  // up one, so a single hit keeps the situation alive for ten evaluations.
  if (v && shooter == me) v->complain = int16_t(v->complain + 10);
  else if (s && victim == me) s->damaged = int16_t(s->damaged + 10);
  return 1;
}

void DF_TALK2_Destroyed(StModel* victim, int kind, int number) {
  StModel* shooter = SPELL_Shooter2Model(kind, number);
  StTalk2Com* s = speaker_of(shooter);
  if (!s || !victim) return;
  // Models that share any of the low three team bits are on one side. Teams 1 and 2 share none and
  // count, teams 1 and 3 share bit 0 and do not.
  if ((shooter->team & victim->team & 7) == 0) ++s->fineplay;
}

void DF_TALK2_Exec() {
  if (!TMng.enabled) return;
  float best = 0.0f;
  StTalk2Com* winner = nullptr;
  // The evaluation runs even while a line is playing, so the counter situations go on losing
  // points during that time and old events fade away.
  for (StTalk2Com& c : TCom) {
    if (!c.slot) continue;
    const StModel* m = c.model.get();
    if (m) {
      const int k = mech_of(m);
      // A dead speaker is passed over before any of its situations is evaluated, so its counters
      // stand still.
      if (k >= 0 ? RkCtrl_GetPlayer(k)->dead != 0 : (m->kind == MODEL_KIND_CHARACTER && enemy_dead(m))) continue;
    }
    float top = 0.0f;
    c.chosen = 0;
    for (int s = 1; s <= TALK2_SITUATIONS; ++s) {
      if (!(c.pending >> s & 1)) continue;
      const float v = talk2_calc_tbl[s](&c);
      // The situations return either 0 or 1, so this strict comparison gives a tie to the lowest
      // situation number, and the one after the loop gives it to the earliest speaker.
      if (v > top) {
        top = v;
        c.chosen = uint16_t(s);
      }
    }
    if (top > best) {
      best = top;
      winner = &c;
    }
  }
  if (TMng.playing) {
    // Until the running line has ended nothing new may start, and the winner found above is
    // dropped.
    if (!EmsVag_VagCheckEos()) return;
    TMng.playing = 0;
  }
  if (MsgWnd_IsBusy(1) || !winner || !(best > 0.9f)) return;
  const int s = winner->chosen;
  const int n = (winner->enabled >> s & 1) ? bit_count_below(winner->enabled, s) : -1;
  // A refused line (no bank, or no such clip) leaves the radio free.
  if (Vags_Play(n, 2, TVoice[winner->slot - 1].get())) TMng.playing = winner->slot;
  // The situation is used up even when the line was refused, so it is not tried again.
  winner->pending &= ~(1u << s);
}

// ---- voice banks ----
uint32_t talk2_rebuild(const uint8_t* image, uint32_t size, const int* programs, int count, uint8_t* out,
                       uint32_t cap) {
  if (!image || size < HEADER || count <= 0 || count > TALK2_SITUATIONS * TALK2_VARIANTS) return 0;
  const uint32_t hd_at = rd32(image + 4 * W_HD), bd_at = rd32(image + 4 * W_BD);
  const uint32_t hd_size = rd32(image + 4 * W_HD_SIZE), bd_size = rd32(image + 4 * W_BD_SIZE);
  if (uint64_t{hd_at} + hd_size > size || uint64_t{bd_at} + bd_size > size || hd_size < HD_FRONT) return 0;
  const uint8_t* hd = image + hd_at;
  const uint8_t* bd = image + bd_at;
  Chunk ch[4];
  // The order matches the order of rec and len in Clip, and the numeric indexes below depend on
  // it.
  const uint32_t words[4] = {VAGI, SMPL, SSET, PROG};
  for (int t = 0; t < 4; ++t)
    if (!ch[t].open(hd, hd_size, words[t])) return 0;

  Clip clips[TALK2_SITUATIONS * TALK2_VARIANTS];
  for (int j = 0; j < count; ++j) {
    Clip& c = clips[j];
    // Program, its split's sample set, that set's sample, the sample's wave.
    if (programs[j] < 0 || !ch[3].record(uint32_t(programs[j]), &c.rec[3], &c.len[3])) return 0;
    // The first word of a program record is the distance from the record to its first split.
    const uint32_t split = c.rec[3] + rd32(hd + c.rec[3]);
    if (c.len[3] < 8 || uint64_t{split} + SPLIT_SIZE > uint64_t{c.rec[3]} + c.len[3]) return 0;
    if (!ch[2].record(rd16(hd + split), &c.rec[2], &c.len[2]) || c.len[2] < 6) return 0;
    if (!ch[1].record(rd16(hd + c.rec[2] + 4), &c.rec[1], &c.len[1]) || c.len[1] < 2) return 0;
    if (!ch[0].record(rd16(hd + c.rec[1]), &c.rec[0], &c.len[0]) || c.len[0] < 6) return 0;
    c.body = rd32(hd + c.rec[0]);
    uint32_t blocks = 0;
    uint8_t prev = 0;
    // Wave data comes in 16-byte blocks with a flag in the second byte. A clip ends with a block
    // flagged 7 that follows a block with an odd flag, or else where the wave data ends. Flags 0,
    // 2, 1, 7 give 4 blocks, or 64 bytes.
    for (;;) {
      if (uint64_t{c.body} + 16ull * (blocks + 1) > bd_size) break;
      const uint8_t flag = bd[c.body + 16 * blocks + 1];
      ++blocks;
      if (blocks >= 2 && flag == 7 && (prev & 1)) break;
      prev = flag;
    }
    if (!blocks) return 0;
    c.body_len = 16 * blocks;
  }

  Out o{out, cap};
  uint8_t* head = o.take(HEADER);
  uint8_t* front = o.take(HD_FRONT);
  if (!o.ok) return 0;
  std::memcpy(head, image, HEADER);
  std::memcpy(front, hd, HD_FRONT);
  // Just four chunks are carried over, so the words after their positions are overwritten.
  std::memset(front + HEAD_REST, 0xFF, HD_FRONT - HEAD_REST);
  uint32_t body_at = 0;
  for (int t = 0; t < 4; ++t) {
    const uint32_t start = o.at;
    // Chunk positions count from the bank header, which starts after the archive header. The first
    // chunk lies at 144 in the archive and is stored as 80.
    wr32(front + words[t], start - HEADER);
    uint8_t* top = o.take(16 + 4 * uint32_t(count));
    if (!o.ok) return 0;
    std::memcpy(top, hd + ch[t].at, 8);
    wr32(top + 12, uint32_t(count - 1));
    for (int j = 0; j < count; ++j) {
      const Clip& c = clips[j];
      wr32(top + 16 + 4 * j, o.at - start);
      uint8_t* r = o.take(c.len[t]);
      if (!o.ok) return 0;
      std::memcpy(r, hd + c.rec[t], c.len[t]);
      const uint16_t jj = uint16_t(j);
      if (t == 0) {
        // Wave positions count from the start of the wave data. The last loop must round lengths
        // in the same way, or clips would start at the wrong block.
        wr32(r, body_at);
        body_at += (c.body_len + 15) & ~15u;
      } else if (t == 1) {
        wr16(r, jj);
      } else if (t == 2) {
        wr16(r + 4, jj);
      } else {
        const uint32_t first = rd32(r);
        const uint32_t splits = r[4];
        // Each split is pointed at the clip's set, and the length test stops a split count that is
        // larger than the record.
        for (uint32_t k = 0; k < splits && first + SPLIT_SIZE * (k + 1) <= c.len[3]; ++k)
          wr16(r + first + SPLIT_SIZE * k, jj);
      }
    }
    // The chunk size, now that its records are in.
    wr32(out + start + 8, o.at - start);
    // The padding follows the stored size, so it counts towards the bank header but not towards
    // the chunk.
    o.pad16();
  }
  const uint32_t new_hd = o.at - HEADER;
  const uint32_t new_bd = o.at;
  for (int j = 0; j < count; ++j) {
    uint8_t* b = o.take((clips[j].body_len + 15) & ~15u);
    if (!o.ok) return 0;
    std::memcpy(b, bd + clips[j].body, clips[j].body_len);
  }
  // Both sizes are stored twice, in the bank header and in the archive header, and have to agree.
  wr32(out + HEADER + HD_SIZE, new_hd);
  wr32(out + HEADER + BD_SIZE, o.at - new_bd);
  wr32(out + 4 * W_HD, HEADER);
  wr32(out + 4 * W_BD, new_bd);
  wr32(out + 4 * W_HD_SIZE, new_hd);
  wr32(out + 4 * W_BD_SIZE, o.at - new_bd);
  return o.at;
}

// Reserves the speaker's bank, reads the voice file into free work memory, builds the small
// archive in g_pbufRead and copies it over. Going through g_pbufRead lets the size be known before
// the bank is touched.
void DF_TALK2_ReadSec2(int slot, int id) {
  if (slot < 1 || slot > TALK2_SPEAKERS) return;
  StTalk2Com& c = TCom[slot - 1];
  uint8_t* bank = nullptr;
  if (TBuffer.top) {
    const uintptr_t top = (reinterpret_cast<uintptr_t>(TBuffer.top.get()) + 15) & ~uintptr_t{15};
    const uintptr_t end = reinterpret_cast<uintptr_t>(TBuffer.start.get()) + uint32_t(TBuffer.size);
    // Rounding up can carry top past the end, where the unsigned difference would wrap to a huge
    // number, so the order is tested first.
    if (top <= end && end - top >= TALK2_BANK_SIZE) {
      bank = reinterpret_cast<uint8_t*>(top);
      TBuffer.top = bank + TALK2_BANK_SIZE;
    }
  }
  TVoice[slot - 1] = bank;
  const int file = TALK2_VOICE_FILE + id;
  uint8_t* work = static_cast<uint8_t*>(Memm_GetNext());
  const int rest = Memm_GetRest();
  if (!work || rest <= 0 || !NL_ReadFit(file, work, uint32_t(rest), 1, "the free work memory", 0)) return;
  const int size = Cdvd_GetSizeByte(file);
  int programs[TALK2_SITUATIONS];
  int count = 0;
  for (int s = 1; s <= TALK2_SITUATIONS; ++s)
    if (c.enabled >> s & 1) programs[count++] = TALK2_VARIANTS * (s - 1) + ps2_rand() % TALK2_VARIANTS;
  const uint32_t built =
      talk2_rebuild(work, size > 0 ? uint32_t(size) : 0, programs, count, g_pbufRead, MEMM_READ_SIZE);
  if (!built) {
    plat_log("talk2: voice file %d is damaged: speaker %d stays silent", file, slot);
    return;
  }
  if (!bank) return;
  if (built > TALK2_BANK_SIZE) {
    plat_log("talk2: voice archive of file %d (%u bytes) does not fit its bank: speaker %d stays silent", file,
             built, slot);
    TVoice[slot - 1] = nullptr;
    return;
  }
  std::memcpy(bank, g_pbufRead, built);
}
