// The projectile pool and its program table.
#include "src/sfx/spell.h"

#include <cstdio>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/collision/coll.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sysdata.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell_prog.h"
#include "src/sound/sndse.h"

// Routines of the kinds this build does not carry: each stops the program when reached.
extern "C" {
// Runs projectiles from a fixed pool, with behaviour chosen by the kind in each definition record.
// The Appear functions all end in spawn, which fills a free slot and calls the kind's init
// program; DF_SPELL2_SpellProc then calls its main program once per pass from the next frame on.
// Ending a projectile only marks its slot, and later passes free it. The slot's `number` carries
// this life cycle: positive is live, negative is retiring and 0 is free. DF_SPELL2_Init must run
// first, since it fills the program table and allocates the pool.
[[noreturn]] void __spell_InitProg06();
[[noreturn]] void __spell_MainProg06();
[[noreturn]] void __spell_InitProg12();
[[noreturn]] void __spell_MainProg12();
[[noreturn]] void __spell_InitProg13();
[[noreturn]] void __spell_MainProg13();
[[noreturn]] void __spell_KillProg13();
[[noreturn]] void __spell_InitProg14();
[[noreturn]] void __spell_MainProg14();
[[noreturn]] void __spell_KillProg14();
[[noreturn]] void __spell_InitProg19();
[[noreturn]] void __spell_MainProg19();
[[noreturn]] void __spell_KillProg19();
[[noreturn]] void __spell_InitProg20();
[[noreturn]] void __spell_InitProg22();
[[noreturn]] void __spell_MainProg22();
[[noreturn]] void __spell_InitProg25();
[[noreturn]] void __spell_MainProg27();
[[noreturn]] void __spell_InitProg29();
[[noreturn]] void __spell_MainProg29();
[[noreturn]] void __spell_HitProg29();
[[noreturn]] void __spell_KillProg29();
}

gptr<_spell2> sap0 = nullptr;
// Only the first s_NowFrameDecoy entries are current; those after them are left from earlier
// passes.
gptr<_spell2> s_pNowFrameDecoy[SPELL_SLOTS];
int16_t s_NowFrameDecoy = 0;
// Zero while the first projectile of a group runs its init program and 1 for the rest, so an init
// program can tell which it is.
uint8_t s_MazzleFlag = 0;
uint16_t s_ParabolicID = 1;
uint8_t s_FunnelID = 0;
SpellSeExpSt s_seexp[4];
int32_t RK_nFire[9];
int32_t RK_nHit[9];
int32_t Ene_nFire = 0;
int32_t Ene_nHit = 0;
int32_t g_nEneHitBullet = 0;

