/*
 * Turns the parts fitted on a menu mech into the stRkSpec figures: loads, energy, defence,
 * firepower, movement, radar, warnings, gauges and a grade. DF_MRKSPEC_Get zeroes the output,
 * allocates a work record and runs Calc on it. Calc collects the parameter record of each equip
 * index, swaps in a part under trial, tunes private copies, drops parts that cannot be used
 * together and only then computes. Records are read by byte offset through Rec, where an absent
 * part or a field past the end reads 0, so sums need few presence tests. Later figures build on
 * earlier ones, so the order inside run() matters.
 */
#include "src/menu/mrkspec.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "lib/sdk/null_mem.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/menu/mdata.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "src/rk/rkasm.h"
#include "src/rk/rktune.h"

gptr<stRkSpecParts> RKSpecPartsP;

namespace {

static_assert(PS2_NULL_MEM_SIZE >= 368 && PS2_NULL_MEM_SIZE >= MRKSPEC_WEAPON_BYTES);

// Equip indexes.
enum : int {
  E_HEAD, E_CORE, E_ARMS, E_LEGS, E_BOOSTER, E_FCS, E_GEN, E_RAD, E_INSIDE, E_EXT, E_BACK1, E_BACK2,
  E_RWEP, E_LWEP, E_RSPARE, E_LSPARE,
};

// Part index of each equip index.
constexpr int8_t slot[M_RK_EQUIPS] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19};
// Part kind of each equip index.
constexpr int8_t kind_of[M_RK_EQUIPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
// Lock-on positions as equip indexes: arms, right, left hand weapon, both back units, both spares.
constexpr int8_t slots[7] = {E_ARMS, E_RWEP, E_LWEP, E_BACK1, E_BACK2, E_RSPARE, E_LSPARE};
// Grade thresholds.
constexpr int base[4] = {140, 150, 165, 190};

// The work record with the tuned copies it points to.
struct SpecWork {
  // The use entries can point at the tuned copies below, so they are valid only while this work
  // record is allocated.
  stRkSpecParts parts;
  RkParamHeadSt head;
  RkParamCoreSt core;
  RkParamArmsSt arms;
  RkParamLegsSt legs;
  RkParamBoosterSt booster;
  RkParamGeneratorSt generator;
  RkParamRadiatorSt radiator;
};

// A record with the bytes it really holds; a missing one is the zero block.
struct Rec {
  const uint8_t* p = g_ps2_null_mem;
  uint32_t n = 0;
  // Tells a fitted part from a missing one; it can be true while n is 0, and then each field reads
  // 0.
  bool on = false;
};

// Copies the value out, so the offset needs no alignment. A value that lies only partly inside the
// record gives 0 as a whole: a 16-bit read at 0x108 needs at least 266 bytes.
template <class T>
T rd(const Rec& r, uint32_t off) {
  T v{};
  if (off + sizeof(T) <= r.n) std::memcpy(&v, r.p + off, sizeof v);
  return v;
}
int u8(const Rec& r, uint32_t off) { return rd<uint8_t>(r, off); }
int u16(const Rec& r, uint32_t off) { return rd<uint16_t>(r, off); }
int s16(const Rec& r, uint32_t off) { return rd<int16_t>(r, off); }
int32_t s32(const Rec& r, uint32_t off) { return rd<int32_t>(r, off); }
float f32(const Rec& r, uint32_t off) { return rd<float>(r, off); }

// Takes a byte offset into the float table, so C(212) is element 53.
float C(int offset) { return g_asmparam[offset / 4]; }

// Toward zero, saturating at the int range (NaN gives 0).
int32_t trunc32(float v) {
  // A cast of NaN or of a float outside the int range is undefined in C++, so those cases are
  // answered before the cast.
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}
// The low 16 bits as a signed number.
int32_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
// Lets callers add up in 64 bits and narrow once at the end without wrapping.
int32_t sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

float fdiv(float a, float b) { return vu0_fdiv(a, b); }

// Bytes of an MDATA entry's data: up to the next entry's data or the block's end (0 when data is
// not inside the block).
uint32_t entry_bytes(const uint8_t* block, int count, const uint8_t* data) {
  if (!block || !data) return 0;
  const auto* h = reinterpret_cast<const MDataHead*>(block);
  const int64_t size = h->size;
  const int64_t at = int64_t(gaddr(data)) - int64_t(gaddr(block));
  if (at <= 0 || at >= size) return 0;
  int64_t end = size;
  if (h->count > 0) count = std::min(count, int(h->count));
  // The entry count is also limited to what fits in the block after its header, so a large count
  // cannot make the loop read past the end.
  count = int(std::min<int64_t>(count, (size - int64_t(sizeof(MDataHead))) / int64_t(sizeof(MDataEntry))));
  const auto* e = reinterpret_cast<const MDataEntry*>(block + sizeof(MDataHead));
  for (int i = 0; i < count; ++i) {
    int64_t off = e[i].data.addr;
    if (!off) continue;
    // A relocated entry holds an address, any other an offset from the block start; both are
    // compared as offsets.
    if (e[i].relocated) off -= int64_t(gaddr(block));
    // Entries need not be in order: the nearest start after this one wins. With data at 64, other
    // entries at 32, 900 and 464 and a block of 1200 bytes, the answer is 464 - 64 = 400.
    if (off > at && off < end) end = off;
  }
  return uint32_t(end - at);
}

}  // namespace