namespace {
constexpr int POOL_BYTES = SPELL_SLOTS * int(sizeof(_spell2));
static_assert(POOL_BYTES == 147456);

// The empty programs and the Main program that ends its projectile at once.
void __spell_InitProgxx(_spell2*) {}
void __spell_MainProgxx(_spell2* s) { __spell_KillSpellProc(s); }
int __spell_HitProgxx(_spell2*, void*, uint32_t) { return 0; }
void __spell_KillProgxx(_spell2*) {}

template <void (*F)()>
void unported(_spell2*) {
  F();
}
template <void (*F)()>
int unported_hit(_spell2*, void*, uint32_t) {
  F();
  return 0;  // not reached: F stops the program
}

#define U(f) unported<f>
// Columns are init, main, hit, kill and kind flags. Kinds share programs freely, so a change to
// one routine may reach several rows: __spell_InitProg04 serves kinds 4, 5, 21, 26, 28 and 30.
constexpr SpellFuncSt k_SpellFunc[SPELL_KINDS] = {
    {__spell_InitProgxx, __spell_MainProgxx, __spell_HitProgxx, __spell_KillProgxx, 0},                     // 0
    {__spell_InitProg01, __spell_MainProg01, __spell_HitProg01, __spell_KillProg01, 0},                     // 1
    {__spell_InitProg02, __spell_MainProg02, __spell_HitProg02, __spell_KillProg02, 0x100},                 // 2
    {__spell_InitProg03, __spell_MainProg02, __spell_HitProg02, __spell_KillProg03, 0x100},                 // 3
    {__spell_InitProg04, __spell_MainProg04, __spell_HitProg02, __spell_KillProg04, 0x101},                 // 4
    {__spell_InitProg04, __spell_MainProg05, __spell_HitProg02, __spell_KillProg04, 0x101},                 // 5
    {U(__spell_InitProg06), U(__spell_MainProg06), __spell_HitProg02, __spell_KillProg02, 0x100},           // 6
    {__spell_InitProg07, __spell_MainProg07, __spell_HitProgxx, __spell_KillProg07, 0},                     // 7
    {__spell_InitProg08, __spell_MainProg08, __spell_HitProg02, __spell_KillProg04, 0x001},                 // 8
    {__spell_InitProg09, __spell_MainProg09, __spell_HitProg16, __spell_KillProg01, 0},                     // 9
    {__spell_InitProg10, __spell_MainProg10, __spell_HitProg10, __spell_KillProg01, 0x100},                 // 10
    {__spell_InitProg11, __spell_MainProg11, __spell_HitProg02, __spell_KillProg01, 0x100},                 // 11
    {U(__spell_InitProg12), U(__spell_MainProg12), __spell_HitProgxx, __spell_KillProg07, 0},               // 12
    {U(__spell_InitProg13), U(__spell_MainProg13), __spell_HitProg02, U(__spell_KillProg13), 0x100},        // 13
    {U(__spell_InitProg14), U(__spell_MainProg14), __spell_HitProg02, U(__spell_KillProg14), 0x100},        // 14
    {__spell_InitProg15, __spell_MainProg15, __spell_HitProg16, __spell_KillProg15, 0x100},                 // 15
    {__spell_InitProg16, __spell_MainProg16, __spell_HitProg16, __spell_KillProg01, 0x100},                 // 16
    {__spell_InitProg17, __spell_MainProg17, __spell_HitProg16, __spell_KillProg17, 0},                     // 17
    {__spell_InitProg18, __spell_MainProg18, __spell_HitProgxx, __spell_KillProg18, 0},                     // 18
    {U(__spell_InitProg19), U(__spell_MainProg19), __spell_HitProg19, U(__spell_KillProg19), 0},            // 19
    {U(__spell_InitProg20), __spell_MainProg04, __spell_HitProg02, __spell_KillProg04, 0x101},              // 20
    {__spell_InitProg04, __spell_MainProg04, __spell_HitProg21, __spell_KillProg04, 0x101},                 // 21
    {U(__spell_InitProg22), U(__spell_MainProg22), __spell_HitProg22, __spell_KillProg01, 0x100},           // 22
    {__spell_InitProg23, __spell_MainProg23, __spell_HitProgxx, __spell_KillProg23, 0},                     // 23
    {__spell_InitProg24, __spell_MainProg11, __spell_HitProg24, __spell_KillProg01, 0x100},                 // 24
    {U(__spell_InitProg25), __spell_MainProg02, __spell_HitProg02, __spell_KillProg02, 0x100},              // 25
    {__spell_InitProg04, __spell_MainProg26, __spell_HitProg02, __spell_KillProg04, 0x101},                 // 26
    {__spell_InitProg02, U(__spell_MainProg27), __spell_HitProg02, __spell_KillProg02, 0x100},              // 27
    {__spell_InitProg04, __spell_MainProg28, __spell_HitProg02, __spell_KillProg04, 0x101},                 // 28
    {U(__spell_InitProg29), U(__spell_MainProg29), unported_hit<__spell_HitProg29>, U(__spell_KillProg29),
     0x100},                                                                                                // 29
    {__spell_InitProg04, __spell_MainProg04, __spell_HitProg02, __spell_KillProg04, 0x101},                 // 30
    {__spell_InitProgxx, __spell_MainProgxx, __spell_HitProgxx, __spell_KillProgxx, 0},                     // 31
};
#undef U

// Refusal lines: a bad record would otherwise print every frame it is fired.
enum { LOG_KIND, LOG_NUMBER, LOG_CHILD, LOG_POOL, LOG_HEAD, LOG_CAUSES };
constexpr int LOG_REPEATS = 3;
int s_logged[LOG_CAUSES];
// The count stops at the limit, so it can't overflow, and DF_SPELL2_Init clears it to let the
// lines appear again.
bool may_log(int cause) { return s_logged[cause] < LOG_REPEATS && ++s_logged[cause]; }

const _spell2_data_st* def_of(const _spell2* s) { return s->def.get(); }
// Kinds are checked at spawn; the mask keeps a record changed since inside the table.
const SpellFuncSt& row(const _spell2* s) { return s_SpellFunc[def_of(s)->kind & (SPELL_KINDS - 1)]; }

// Lists exactly the kinds whose table flags have bit 0 set. A kind added to one has to be added to
// the other.
bool is_missile_family(unsigned kind) {
  switch (kind) {
    case 4: case 5: case 8: case 20: case 21: case 26: case 28: case 30: return true;
    default: return false;
  }
}

// The number of a record for a refusal line.
void name_record(char* out, size_t n, const void* def) {
  const auto* p = static_cast<const uint8_t*>(def);
  if (SpellData2 && p >= SpellData2 && p < SpellData2 + SYSDATA_SPELL_SIZE)
    std::snprintf(out, n, "definition %d", int((p - SpellData2) / SPELL_DATA_BYTES));
  else
    std::snprintf(out, n, "definition at %#x", unsigned(reinterpret_cast<uintptr_t>(def)));
}

_spell2* free_slot() {
  if (!sap0) return nullptr;
  // Slot 0 is left out because number 0 means free and a live slot's number is its own index.
  // Retiring slots are negative and not taken either.
  for (int i = 1; i < SPELL_SLOTS; ++i)
    if (sap0[i].number == 0) return &sap0[i];
  return nullptr;
}

// Statistics of one spawned projectile; the player's weapon classes only for the full form.
void fire_set(uint8_t t, int8_t o, uint16_t f, bool weaponClasses) {
  if (t == 1) {
    Info_IncData(2, 2, o, 0);
  } else if (t == 2 && o != SPELL_OWNER_NONE) {
    Info_IncData(1, 2, o, 0);
    if (o != 0 || !weaponClasses) return;
    // Bits 8-11 of the flags pick the counter: flags 0x0400 give class 4, which counts in column
    // 5. Classes 0 and 7-15 are not counted.
    static constexpr int8_t k_class[7] = {-1, 0, 1, 2, 5, 3, 4};
    const int c = (f >> 8) & 15;
    if (c >= 1 && c <= 6) Info_IncData(0, k_class[c], 0, 0);
  }
}

// Both Ptr functions fill this by position, so a field moved or inserted here must be moved in
// their lists too.
struct SpawnArgs {
  void* def;
  uint8_t t;
  int8_t o;
  void* hit;
  void* launch;
  void* head;
  const float* pos;
  const float* angles;
  const float* target;
  void* base;
  void* model;
  uint16_t flags;
  uint16_t weapon;
  bool second;  // the launch-base form: no chance, pose or flags, owner statistics only
};

_spell2* spawn(const SpawnArgs& a) {
  auto* d = static_cast<_spell2_data_st*>(a.def);
  if (!d) return nullptr;
  auto* head = static_cast<_stSfxCombHead*>(a.head);
  if (head) {
    // The subtraction is unsigned: a record lying before the head's array wraps to a huge index
    // and fails the same test as one past its end.
    const uint32_t index = (gaddr(d) - head->spell.addr) / uint32_t(SPELL_DATA_BYTES);
    if (index >= head->spells) {
      char name[48];
      name_record(name, sizeof name, d);
      if (may_log(LOG_HEAD))
        plat_log("spell: %s is not among its effect head's %u records: not spawned", name, head->spells);
      return nullptr;
    }
  }
  if (d->kind == 0) return nullptr;
  if (d->kind >= SPELL_KINDS) {
    char name[48];
    name_record(name, sizeof name, d);
    if (may_log(LOG_KIND)) plat_log("spell: %s has kind %u, which has no programs: not spawned", name, d->kind);
    return nullptr;
  }
  // With the chance flag set, 984 of 32768 values let the shot through, about 3 percent. One roll
  // decides for the whole group, before a slot is taken.
  if (!a.second && (a.flags & SPELL_F_CHANCE) && (ps2_rand() % 32768) > 983) return nullptr;
  const SpellFuncSt& r = s_SpellFunc[d->kind];
  s_MazzleFlag = 0;
  const int n = d->count ? d->count : 1;
  _spell2* last = nullptr;
  for (int i = 0; i < n; ++i) {
    _spell2* s = free_slot();
    // If the pool fills partway through a group, those already spawned live on although the caller
    // gets null.
    if (!s) {
      if (may_log(LOG_POOL)) plat_log("spell: the projectile pool is full: definition kind %u not spawned", d->kind);
      return nullptr;
    }
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->number = int16_t(s - sap0.get());
    s->pos[3] = 1.0f;
    s->angles[3] = 1.0f;
    s->voice = SPELL_VOICE_NONE;
    s->magic_id = 0;
    s->alloc_frame = uint32_t(FRAME);
    s->coll = -1;
    s->coll2 = -1;
    s->def = d;
    if (head) s->head = head;
    // Bits 0-1 hold the owner type and bits 2-11 the owner index: type 2 with index 5 gives 22. An
    // index of -1 is stored as 0x3FF.
    s->owner = uint16_t((s->owner & 0xF000) + (a.t & 3) + (uint16_t(a.o) & 0x3FF) * 4);
    if (!a.second) {
      if (a.pos) std::memcpy(s->pos, a.pos, sizeof s->pos);
      if (a.angles) std::memcpy(s->angles, a.angles, sizeof s->angles);
    }
    if (a.base) s->base = static_cast<ObjCMatSt*>(a.base);
    s->target = a.model;
    if (!a.second) {
      s->flags = i == 0 ? a.flags : uint16_t(a.flags | SPELL_F_FOLLOWER);
      s->weapon_id = a.weapon;
    }
    // Without a block from the caller, the projectile points into its definition record, so that
    // record has to outlive it.
    s->hit = a.hit ? static_cast<SfxDstat*>(a.hit) : &d->hit;
    s->launch = !a.second && a.launch ? static_cast<SpellLaunchSt*>(a.launch) : &d->launch;
    if (!(s->flags & SPELL_F_KEEP_TARGET) && a.target) std::memcpy(s->target_pos, a.target, sizeof s->target_pos);
    // Runs after the pose, owner, flags and target are in place, because the init program gets
    // nothing but the record. The spawn frame is set only afterwards and still reads 0 in there.
    r.init(s);
    s->spawn_frame = uint32_t(FRAME);
    // Stored after the init program has run. The counter moves on only once the loop is done, so
    // the whole group shares one id; after 65535 it goes to 1, not 0.
    if (d->kind == 11) s->work.shell.running_id = s_ParabolicID;
    fire_set(a.t, a.o, a.flags, !a.second);
    s_MazzleFlag = 1;
    last = s;
  }
  if (d->kind == 11 && ++s_ParabolicID == 0) s_ParabolicID = 1;
  // For a group this is the last projectile; the others are not reported.
  return last;
}

// Record `number` of file 5, or null (0 silently, others outside the file with a line).
void* numbered(int number, const char* who) {
  if (number == 0) return nullptr;
  if (number < 0 || number >= SpellData2Count || !SpellData2) {
    if (may_log(LOG_NUMBER))
      plat_log("spell: %s: definition %d is outside game file 5 (%d records): not spawned", who, number,
               SpellData2Count);
    return nullptr;
  }
  return SpellData2 + number * SPELL_DATA_BYTES;
}
}  // namespace

// The working copy that spawning and stepping read. Its entries are null until DF_SPELL2_Init
// copies the constant table in.
SpellFuncSt s_SpellFunc[SPELL_KINDS];

void DF_SPELL2_Init() {
  std::memcpy(s_SpellFunc, k_SpellFunc, sizeof s_SpellFunc);
  std::memset(s_logged, 0, sizeof s_logged);
  __spell_HitInit();
  __spell_Kind1Init();
  __spell_EmitterInit();
  sap0 = static_cast<_spell2*>(Memm_Alloc(1, POOL_BYTES, 16));
  if (sap0)
    std::memset(static_cast<void*>(sap0.get()), 0, POOL_BYTES);
  else
    plat_log("spell: region 1 has no room for the projectile pool: no projectiles this sortie");
  s_ParabolicID = 1;
  s_FunnelID = 0;
  s_MazzleFlag = 0;
  for (gptr<_spell2>& d : s_pNowFrameDecoy) d = nullptr;
  s_NowFrameDecoy = 0;
  std::memset(RK_nFire, 0, sizeof RK_nFire);
  std::memset(RK_nHit, 0, sizeof RK_nHit);
  Ene_nFire = Ene_nHit = g_nEneHitBullet = 0;
  std::memset(s_seexp, 0, sizeof s_seexp);
}