uint32_t MRKSPEC_EntryBytes(const uint8_t* block, int count, const uint8_t* data) {
  return entry_bytes(block, count, data);
}

namespace {

Rec in_block(const _stMModel* m, const uint8_t* p) {
  if (!p) return {};
  const stMMDSlot* s = m->slot;
  // Without a slot the length is unknown, so the record counts as present but reads as zeros.
  return {p, s ? entry_bytes(s->partInfo, s->partInfoCount, p) : 0, true};
}

// The part's parameter record (entry 0 of its data block).
Rec param_of(const _stMModel* m) {
  if (!m) return {};
  return in_block(m, reinterpret_cast<const uint8_t*>(DF_MMODEL_GetPartsName(m)));
}

// Weapon menu record n (1 or 2) of the part's data block.
Rec weapon_of(const _stMModel* m, int n) {
  if (!m || !m->slot) return {};
  const stMMDSlot* s = m->slot;
  // Entry n exists only when the count is above n, so this has to be tested before the lookup.
  if (!s->partInfo || s->partInfoCount <= n) return {};
  return in_block(m, static_cast<const uint8_t*>(DF_MDATA_GetData(s->partInfo, n)));
}

class Calc {
 public:
  Calc(SpecWork* w, const stMenuRK* mech) : w_(w), p_(w->parts), mech_(mech) {}
  void run(stRkSpec* out, int flag);

 private:
  // Shows the working set as it is now: tune() redirects entries to copies and filters() empties
  // some, so the answer depends on when it is called.
  Rec use(int e) const {
    if (!p_.use[e]) return {};
    return {p_.use[e].get(), p_.useBytes[e], true};
  }
  bool has(int e) const { return bool(p_.use[e]); }
  const _stMModel* drawn(int e) const { return mech_->drawModel[slot[e]].get(); }
  // Comes from the drawn model and not from the working set, so a dropped part still has a weapon
  // record here; callers that must respect drops test has() or use() first.
  Rec weapon(int e, int n) const { return weapon_of(drawn(e), n); }
  bool opt(int bit) const { return (p_.options >> bit) & 1u; }
  // Bit 0 is set by filters(). Weight, drain, price, firepower, range sum and lock-on then take
  // only one of the two back positions.
  bool dbl() const { return p_.work & 1u; }
  int32_t wv(const Rec& r) const;
  template <class St, class Tune>
  void tune(int e, St* copy, Tune fn, int at);
  void filters();
  int32_t lockon_proper() const;