void DF_SPELL2_SpellProc() {
  s_NowFrameDecoy = 0;
  if (!sap0) return;
  // A separate pass, so that the list is complete before any main program runs and doesn't depend
  // on slot order. It takes in decoys spawned earlier in the same frame.
  for (int i = 1; i < SPELL_SLOTS; ++i) {
    _spell2* s = &sap0[i];
    if (s->number > 0 && def_of(s)->kind == 9 && def_of(s)->param_c == 0) s_pNowFrameDecoy[s_NowFrameDecoy++] = s;
  }
  const uint32_t now = uint32_t(FRAME);
  for (int i = 1; i < SPELL_SLOTS; ++i) {
    _spell2* s = &sap0[i];
    // A main program may spawn into any free slot. Without the frame test, a child in a higher
    // slot would be stepped in this same pass and one in a lower slot only in the next.
    if (s->number == 0 || !(s->spawn_frame < now)) continue;
    if (s->number < 0) {
      // A killed slot goes from -2 to -1 in one pass and to 0 in the next, so it is not reused
      // straight away while others may still hold its pointer.
      s->number = s->number == -1 ? 0 : -1;
      continue;
    }
    row(s).main(s);
    // Reached even when the main program has just ended the projectile, which works because
    // killing leaves the record's contents in place.
    s->distance += s->speed;
  }
}

_spell2* DF_SPELL2_AppearSpellPtr(void* def, int ownerType, int ownerIndex, void* hit, void* launch, void* head,
                                  const float* pos, const float* angles, const float* target, ObjCMatSt* base,
                                  void* targetModel, uint32_t flags, uint32_t weaponId) {
  return spawn({def, uint8_t(ownerType), int8_t(ownerIndex), hit, launch, head, pos, angles, target, base,
                targetModel, uint16_t(flags), uint16_t(weaponId), false});
}

_spell2* DF_SPELL2_AppearSpell(int number, int ownerType, int ownerIndex, void* hit, void* launch, const float* pos,
                               const float* angles, const float* target, ObjCMatSt* base, void* targetModel,
                               uint32_t flags, uint32_t weaponId) {
  // The number is cut to 16 signed bits before the range check, so 65535 arrives as -1 and is
  // refused.
  void* def = numbered(int16_t(number), "AppearSpell");
  if (!def) return nullptr;
  return DF_SPELL2_AppearSpellPtr(def, ownerType, ownerIndex, hit, launch, nullptr, pos, angles, target, base,
                                  targetModel, flags, weaponId);
}

_spell2* DF_SPELL2_AppearSpell2Ptr(void* def, int ownerType, int ownerIndex, void* hit, void* head, void* base,
                                   const float* target, void* targetModel) {
  return spawn({def, uint8_t(ownerType), int8_t(ownerIndex), hit, nullptr, head, nullptr, nullptr, target, base,
                targetModel, 0, 0, true});
}

_spell2* DF_SPELL2_AppearSpell2(int number, int ownerType, int ownerIndex, void* hit, void* base, const float* target,
                                void* targetModel) {
  void* def = numbered(int16_t(number), "AppearSpell2");
  if (!def) return nullptr;
  return DF_SPELL2_AppearSpell2Ptr(def, ownerType, ownerIndex, hit, nullptr, base, target, targetModel);
}

// Goes through the kind's own kill program, while __spell_KillSpellProc does the teardown common
// to all kinds. Kind 31 has an empty kill program, so this call leaves it to end at its next main
// step.
void DF_SPELL2_KillSpell(void* spell) {
  auto* s = static_cast<_spell2*>(spell);
  if (!s || s->number <= 0) return;
  row(s).kill(s);
}