  SpecWork* w_;
  stRkSpecParts& p_;
  const stMenuRK* mech_;
};

template <class St, class Tune>
void Calc::tune(int e, St* copy, Tune fn, int at) {
  const Rec r = use(e);
  if (!r.on) return;
  // A record shorter than the structure leaves the rest of the copy 0, and the tuning function
  // works on the copy, so the loaded part data stays as it was. From here on use() gives the copy
  // with its full size.
  std::memset(static_cast<void*>(copy), 0, sizeof *copy);
  std::memcpy(static_cast<void*>(copy), r.p, std::min<size_t>(r.n, sizeof *copy));
  fn(copy, mech_->tuneDraw + at);
  p_.use[e] = reinterpret_cast<const uint8_t*>(copy);
  p_.useBytes[e] = uint16_t(sizeof *copy);
}

// A weapon menu record's value: attack x option multiplier x rounds (0 rounds count as 1).
int32_t Calc::wv(const Rec& r) const {
  if (!r.on) return 0;
  const float m = opt(11) && (u8(r, 24) & 0x20) ? C(212) : 1.0f;
  int n = u16(r, 4);
  if (n == 0) n = 1;
  // An attack of 300 with 4 rounds and no multiplier gives 1200. The multiplier needs both option
  // bit 11 and bit 0x20 of the record's byte 24.
  return trunc32(float(u16(r, 26)) * m * float(n));
}

void Calc::filters() {
  auto drop = [this](int e) {
    p_.use[e] = nullptr;
    p_.useBytes[e] = 0;
  };
  // Without arms everything they carry goes. Arms of a nonzero type lose the hand weapons and
  // spares but keep the inside and extension parts. With type 0 arms a spare stays only if the
  // hand weapon on its side is there.
  const Rec arms = use(E_ARMS);
  if (!arms.on) {
    for (int e : {E_INSIDE, E_EXT, E_RWEP, E_LWEP, E_RSPARE, E_LSPARE}) drop(e);
  } else if (u8(arms, 0x108) != 0) {
    for (int e : {E_RWEP, E_LWEP, E_RSPARE, E_LSPARE}) drop(e);
  } else {
    if (!has(E_RWEP)) drop(E_RSPARE);
    if (!has(E_LWEP)) drop(E_LSPARE);
  }
  const Rec core = use(E_CORE);
  // Spares also need a core with bit 4 set in byte 0x10d, whatever the arms allow.
  if (!core.on || !(u8(core, 0x10d) & 4)) {
    drop(E_RSPARE);
    drop(E_LSPARE);
  }
  auto number = [this](int e) { return drawn(e) ? drawn(e)->id : 0; };
  // A spare with the same id as the hand weapon on its side is dropped, so it does not count a
  // second time.
  if (number(E_RSPARE) == number(E_RWEP)) drop(E_RSPARE);
  if (number(E_LSPARE) == number(E_LWEP)) drop(E_LSPARE);
  if (DF_MMODEL_IsWBackWeapon(drawn(E_BACK2)) == 1 || DF_MMODEL_IsWBackWeapon(drawn(E_BACK1)) == 1) p_.work |= 1;
}

// Rates how well the FCS suits the lock-on weapons: the mean range ratio times the mean share of
// the FCS row, times 10000. One weapon with range 800 on a row with range 400, whose two shorts
// hold a quarter of the total S, gives 0.5 x 0.25 x 10000 = 1250.
int32_t Calc::lockon_proper() const {
  const Rec fcs = use(E_FCS);
  if (!fcs.on) return 0;
  int S = 0;
  for (int g = 0; g < 4; ++g) S += s16(fcs, 0x110 + 16 * g + 8) + s16(fcs, 0x110 + 16 * g + 10);
  const int armsType = u8(use(E_ARMS), 0x108);
  float A = 0.0f, B = 0.0f;
  int n = 0;
  for (int e : slots) {
    const Rec r = weapon(e, 1);
    if (!r.on) continue;
    const Rec part = use(e);
    bool counts = false;
    switch (e) {
      case E_ARMS: counts = has(E_ARMS) && armsType == 1; break;
      case E_RWEP:
      case E_RSPARE: counts = u8(r, 3) != 2 && part.on && u8(part, 0x100) != 3; break;
      case E_LWEP:
      case E_LSPARE:
        counts = has(E_ARMS) && armsType == 0 && part.on && u8(part, 0x100) == 3 && u8(part, 0xcb) != 21;
        break;
      case E_BACK1: counts = u8(part, 0x101) == 0 && u8(r, 3) != 2; break;
      case E_BACK2: counts = !dbl() && u8(part, 0x101) == 0 && u8(r, 3) != 2; break;
      default: break;
    }
    if (!counts) continue;
    // Byte 8 of the weapon record picks the 16-byte FCS row that both terms below are read from.
    const uint32_t g = 0x110 + 16u * uint32_t(u8(r, 8));
    const float range = f32(r, 88);
    float a = range == 0.0f ? 0.0f : fdiv(f32(fcs, g), range);
    a = std::clamp(a, 0.0f, 1.0f);
    // std::clamp passes NaN through, so it is caught after the clamp.
    if (a != a) a = 0.0f;
    const float b = S == 0 ? 0.0f : fdiv(float(s16(fcs, g + 8) + s16(fcs, g + 10)), float(S));
    A += a;
    B += b;
    ++n;
  }
  // No counting weapon means no mean to take; leaving here also avoids a division by zero.
  if (n == 0) return 0;
  return trunc32(fdiv(A, float(n)) * fdiv(B, float(n)) * 10000.0f);
}

// A gauge clamped to lo..100, where lo stands for every value below lo + 1.
int32_t gauge(float v, int32_t lo) {
  const int32_t t = trunc32(v);
  // With lo 30, a value of 30.9 gives 30, 31.2 gives 31 and 140 gives 100.
  if (t < lo + 1) return lo;
  return std::min(t, 100);
}

void Calc::run(stRkSpec* out, int flag) {
  stRkSpec& o = *out;
  for (int e = 0; e < M_RK_EQUIPS; ++e) {
    const Rec r = param_of(drawn(e));
    p_.src[e] = r.on ? r.p : nullptr;
    p_.srcBytes[e] = uint16_t(std::min<uint32_t>(r.n, 0xFFFF));
  }
  p_.options = DF_MPART_Option_Index2TrueID(mech_->optMask);
  const int tmp = mech_->tmpIdx;
  // Only a trial position that an equip index names is exchanged.
  if (flag == 0 && (mech_->flags & M_RK_TRIAL_SHOWN) && tmp < M_RK_OPTION &&
      DF_M_RK_EquipIDX2IDX(DF_M_RK_IDX2EquipIDX(tmp)) == tmp) {
    // The trial part replaces the drawn one in src before use is copied from it, so tuning and
    // totals see the trial part. If that position has no model, the equip index becomes empty.
    const int e = DF_M_RK_IDX2EquipIDX(tmp);
    const Rec r = param_of(mech_->model[tmp].get());
    p_.src[e] = r.on ? r.p : nullptr;
    p_.srcBytes[e] = uint16_t(std::min<uint32_t>(r.n, 0xFFFF));
  }
  // src keeps the records as found, while tuning and dropping change only use.
  std::memcpy(p_.use, p_.src, sizeof p_.use);
  std::memcpy(p_.useBytes, p_.srcBytes, sizeof p_.useBytes);
  tune(E_HEAD, &w_->head, GRkTune_TuneHead, RK_TUNE_HEAD);
  tune(E_CORE, &w_->core, GRkTune_TuneCore, RK_TUNE_CORE);
  tune(E_ARMS, &w_->arms, GRkTune_TuneArm, RK_TUNE_ARMS);
  tune(E_BOOSTER, &w_->booster, GRkTune_TuneBooster, RK_TUNE_BOOSTER);
  tune(E_LEGS, &w_->legs, GRkTune_TuneLeg, RK_TUNE_LEGS);
  tune(E_RAD, &w_->radiator, GRkTune_TuneRadiator, RK_TUNE_RADIATOR);
  tune(E_GEN, &w_->generator, GRkTune_TuneGenerator, RK_TUNE_GENERATOR);
  const Rec core = use(E_CORE);
  if (core.on && u8(core, 0x114) == 1) p_.work |= 2;
  // Runs after tuning because it reads the arms and core through use(), which now gives the tuned
  // copies.
  filters();

  // A Rec holds its own pointer and length, so these are taken only now; one taken before tuning
  // or dropping would still show the old part.
  const Rec head = use(E_HEAD), arms = use(E_ARMS), legs = use(E_LEGS), booster = use(E_BOOSTER);
  const Rec fcs = use(E_FCS), gen = use(E_GEN), rad = use(E_RAD), ext = use(E_EXT);
  const Rec back1 = use(E_BACK1), back2 = use(E_BACK2), lwep = use(E_LWEP);
  const int legsType = u8(legs, 0x108);
  const bool ownBoost = legs.on && (legsType == 3 || legsType == 4);

  // Totals.
  o.ap = u16(head, 0x100) + u16(core, 0x100) + u16(arms, 0x100) + u16(legs, 0x100);
  int64_t weight = 0, drain = 0, price = 0;
  for (int e = E_HEAD; e <= E_BACK1; ++e) {
    const Rec r = use(e);
    // Legs of type 3 or 4 bring their own boost, so the weight of a fitted booster is left out;
    // its drain and price still count.
    if (!(e == E_BOOSTER && ownBoost)) weight += u16(r, 0xbc);
    drain += u16(r, 0xbe);
    price += s32(r, 0x24);
  }
  if (!dbl()) {
    weight += u16(back2, 0xbc);
    drain += u16(back2, 0xbe);
    price += s32(back2, 0x24);
  }
  for (int e : {E_RWEP, E_LWEP}) {
    weight += u16(use(e), 0xbc);
    drain += u16(use(e), 0xbe);
    price += s32(use(e), 0x24);
  }
  // Spares add weight but no drain and no price.
  for (int e : {E_RSPARE, E_LSPARE}) weight += u16(use(e), 0xbc);
  // An option part adds its own catalogue price; a row the catalogue lacks adds nothing.
  for (int n = 0; n < 32; ++n)
    if (opt(n)) price += std::max(0, DF_MPART_GetOPPrice(DF_MPART_TrueID2Index(13, n + 1)));
  o.weight = sat32(weight);
  o.en_drain = sat32(drain);
  o.price = sat32(price);
  if (legs.on) {
    // The legs do not carry themselves, so their own weight is taken off. With no legs the load is
    // the whole weight against a limit of 0, which raises the load warning further down.
    o.leg_load = sat32(weight - u16(legs, 0xbc));
    o.leg_load_max = u16(legs, 0x10a);
  } else {
    o.leg_load = o.weight;
  }
  o.arm_load = u16(arms, 0xbc) + u16(use(E_INSIDE), 0xbc) + u16(ext, 0xbc) + u16(use(E_RWEP), 0xbc) +
               u16(lwep, 0xbc);
  o.arm_load_max = u16(core, 0x108);

  // Energy.
  if (gen.on) {
    o.en_output = u16(gen, 0x100);
    o.en_capacity = u16(gen, 0x102) + 3 * u16(gen, 0x104);
    if (opt(3)) o.en_capacity = trunc32(float(o.en_capacity) + C(196));
    // A tenth of the capacity counts as extra supply: output 8000, drain 6500 and capacity 30000
    // give 4500. Without a generator the energy figures here stay 0.
    o.en_surplus = sat32(int64_t(o.en_output) - o.en_drain + o.en_capacity / 10);
  }

  // Defence.
  int A = u16(head, 0x102) + u16(core, 0x102) + u16(arms, 0x102) + u16(legs, 0x102);
  int B = u16(head, 0x104) + u16(core, 0x104) + u16(arms, 0x104) + u16(legs, 0x104);
  // Left hand parts of type 2 and extension parts of type 6 or 9 add to both defence values before
  // the option multipliers are applied.
  if (lwep.on && u8(lwep, 0x100) == 2) {
    A += u16(lwep, 0x128);
    B += u16(lwep, 0x12a);
  }
  if (ext.on && (u8(ext, 0x100) == 9 || u8(ext, 0x100) == 6)) {
    A += u16(ext, 0x116);
    B += u16(ext, 0x118);
  }
  o.def_a = opt(0) ? trunc32(float(A) * C(188)) : A;
  o.def_b = opt(1) ? trunc32(float(B) * C(192)) : B;
  o.defence = sat32(int64_t(o.def_a) + o.def_b);

  // Firepower.
  if (core.on) {
    int64_t fire = 0;
    if (u8(core, 0x114) == 0) fire += wv(weapon(E_CORE, 1));
    const int armsType = u8(arms, 0x108);
    if (arms.on && (armsType == 1 || armsType == 2)) {
      const int64_t s = int64_t(wv(weapon(E_ARMS, 1))) + wv(weapon(E_ARMS, 2));
      // The product is formed before halving, so type 2 arms count two and a half times: a sum of
      // 1000 gives 2500, and 500 for type 1.
      fire += armsType == 1 ? s / 2 : 5 * s / 2;
    }
    if (has(E_INSIDE)) fire += wv(weapon(E_INSIDE, 1));
    if (ext.on && u8(ext, 0x100) >= 2 && u8(ext, 0x100) <= 4) fire += wv(weapon(E_EXT, 1));
    fire += wv(weapon(E_BACK2, 1));
    if (!dbl()) fire += wv(weapon(E_BACK1, 1));
    for (int e : {E_RWEP, E_RSPARE})
      if (has(e)) fire += wv(weapon(e, 1));
    for (int e : {E_LWEP, E_LSPARE}) {
      const Rec r = use(e);
      if (!r.on) continue;
      const int type = u8(r, 0x100);
      if (type == 3) fire += wv(weapon(e, 1));
      if (type == 0 || type == 1) {
        const int blade = u16(r, 0x10e);
        // Left hand types 0 and 1 have their value in the parameter record, not in a weapon
        // record, and it counts five times. A value of 600 adds 3000, which is 300 after the final
        // division by 10.
        fire += 5 * int64_t(opt(10) ? trunc32(float(blade) * C(524)) : blade);
      }
    }
    o.firepower = sat32(fire / 10);
  }

  // Reaction through the overweight rate.
  float r = 0.0f;
  // The ratio is exactly 1 when the leg load reaches its limit, as leg weight is on both sides:
  // total 7500, legs 2000 and limit 8000 give 0.75. The looked-up rate r also feeds turn and boost
  // speed.
  if (legs.on) r = RkAsm_GetOwRateFromTable(fdiv(float(o.weight), float(u16(legs, 0xbc) + u16(legs, 0x10a))));
  if (head.on && legs.on) {
    const float d = 1.0f - r;
    // Squaring loses the sign of the distance from 1, hence two branches: r of 0.5 gives 0.75 and
    // r of 1.5 gives 1.25.
    const float t = r <= 1.0f ? 1.0f - d * d : 1.0f + d * d;
    const float f = opt(2) ? C(200) : 1.0f;
    // Two 16-bit factors can exceed the int range, so the product is formed in 64 bits.
    const int64_t factors = int64_t(u16(head, 0x10a)) * u16(legs, 0x112);
    o.reaction = trunc32(std::max(C(684), t) * float(factors) * f * 0.01f);
  }

  // Legs and boost.
  const bool boostCore = p_.work & 2;
  if (legs.on) {
    // With core type 1, a fifth of the core's value at 0x10e is added to the leg speed, cut to a
    // whole number: 487 adds 97.
    const int c = boostCore ? trunc32(float(u16(core, 0x10e)) * 0.2f) : 0;
    o.leg_speed = low16(u16(legs, 0x10c) + c);
    o.leg_turn = s16(legs, 0x11e);
  }
  int T = 0, D = 0;
  // Boost values come from the legs for types 3 and 4 and from the booster for types 0 to 2;
  // otherwise both stay 0.
  if (ownBoost) {
    T = u16(legs, 0x118);
    D = u16(legs, 0x11a);
  } else if (legs.on && legsType <= 2 && booster.on) {
    T = u16(booster, 0x100);
    D = u16(booster, 0x102);
  }
  if (back2.on && u8(back2, 0x101) == 5) T += s16(back2, 0x10c);
  // A leg byte of 100, T of 20000 and a weight of 8000 give 150 + 2500 = 2650, so a heavier mech
  // gets less from the same booster.
  o.boost_power =
      low16(trunc32(float(u8(legs, 0x109)) * 1.5f + fdiv(1000.0f * float(T), float(o.weight))));
  // Without a boost drain there is nothing to divide by, and the time stays 0.
  if (D != 0) o.boost_time = trunc32(fdiv(float(o.en_capacity) * 1000.0f, float(D) * C(60) * 0.5f * 60.0f));

  if (legs.on) {
    const float f = opt(8) ? C(208) : 1.0f;
    const float turn = RkAsm_RateRectify(fdiv(float(u16(legs, 0x11e)) * f, C(4)), C(16), C(20), C(24));
    // Only half of the distance from 1 counts here: r of 0.8 scales turning by 0.9, with C(680) as
    // the floor.
    o.turn_speed = trunc32(std::max(C(680), 1.0f - (1.0f - r) / 2.0f) * turn * C(28) * 60.0f * 1000.0f);
    bool moves = true;
    float a = 0.0f;
    // Type 3 legs take boost speed from their own speed value; the others need a positive T, or
    // boost speed stays 0.
    if (legsType == 3) {
      a = RkAsm_RateRectify(fdiv(float(u16(legs, 0x10c)), C(32)), C(36), C(40), C(44)) * C(52);
    } else if (T <= 0) {
      moves = false;
    } else {
      const float k = fdiv(C(756) * float(o.weight), -1000.0f) + C(752);
      // The weight term is linear, so it is held between C(76) and C(80) before it scales the
      // speed.
      const float s = std::min(std::max(C(76), k), C(80));
      a = s * C(116) * RkAsm_RateRectify(fdiv(float(T), C(68)), C(84), C(88), C(92));
    }
    if (moves) o.boost_speed = trunc32(fdiv(std::max(C(676), r) * a * 60.0f * 60.0f * 60.0f, 1000.0f));
  }

  // Cooling.
  float X = float(u16(head, 0x106) + u16(core, 0x106) + u16(arms, 0x106) + u16(legs, 0x106));
  // Scales only the part taken from head, core, arms and legs; the radiator's own two values are
  // added unscaled.
  if (opt(18)) X *= C(644);
  o.cooling_a = trunc32(float(u16(rad, 0x100)) + X);
  o.cooling_b = trunc32(float(u16(rad, 0x102)) + X);

  // Ranges.
  o.range_sum = u16(head, 0x11e) + u16(fcs, 0x150) + u16(back1, 0x11e) + (dbl() ? 0 : u16(back2, 0x11e));
  if (opt(24)) o.range_sum = trunc32(float(o.range_sum) + C(768));

  o.lockon_proper = lockon_proper();

  // Radar.
  float x = 0.0f;
  int u = 0, bits = 0, radarBase = 50;
  if (u8(head, 0x10f) & 1) {
    x = f32(head, 0x110);
    u = u16(head, 0x118);
    bits = u8(head, 0x11c);
    radarBase = u8(head, 0x10f) & 8 ? 100 : 50;
  }
  // Back units of type 1 are merged with the head's radar: the longest range wins and the feature
  // bits are combined.
  for (const Rec& b : {back2, back1}) {
    if (!b.on || u8(b, 0x101) != 1) continue;
    if (f32(b, 0x110) > x) x = f32(b, 0x110);
    if (u16(b, 0x118) < u) u = u16(b, 0x118);
    bits |= u8(b, 0x11c);
  }
  // A range of 500 with u at 60 gives 500 x 60 / 90, cut to 333; with u at 30 the range comes out
  // unchanged.
  o.radar_range = low16(trunc32(fdiv(x * 60.0f, float(u + 30))));
  auto bit = [bits](int n) { return bits & (1 << n) ? 100 : 50; };
  // Bit 5 overrides the base with 150, and each of the four other bits adds 100 if set and 50 if
  // not, so the score lies between 250 and 550.
  o.radar_score = low16((bits & 0x20 ? 150 : radarBase) + bit(0) + bit(2) + bit(3) + bit(4));

  if (fcs.on) {
    const float ranges = f32(fcs, 0x110) + f32(fcs, 0x120) + f32(fcs, 0x130) + f32(fcs, 0x140) + f32(fcs, 0x108);
    // Each penalty point costs 10: bytes 5 and 4, ranges adding up to 2000 and penalties of 40
    // give 500 + 400 + 2000 - 400 = 2500.
    const int penalties = s16(fcs, 0x11c) + s16(fcs, 0x12c) + s16(fcs, 0x13c) + s16(fcs, 0x14c);
    o.fcs_rating = low16(trunc32(float(u8(fcs, 0x104) * 100) +
                                 (float(u8(fcs, 0x102) * 100) + ranges - float(10 * penalties))));
  }
  // Unlike en_surplus, this leaves the capacity out. The grade reads it, so it has to be set
  // before the next step.
  if (gen.on) o.en_margin = sat32(int64_t(o.en_output) - o.en_drain);

  o.grade = __Calc_Grade(o);

  if (!core.on) {
    // A missing core is reported alone; the other checks are skipped and core_flag stays 0.
    o.warnings = MRKSPEC_WARN_NO_CORE;
  } else {
    if (!head.on || !arms.on || !legs.on || !gen.on || !fcs.on || !rad.on || (legs.on && !ownBoost && !booster.on))
      o.warnings |= MRKSPEC_WARN_MISSING;
    if (o.leg_load_max < o.leg_load) o.warnings |= MRKSPEC_WARN_LEG_LOAD;
    if (o.arm_load_max < o.arm_load) o.warnings |= MRKSPEC_WARN_ARM_LOAD;
    if (o.en_output < o.en_drain) o.warnings |= MRKSPEC_WARN_ENERGY;
    o.core_flag = u8(core, 0x114) != 1 ? 1 : 0;
  }

  // Gauges.
  o.gauge_ap = gauge(fdiv(float(o.ap), 9999.0f) * 200.0f - 100.0f, 30);
  o.gauge_fire = gauge(fdiv(float(o.firepower), 9000.0f) * 100.0f, 1);
  o.gauge_def = gauge(fdiv(float(o.defence), 4000.0f) * 100.0f, 1);
  const float k = core.on && boostCore ? fdiv(float(u16(core, 0x10e)), 5.0f) : 0.0f;
  o.gauge_mobility = gauge(fdiv(float(u16(legs, 0x10c) + u16(legs, 0x11e)) + k, 1600.0f) * 100.0f, 1);
  const float ammoX = o.core_flag == 1 ? float(u16(weapon(E_CORE, 1), 4)) : 0.0f;
  float F = 0.0f, E = 1.0f;
  if (arms.on && u8(arms, 0x108) == 1)
    F = float(u16(weapon(E_ARMS, 1), 4) + u16(weapon(E_ARMS, 2), 4)) * 0.5f;
  if (has(E_RWEP)) F += float(u16(weapon(E_RWEP, 1), 4));
  for (int e : {E_BACK1, E_BACK2}) {
    const Rec b = use(e);
    const int type = u8(b, 0x101);
    // A back unit of type 3 or 4 sets a factor for all the rounds in F but not for the core's. If
    // both units have one, the second back position wins.
    if (type == 3 || type == 4) E = float(s16(b, 0x106));
    if (type == 0) F += float(u16(weapon(e, 1), 4));
  }
  const float L = lwep.on ? 10.0f : 0.0f;
  // 100 core rounds and 100 others with a factor of 2 give 300 / 600 x 90 = 45, and a left hand
  // part adds a flat 10, making 55.
  o.gauge_ammo = gauge(fdiv(ammoX + F * E, 600.0f) * 90.0f + L, 1);
}

}  // namespace