void SPELL2_DeleteFire() {
  if (!sap0) return;
  for (int i = 0; i < SPELL_SLOTS; ++i) {
    _spell2* s = &sap0[i];
    if (s->number > 0 && (row(s).flags & SPELL_KIND_CUTSCENE)) row(s).kill(s);
  }
}

void DF_SPELL2_KillMissile_Kind(int ownerType) {
  if (!sap0) return;
  for (int i = 0; i < SPELL_SLOTS; ++i) {
    _spell2* s = &sap0[i];
    if (s->number <= 0 || !(row(s).flags & SPELL_KIND_CUTSCENE) || (s->owner & 3) != ownerType) continue;
    switch (def_of(s)->kind) {
      case 4: case 5: case 6: case 8: case 10: case 21: case 30: break;
      default: continue;
    }
    // The effect reads its position and angles from the projectile, so it is started before the
    // kill program runs.
    DF_MAGIC2_AppearMagic(48, s->matrix[3], s->angles, nullptr, 0, nullptr, 0, 0);
    row(s).kill(s);
  }
}

int32_t DF_SPELL2_SetFrame(void* spell, int32_t frame) {
  if (auto* s = static_cast<_spell2*>(spell)) s->frame = frame;
  return frame;
}

// Retiring slots count as dead. The pointer names a slot, not a shot: once the slot is reused, an
// old pointer reports on the new projectile.
int DF_SPELL2_IsAlive(void* spell) {
  const auto* s = static_cast<const _spell2*>(spell);
  return s && s->number > 0 ? 1 : 0;
}

const uint8_t* DF_SPELL2_GetDefinition(void* spell) {
  const auto* s = static_cast<const _spell2*>(spell);
  if (!s || s->number <= 0) return nullptr;
  return reinterpret_cast<const uint8_t*>(def_of(s));
}

// Clears the model target and the link to a targeted projectile, where the kind has one. The
// stored target position stays as it was.
void DF_SPELL2_ClearTarget(void* spell) {
  auto* s = static_cast<_spell2*>(spell);
  if (!s || s->number <= 0) return;
  s->target = nullptr;
  const unsigned kind = def_of(s)->kind;
  if (is_missile_family(kind)) s->work.missile.target_spell = nullptr;
  if (kind == 7) s->work.beam.target_spell = nullptr;
}

// With an effect head, n counts within the head's own records and 0 is the first of them; its
// range is tested in spawn when the head is passed on. Without one, n is a record of file 5 and 0
// means no child.
_spell2_data_st* __spell_ChildData(const _spell2* s, int n) {
  if (const _stSfxCombHead* head = s->head.get())
    return reinterpret_cast<_spell2_data_st*>(uintptr_t(head->spell.addr + uint32_t(n) * SPELL_DATA_BYTES));
  if (n == 0) return nullptr;
  if (n < 0 || n >= SpellData2Count || !SpellData2) {
    if (may_log(LOG_CHILD))
      plat_log("spell: child %d of a projectile of kind %u is outside game file 5 (%d records): not spawned", n,
               def_of(s)->kind, SpellData2Count);
    return nullptr;
  }
  return reinterpret_cast<_spell2_data_st*>(SpellData2 + n * SPELL_DATA_BYTES);
}

void __spell_KillSpellProc(_spell2* s) {
  if (!s || s->number <= 0) return;
  // Marked before anything is released, so a second call returns at the test above. The definition
  // pointer and work area stay readable, which the trail test below relies on.
  s->number = -2;
  if (s->voice < SPELL_VOICE_NONE) {
    Voice_Stop(s->voice, 0);
    s->voice = SPELL_VOICE_NONE;
  }
  if (s->magic_id) {
    DF_MAGIC2_Kill_ID(s->magic_id);
    s->magic_id = 0;
  }
  DF_COLL_Delete(s->coll2);
  s->coll2 = -1;
  // The flag is tested first because only kinds with a trail keep a trail id in this field; an id
  // of 0 means none was made.
  if ((row(s).flags & SPELL_KIND_TRAIL) && s->work.missile.trail) DF_MAGIC3_Kill(s->work.missile.trail);
}