int MRKSPEC_ParamByte(const _stMModel* part, int offset) {
  // Reads the part's untuned record; a negative offset, a missing part or an offset past the
  // record gives 0.
  return offset < 0 ? 0 : u8(param_of(part), uint32_t(offset));
}

// The overall grade: the clamped terms summed, clamped to 0..1000, against the thresholds.
int32_t __Calc_Grade(const stRkSpec& s) {
  auto term = [](int64_t v, int64_t lo, int64_t hi, int64_t mul, int64_t div, int64_t add) {
    v = std::clamp(v, lo, hi);
    // Maps lo..hi onto add..add + mul in whole numbers: an AP of 7000 gives 2900 x 21 / 5800 = 10,
    // plus 24 = 34.
    return (v - lo) * mul / div + add;
  };
  int64_t G = term(s.ap, 4100, 9900, 21, 5800, 24) + term(s.en_margin, 0, 6500, 30, 6500, 0) +
              term(s.firepower, 0, 19000, 90, 19000, 0) + term(s.defence, 1900, 4000, 24, 2100, 16) +
              term(s.reaction, 1400, 10500, 20, 9100, 0) + term(s.leg_speed, 150, 1600, 40, 1450, 7) +
              term(s.leg_turn, 107, 145, 15, 38, 5) + term(s.boost_power, 600, 5600, 20, 5000, 5) +
              term(s.cooling_a, 5400, 15000, 10, 9600, 0) + term(s.radar_range, 0, 2250, 16, 2250, 0) +
              term(s.radar_score, 300, 650, 10, 350, 0) + term(s.fcs_rating, 770, 3800, 12, 3030, 0);
  G = std::clamp<int64_t>(G, 0, 1000);
  int grade = 0;
  // Counts the thresholds reached, so the grade runs from 0 to 4; a sum of 160 passes 140 and 150
  // and gives 2.
  for (int t : base)
    if (t <= G) ++grade;
  return grade;
}

void DF_MRKSPEC_Get(stRkSpec* out, const stMenuRK* mech, int flag) {
  if (!out) return;
  // Cleared before the early exits, so a caller gets zeros and not old values when there is no
  // mech, no drawn core or no memory.
  std::memset(out, 0, sizeof *out);
  if (!mech || !mech->drawModel[M_RK_CORE]) return;
  auto* w = static_cast<SpecWork*>(DF_MMM_Alloc(2, sizeof(SpecWork)));
  if (!w) {
    plat_log("mrkspec: no room in menu memory kind 2 for the spec work record; the spec values are 0");
    return;
  }
  // Calc only sets bits in the work flags and skips absent parts when tuning, so the record must
  // start as zeros.
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  RKSpecPartsP = &w->parts;
  Calc(w, mech).run(out, flag);
  // The shared pointer is valid only during the run and is cleared before the record it points
  // into is freed.
  RKSpecPartsP = nullptr;
  DF_MMM_Free(2, w);
}
