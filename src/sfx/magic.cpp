// The magic effect pool: slots, emitters, group ids, spawn requests, kills and the per-frame pass.
#include "src/sfx/magic.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

// Runs effects from a fixed pool of particle slots fed by a list of emitters. A request fills an
// emitter in s_Duplicate and gives it a group id; DF_MAGIC2_Proc then walks the list, lets due
// emitters burst into free slots, and steps the occupied slots. DF_MAGIC2_AppearMagic2Ptr skips
// the emitter and fills a slot at once. Emitters and particles are counted per group in
// StillLiveID, which is how callers ask whether an effect lives or kill it by id.
// DF_MAGIC2_AllInit must run before requests; without a pool they are refused.
gptr<_magic2_st> Mag2St = nullptr;
gptr<uint8_t> Magic2MatrixBuf[4];
_magic2_dup_st s_Duplicate[MAGIC2_EMITTERS];
gptr<_magic2_dup_st> duplicate_top = nullptr;
gptr<_magic2_dup_st> duplicate_now = nullptr;
// Holders of each group id, stored at id - 1. Zero means the id is free to hand out again.
uint16_t StillLiveID[MAGIC2_GROUPS];
int32_t s_MagTop = 0;
int32_t Magic2_Reduce = 0;
int32_t NowFrameMag2Num = 0;
gptr<_magic2_st> NowFrameMag2P[MAGIC2_SLOTS];
uint8_t Magic2RgbaiSW = 0;
float g_distMagCutStart = 11.0f, g_distMagCutCmplt = 9.0f, s_rateMagCutAlpha = 0.5f;

namespace {
constexpr int POOL_BYTES = MAGIC2_SLOTS * int(sizeof(_magic2_st));

// Record 0 is refused here, and DF_MAGIC2_Proc ends an emitter that carries it. Records are
// MAGIC2_DATA_BYTES apart, hence the byte arithmetic.
_magic2_data_st* global_def(int n) {
  if (n < 1 || n >= MAGIC2_DATA_MAX || !MagicData2) return nullptr;
  return reinterpret_cast<_magic2_data_st*>(reinterpret_cast<uint8_t*>(MagicData2) + n * MAGIC2_DATA_BYTES);
}
bool is_record0(const _magic2_data_st* d) {
  return MagicData2 && reinterpret_cast<const void*>(d) == reinterpret_cast<const void*>(MagicData2);
}

// ---- group ids ----
int new_group() {
  // The count starts at 1 for the caller, who must pass the id to leave_group when done. 0 means
  // that all ids are taken.
  for (int id = 1; id <= MAGIC2_GROUPS; ++id)
    if (StillLiveID[id - 1] == 0) {
      StillLiveID[id - 1] = 1;
      return id;
    }
  return 0;
}
// Only a live group can be joined. A dead id gives 0, so a late member cannot bring back a group
// whose id may be handed out anew.
uint16_t join_group(int id) {
  if (id < 1 || id > MAGIC2_GROUPS || StillLiveID[id - 1] == 0) return 0;
  ++StillLiveID[id - 1];
  return uint16_t(id);
}
// The member is zeroed as it leaves, so a second call for the same holder does nothing and the
// count drops once per holder.
void leave_group(uint16_t* member) {
  const int id = *member;
  *member = 0;
  if (id >= 1 && id <= MAGIC2_GROUPS && StillLiveID[id - 1] > 0) --StillLiveID[id - 1];
}
bool group_live(int id) { return id >= 1 && id <= MAGIC2_GROUPS && StillLiveID[id - 1] > 0; }

// ---- emitters ----
void unlink_emitter(_magic2_dup_st* e) {
  // The list ends move only when they really point at this emitter, so unlinking one that is
  // already out of the list changes nothing.
  _magic2_dup_st* p = e->prev.get();
  _magic2_dup_st* n = e->next.get();
  if (p) p->next = n;
  else if (duplicate_top.get() == e) duplicate_top = n;
  if (n) n->prev = p;
  else if (duplicate_now.get() == e) duplicate_now = p;
  e->prev = nullptr;
  e->next = nullptr;
}
void free_emitter(_magic2_dup_st* e) {
  unlink_emitter(e);
  e->bursts_left = 0;
  leave_group(&e->group);
}
void kill_group_emitters(int id) {
  // Goes over the array, not the links, because free_emitter clears the links of the emitter it
  // removes.
  for (_magic2_dup_st& e : s_Duplicate)
    if (e.bursts_left != 0 && e.group == id) free_emitter(&e);
}

// What a request hands to take_emitter. Position, angles, scale and colour are copied, so they may
// be locals of the caller. The definition, head, matrix, attachment, parent and owner are kept as
// pointers and must stay valid while the emitter uses them.
struct Request {
  _magic2_data_st* def = nullptr;
  _stSfxCombHead* head = nullptr;
  const float* pos = nullptr;
  const float* angles = nullptr;
  const float* scale = nullptr;
  const float* colour = nullptr;
  float (*parent_mtx)[4] = nullptr;
  ObjCMatSt* attach = nullptr;
  _magic2_st* parent = nullptr;
  _spell2* owner = nullptr;
  bool has_alpha = false;
  float alpha = 1.0f;
  int flags = 0;
};

// The chance gates: each flag costs one draw, the second only when the first passed.
bool pass_gates(int flags) {
  // Draws 0 to 983 pass, 984 of 32768 or about 3 percent. The next gate passes 328 values, about 1
  // percent, so both flags together leave about 3 in 10000.
  if ((flags & MAGIC2_F_CHANCE) && (ps2_rand() % 32768) > 983) return false;
  if ((flags & MAGIC2_F_RARE) && (ps2_rand() % 32768) > 327) return false;
  return true;
}

_magic2_dup_st* take_emitter(const Request& r) {
  _magic2_dup_st* e = nullptr;
  for (_magic2_dup_st& d : s_Duplicate)
    if (d.bursts_left == 0) {
      e = &d;
      break;
    }
  if (!e) return nullptr;
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->prev = duplicate_now;
  if (_magic2_dup_st* last = duplicate_now.get()) last->next = e;
  else duplicate_top = e;
  duplicate_now = e;
  if (r.pos) {
    std::memcpy(e->pos, r.pos, sizeof e->pos);
    e->present |= MAGIC2_HAS_POS;
  }
  if (r.angles) {
    std::memcpy(e->angles, r.angles, sizeof e->angles);
    e->present |= MAGIC2_HAS_ANGLES;
  }
  if (r.scale) {
    std::memcpy(e->scale, r.scale, sizeof e->scale);
    e->present |= MAGIC2_HAS_SCALE;
  }
  if (r.colour) {
    // Only three components are taken; the fourth holds the alpha factor and has a presence bit of
    // its own.
    std::memcpy(e->colour, r.colour, 3 * sizeof(float));
    e->present |= MAGIC2_HAS_COLOUR;
  }
  if (r.has_alpha) {
    e->colour[3] = r.alpha;
    e->present |= MAGIC2_HAS_ALPHA;
  }
  e->parent_mtx = r.parent_mtx;
  e->attach = r.attach;
  // A definition with 0 bursts gets one. A count of 0 would also mark the emitter as free while it
  // is still linked.
  e->bursts_left = r.def->bursts ? r.def->bursts : 1;
  e->def = r.def;
  e->head = r.head;
  e->flags = uint16_t(r.flags);
  e->owner = r.owner;
  e->parent = r.parent;
  return e;
}

// An emitter with a group id of its own; the id (0 when none was free or no emitter).
int32_t request(const Request& r) {
  if (!Mag2St || !r.def) return 0;
  if (!pass_gates(r.flags)) return 0;
  _magic2_dup_st* e = take_emitter(r);
  if (!e) return 0;
  // With no id left the emitter still runs with group 0. The caller then sees the same 0 as for a
  // refused request and has no id to kill it by.
  e->group = uint16_t(new_group());
  return e->group;
}

// Puts a dying owner or parent back to -2, the value DF_MAGIC2_Kill sets, while an emitter still
// refers to it. Zero and positive values stay, so a free slot is not revived.
void keep_dying(int16_t* state) {
  if (*state < 0) *state = -2;
}

// Wraps instead of clamping: 300 becomes 44.
uint8_t low_byte(float f) { return uint8_t(uint32_t(vu0_ftoi(f))); }

// The world matrix of an attached particle at its creation: offset first, then the part.
void attach_world(_magic2_st* p, ObjCMatSt* a) {
  p->attach = a;
  if (const auto* src = a->source.get()) rkvu0_MulMatrix(p->world, src, a->local);
  else std::memcpy(p->world, a->local, sizeof p->world);
  // The particle's parent matrix is its own world matrix, not one belonging to the emitter.
  p->parent_mtx = p->world;
}

// Fills a slot that DF_MAGIC2_Init_MP has just cleared. Where the emitter has a presence bit,
// scale and alpha multiply the definition's values while colour replaces them: alpha 128 with
// factor 0.5 gives 64. Without the bit, colour comes from the stage if the definition asks for it,
// else from the definition.
void fill_from_emitter(_magic2_st* p, int index, _magic2_dup_st* e, int i) {
  const _magic2_data_st* d = e->def.get();
  // A live slot holds its own index. Slot 0 is not handed out, so this is positive, while 0 means
  // free and negative means dying.
  p->state = int16_t(index);
  p->def = e->def;
  p->head = e->head;
  if (d->model) p->model = Magic_GetModel(d->model);
  p->flags = e->flags;
  if (p->flags & MAGIC2_F_ATTACHED) {
    if (e->attach) attach_world(p, e->attach.get());
  } else {
    p->parent_mtx = e->parent_mtx;
    p->parent = e->parent;
  }
  if (e->present & MAGIC2_HAS_POS) std::memcpy(p->pos, e->pos, sizeof p->pos);
  if (e->present & MAGIC2_HAS_ANGLES) std::memcpy(p->angles, e->angles, sizeof p->angles);
  for (int a = 0; a < 4; ++a) p->base_scale[a] = d->base_scale[a];
  if (e->present & MAGIC2_HAS_SCALE)
    for (int a = 0; a < 3; ++a) p->base_scale[a] = d->base_scale[a] * e->scale[a];
  for (int c = 0; c < 3; ++c)
    p->base_colour[c] = (e->present & MAGIC2_HAS_COLOUR)        ? low_byte(e->colour[c])
                        : (d->flags & MAGIC2_DF_STAGE_COLOUR) ? CopyOfSysInfo[SYSINFO_EFFECT_COLOUR + c]
                                                              : d->colour[c];
  p->base_colour[3] = (e->present & MAGIC2_HAS_ALPHA) ? low_byte(float(d->colour[3]) * e->colour[3]) : d->colour[3];
  p->owner = e->owner;
  if (_spell2* o = e->owner.get()) keep_dying(&o->number);
  _magic2_st* parent = e->parent.get();
  // A live parent's present group wins over the emitter's. Each particle adds its own count, so
  // the group outlives the emitter.
  p->group = join_group(parent && parent->state > 0 ? parent->group : e->group);
  // Mirrors every other particle and swaps the choice between bursts: with 3 bursts left,
  // particles 1 and 3 are mirrored, with 2 left, 0 and 2. A burst of one therefore alternates from
  // burst to burst.
  if ((d->bits & 0x80) && (i & 1) == (e->bursts_left & 1)) p->flags |= MAGIC2_F_MIRROR;
}

// Runs one frame of an emitter. The frame stamp is set first, so a repeated pass in the same frame
// does not burst again.
void emit(_magic2_dup_st* e) {
  const _magic2_data_st* d = e->def.get();
  e->last_frame = uint32_t(FRAME);
  if (_magic2_st* parent = e->parent.get()) keep_dying(&parent->state);
  ++e->counter;
  const int gap = d->burst_gap ? d->burst_gap : 1;
  // The counter has already been raised, so the first call bursts. With a gap of 3 the bursts fall
  // on calls 1, 4 and 7.
  if ((e->counter - 1) % gap != 0) return;
  const int count = d->per_burst ? d->per_burst : 1;
  for (int i = 0; i < count; ++i) {
    int index = 0;
    _magic2_st* p = DF_MAGIC2_GetFreeMagic(&index);
    // A full pool loses the particle, yet the burst still counts below, so the emitter ends on
    // schedule.
    if (!p) continue;
    DF_MAGIC2_Init_MP(p);
    fill_from_emitter(p, index, e, i);
    DF_MAGIC2_Init(p, 1);
  }
  // Lowered after the loop because fill_from_emitter reads the count to choose the mirrored
  // particles.
  --e->bursts_left;
}

// Visits every group reachable through the slots' partners once.
template <class F>
void each_partner_group(int group, F&& apply) {
  if (!Mag2St || !group_live(group)) return;
  // An id is marked when it is pushed, so groups whose partners point at each other do not loop,
  // and the work array cannot hold more than one entry per id.
  bool seen[MAGIC2_GROUPS + 1] = {};
  int work[MAGIC2_GROUPS + 1];
  int n = 0;
  work[n++] = group;
  seen[group] = true;
  while (n > 0) {
    const int g = work[--n];
    for (int i = 1; i < MAGIC2_SLOTS; ++i) {
      _magic2_st* p = &Mag2St[i];
      if (p->group != g) continue;
      apply(p);
      const _magic2_st* q = p->partner.get();
      if (q && group_live(q->group) && !seen[q->group]) {
        seen[q->group] = true;
        work[n++] = q->group;
      }
    }
  }
}

// Live particles go through DF_MAGIC2_Kill, which may call back here for the same id; it changes
// their state first, so the recursion ends. Slots already dying only give up their membership. The
// emitters go too, or they would burst again later.
void kill_group(int id) {
  if (!Mag2St || !group_live(id)) return;
  for (int i = 1; i < MAGIC2_SLOTS; ++i) {
    _magic2_st* p = &Mag2St[i];
    if (p->group != id) continue;
    if (p->state > 0) DF_MAGIC2_Kill(p);
    else leave_group(&p->group);
  }
  kill_group_emitters(id);
}

// With a head, the definition must lie in that head's current table or the result is null. Without
// a head the pointer is taken as it is.
_magic2_data_st* def_in(void* def, void* head) {
  if (!def) return nullptr;
  if (head && !Magic2_InHead(static_cast<_stSfxCombHead*>(head), def)) return nullptr;
  return static_cast<_magic2_data_st*>(def);
}
}  // namespace

int Magic2_NewGroup() { return new_group(); }
void Magic2_LeaveGroup(uint16_t* member) { leave_group(member); }
_magic2_data_st* Magic2_GlobalRecord(int n) { return global_def(n); }

// Here n counts from 0, unlike the global table. Magic2_Reduce selects which of the head's two
// tables is read, so a record found under one setting may fail Magic2_InHead under the other.
_magic2_data_st* Magic2_HeadRecord(const _stSfxCombHead* head, int n) {
  if (!head || n < 0) return nullptr;
  const uint32_t base = Magic2_Reduce ? head->magic_reduced.addr : head->magic.addr;
  const int count = Magic2_Reduce ? head->magics_reduced : head->magics;
  if (!base || n >= count) return nullptr;
  return reinterpret_cast<_magic2_data_st*>(uintptr_t(base + uint32_t(n) * MAGIC2_DATA_BYTES));
}

bool Magic2_InHead(const _stSfxCombHead* head, const void* def) {
  const uint32_t base = Magic2_Reduce ? head->magic_reduced.addr : head->magic.addr;
  const uint32_t count = Magic2_Reduce ? head->magics_reduced : head->magics;
  // The subtraction is unsigned, so an address below the table wraps to a huge offset and fails.
  // With a count of 3, the last offset accepted is 2 * MAGIC2_DATA_BYTES.
  const uint32_t off = gaddr(def) - base;
  // The whole record lies inside the table, not only its first byte.
  return count > 0 && off / MAGIC2_DATA_BYTES < count && off <= (count - 1) * MAGIC2_DATA_BYTES;
}

void DF_MAGIC2_AllInit(int reduce) {
  SysData_ReadMagicTMX();
  SysData_LoadMagicData(reduce);
  Mag2St = static_cast<_magic2_st*>(Memm_Alloc(1, POOL_BYTES, 16));
  for (gptr<uint8_t>& b : Magic2MatrixBuf) b = static_cast<uint8_t*>(Memm_Alloc(1, MAGIC2_MATRIX_BUFFER_BYTES, 16));
  if (!Mag2St) plat_log("magic: region 1 has no room for the effect pool: no effects this sortie");
  // Runs even when the allocation failed, since it skips a null pool but still has to clear the
  // emitters and ids.
  Magic2_ResetPool(reduce);
}

// Empties pool, emitters and group counts together without allocating. They must be cleared as
// one: a particle or emitter left behind would hold an id that is counted as free.
void Magic2_ResetPool(int reduce) {
  Magic2_Reduce = reduce;
  Magic2_ResetLog();
  s_MagTop = 0;
  NowFrameMag2Num = 0;
  if (Mag2St) std::memset(static_cast<void*>(Mag2St.get()), 0, POOL_BYTES);
  std::memset(static_cast<void*>(s_Duplicate), 0, sizeof s_Duplicate);
  std::memset(StillLiveID, 0, sizeof StillLiveID);
  duplicate_top = nullptr;
  duplicate_now = nullptr;
  for (gptr<_magic2_st>& p : NowFrameMag2P) p = nullptr;
  Magic2RgbaiSW = 0;
  Magic2MatrixSW = 0;
  Magic2MatrixSC = 0;
  if (reduce) {
    g_distMagCutStart = 12.5f;
    g_distMagCutCmplt = 11.5f;
    s_rateMagCutAlpha = 1.0f;
  } else {
    // Equal to the globals' starting values, so a reset without reduction undoes an earlier
    // reduced one.
    g_distMagCutStart = 11.0f;
    g_distMagCutCmplt = 9.0f;
    s_rateMagCutAlpha = 0.5f;
  }
}

// Drops the pointers without freeing the memory. Until DF_MAGIC2_AllInit runs again there is no
// pool, and requests return 0.
void Magic2_Forget() {
  Mag2St = nullptr;
  for (gptr<uint8_t>& b : Magic2MatrixBuf) b = nullptr;
  std::memset(static_cast<void*>(s_Duplicate), 0, sizeof s_Duplicate);
  std::memset(StillLiveID, 0, sizeof StillLiveID);
  duplicate_top = nullptr;
  duplicate_now = nullptr;
  NowFrameMag2Num = 0;
  shake = nullptr;
  SHIMMER_Init();
}

int DF_MAGIC2_GetMagicReduce() { return Magic2_Reduce == 1 ? 1 : 0; }

int DF_MAGIC2_CheckFree(const _magic2_st* slot) {
  return slot && Mag2St && slot != Mag2St.get() && slot->state == 0;
}

// Clears the group without leaving it, so the slot must hold none. The state stays 0: the caller
// has to store the index, or the slot still counts as free.
void DF_MAGIC2_Init_MP(_magic2_st* p) {
  if (!p) return;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->pos[3] = 1.0f;
  p->angles[3] = 1.0f;
  for (float& s : p->scale) s = 1.0f;
  for (float& c : p->colour) c = 128.0f;
  p->alpha_rate = 1.0f;
  p->scale_rate = 1.0f;
  p->age = -1;
  for (int i = 0; i < 4; ++i) p->world[i][i] = 1.0f;
}

// Searches from just after the last slot found, then from the start, so a freed slot is not reused
// at once. The last slot is left out: with 100 slots, 1 to 98 are handed out. Nothing is reserved
// until the caller sets the state.
_magic2_st* DF_MAGIC2_GetFreeMagic(int* index) {
  if (!Mag2St) return nullptr;
  int start = s_MagTop;
  if (start < 0 || start > MAGIC2_SLOTS - 2) start = 0;
  int found = -1;
  for (int i = start; i <= MAGIC2_SLOTS - 2 && found < 0; ++i)
    if (DF_MAGIC2_CheckFree(&Mag2St[i])) found = i;
  for (int i = 0; i <= MAGIC2_SLOTS - 2 && found < 0; ++i)
    if (DF_MAGIC2_CheckFree(&Mag2St[i])) found = i;
  if (found < 0) return nullptr;
  s_MagTop = found + 1 >= MAGIC2_SLOTS - 1 ? 1 : found + 1;
  if (index) *index = found;
  return &Mag2St[found];
}

// Gives the lowest slot in the group. A group that so far has only an emitter gives null, although
// DF_MAGIC2_IsAlive reports 1.
_magic2_st* DF_MAGIC2_SearchID(int group) {
  if (!Mag2St || group < 1 || group > MAGIC2_GROUPS) return nullptr;
  for (int i = 1; i < MAGIC2_SLOTS; ++i)
    if (Mag2St[i].group == group) return &Mag2St[i];
  return nullptr;
}

// Reaches only particles already in a slot; DF_MAGIC2_Init_MP gives later ones a rate of 1.
void DF_MAGIC2_SetAlphaRate(int32_t group, float rate) {
  each_partner_group(group, [rate](_magic2_st* p) { p->alpha_rate = rate; });
}
void DF_MAGIC2_SetScaleRate(int32_t group, float rate) {
  each_partner_group(group, [rate](_magic2_st* p) { p->scale_rate = rate; });
}

int DF_MAGIC2_IsAlive(int32_t group) { return group_live(group) ? 1 : 0; }

// ---- emitter requests ----
int32_t DF_MAGIC2_AppearMagicPtr(void* def, void* head, const float* pos, const float* angles, const float* scale,
                                 const float* colour, float (*parentMatrix)[4], void*, int flags) {
  // A definition outside its head's table gives -1 here; the owner and attachment variants go
  // through def_in and give 0 instead.
  if (def && head && !Magic2_InHead(static_cast<_stSfxCombHead*>(head), def)) return -1;
  Request r;
  r.def = static_cast<_magic2_data_st*>(def);
  r.head = static_cast<_stSfxCombHead*>(head);
  r.pos = pos, r.angles = angles, r.scale = scale, r.colour = colour, r.parent_mtx = parentMatrix;
  r.flags = flags & 0xFFFF;
  return request(r);
}

int32_t DF_MAGIC2_AppearMagic(int n, const float* pos, const float* angles, const float* scale, const float* colour,
                              float (*parentMatrix)[4], int, int flags) {
  _magic2_data_st* d = global_def(n);
  if (!d) return 0;
  return DF_MAGIC2_AppearMagicPtr(d, nullptr, pos, angles, scale, colour, parentMatrix, nullptr, flags);
}

namespace {
// A projectile's effect: the low 16 flag bits, the projectile as owner.
Request spl2_request(void* def, void* head, const float* pos, const float* angles, const float* scale,
                     const float* colour, float (*parentMatrix)[4], int flags, _spell2* owner) {
  Request r;
  r.def = def_in(def, head);
  r.head = static_cast<_stSfxCombHead*>(head);
  r.pos = pos, r.angles = angles, r.scale = scale, r.colour = colour, r.parent_mtx = parentMatrix;
  r.flags = flags & 0xFFFF;
  r.owner = owner;
  return r;
}
}  // namespace

int32_t DF_MAGIC2_AppearMagic_SPL2AlphaPtr(void* def, void* head, const float* pos, const float* angles,
                                           const float* scale, const float* colour, float (*parentMatrix)[4], void*,
                                           int flags, _spell2* owner, float alpha) {
  Request r = spl2_request(def, head, pos, angles, scale, colour, parentMatrix, flags, owner);
  // The factor is applied at each particle's birth: 0.25 on a definition alpha of 128 gives 32.
  r.has_alpha = true;
  r.alpha = alpha;
  return request(r);
}

int32_t DF_MAGIC2_AppearMagic_SPL2Alpha(int n, const float* pos, const float* angles, const float* scale,
                                        const float* colour, float (*parentMatrix)[4], void* reserved, int flags,
                                        _spell2* owner, float alpha) {
  _magic2_data_st* d = global_def(n);
  if (!d) return 0;
  return DF_MAGIC2_AppearMagic_SPL2AlphaPtr(d, nullptr, pos, angles, scale, colour, parentMatrix, reserved, flags,
                                            owner, alpha);
}

int32_t DF_MAGIC2_AppearMagic_SPL2Ptr(void* def, void* head, const float* pos, const float* angles,
                                      const float* scale, const float* colour, float (*parentMatrix)[4], void*,
                                      int flags, _spell2* owner) {
  return request(spl2_request(def, head, pos, angles, scale, colour, parentMatrix, flags, owner));
}

int32_t DF_MAGIC2_AppearMagic_SPL2(int n, const float* pos, const float* angles, const float* scale,
                                   const float* colour, float (*parentMatrix)[4], void* reserved, int flags,
                                   _spell2* owner) {
  _magic2_data_st* d = global_def(n);
  if (!d) return 0;
  return DF_MAGIC2_AppearMagic_SPL2Ptr(d, nullptr, pos, angles, scale, colour, parentMatrix, reserved, flags, owner);
}

int32_t DF_MAGIC2_AppearMagicOCMPPtr(void* def, void* head, ObjCMatSt* attachment, int flags) {
  Request r;
  r.def = def_in(def, head);
  r.head = static_cast<_stSfxCombHead*>(head);
  r.attach = attachment;
  // The flag makes fill_from_emitter build the world matrix from the attachment and ignore the
  // parent matrix.
  r.flags = (flags | MAGIC2_F_ATTACHED) & 0xFFFF;
  return request(r);
}

int32_t DF_MAGIC2_AppearMagicOCMP(int n, ObjCMatSt* attachment, int flags) {
  _magic2_data_st* d = global_def(n);
  if (!d || !attachment) return 0;
  return DF_MAGIC2_AppearMagicOCMPPtr(d, nullptr, attachment, flags);
}

// Queues a child effect of a particle. It joins the parent's group instead of opening one, so a
// kill by id takes both, and it passes no chance gates. The result is 0 even on success.
int32_t DF_MAGIC2_AppearMagic_InMagic2Ptr(void* def, void* head, const float* pos, _magic2_st* parent, int flags) {
  if (!Mag2St || !parent) return 0;
  Request r;
  r.def = def_in(def, head);
  if (!r.def) return 0;
  r.head = static_cast<_stSfxCombHead*>(head);
  r.pos = pos;
  r.flags = flags & 0xFFFF;
  r.parent = parent;
  r.parent_mtx = parent->world;
  const _magic2_data_st* pd = parent->def.get();
  // Locals are enough, as take_emitter copies them. The inherited scale multiplies the child
  // definition's own scale.
  float scale[4], colour[4];
  if (pd && (pd->bits & 0x02)) {
    std::memcpy(scale, parent->base_scale, sizeof scale);
    r.scale = scale;
  }
  if (pd && (pd->bits & 0x04)) {
    for (int c = 0; c < 4; ++c) colour[c] = float(parent->base_colour[c]);
    r.colour = colour;
  }
  _magic2_dup_st* e = take_emitter(r);
  if (e) e->group = join_group(parent->group);
  return 0;
}

// ---- a particle at once ----
_magic2_st* DF_MAGIC2_AppearMagic2Ptr(void* def, void* head, const float* pos, const float* angles, int flags) {
  _magic2_data_st* d = def_in(def, head);
  if (!d || !Mag2St) return nullptr;
  int index = 0;
  _magic2_st* p = DF_MAGIC2_GetFreeMagic(&index);
  if (!p) return nullptr;
  DF_MAGIC2_Init_MP(p);
  p->group = uint16_t(new_group());
  p->state = int16_t(index);
  p->def = d;
  p->head = static_cast<_stSfxCombHead*>(head);
  if (d->model) p->model = Magic_GetModel(d->model);
  p->flags = uint16_t(flags);
  if (pos) std::memcpy(p->pos, pos, sizeof p->pos);
  if (angles) std::memcpy(p->angles, angles, sizeof p->angles);
  for (int a = 0; a < 3; ++a) p->base_scale[a] = d->base_scale[a];
  std::memcpy(p->base_colour, d->colour, 4);
  DF_MAGIC2_Init(p, 1);
  return p;
}

_magic2_st* DF_MAGIC2_AppearMagic2(int n, const float* pos, const float* angles, int flags) {
  _magic2_data_st* d = global_def(n);
  if (!d) return nullptr;
  return DF_MAGIC2_AppearMagic2Ptr(d, nullptr, pos, angles, flags);
}

// ---- kills ----
void DF_MAGIC2_Kill(void* particle) {
  auto* p = static_cast<_magic2_st*>(particle);
  if (!p || p->state <= 0) return;
  // Set before anything else: partners may point at each other and kill_group may come back here,
  // and the test above then stops the second visit. The slot is not free yet, since DF_MAGIC2_Proc
  // steps any nonzero state.
  p->state = -2;
  if (p->shake) {
    DF_SHAKE_Kill(p->shake);
    p->shake = 0;
  }
  if (_magic2_st* q = p->partner.get()) {
    if (q->state > 0) DF_MAGIC2_Kill(q);
    p->partner = nullptr;
  }
  const _magic2_data_st* d = p->def.get();
  // The id is still held here because kill_group ignores a dead group. That call may already take
  // this particle out of the group, and the leave_group below then does nothing.
  if (d && d->group_kill) kill_group(p->group);
  if (p->flags & MAGIC2_F_BEAM) DF_MAGIC2_Kill_sub(p);
  leave_group(&p->group);
}

void DF_MAGIC2_Kill_ID(int32_t group) { kill_group(group); }

void MAGIC2_DeleteAllMagic() {
  if (Mag2St)
    for (int i = 1; i < MAGIC2_SLOTS; ++i) {
      _magic2_st* p = &Mag2St[i];
      // These particles are not killed here but hidden and rewound to age 0, keeping their slot
      // and group.
      if (p->flags & MAGIC2_F_BOOST) {
        if (p->state <= 0) continue;
        p->status &= 1;
        p->age = 0;
        p->flags |= MAGIC2_F_HIDDEN;
        if (p->shake) DF_SHAKE_SetSW(p->shake, 0);
      } else {
        DF_MAGIC2_Kill(p);
      }
    }
  // The pending emitters keep their ids taken: a projectile may still hold one as its effect id,
  // and a new effect given the same id would end with that projectile's kill.
  std::memset(static_cast<void*>(s_Duplicate), 0, sizeof s_Duplicate);
  duplicate_top = nullptr;
  duplicate_now = nullptr;
}

// ---- the frame ----
void DF_MAGIC2_Proc() {
  Magic2RgbaiSW ^= 1;
  NowFrameMag2Num = 0;
  const uint32_t now = uint32_t(FRAME);
  // The next link is read after the emitter's burst, so that emitters its particles appended
  // (children at birth) are handled in this same pass.
  for (_magic2_dup_st* e = duplicate_top.get(); e;) {
    if (_spell2* o = e->owner.get()) keep_dying(&o->number);
    if (is_record0(e->def.get())) e->bursts_left = 0;
    else if (e->last_frame < now && Mag2St) emit(e);
    _magic2_dup_st* next = e->next.get();
    // Freed only after the burst, when the new particles have joined. A single burst of 3 takes
    // the group's count from 1 to 4 and then to 3, so the id does not fall free in between.
    if (e->bursts_left == 0) free_emitter(e);
    e = next;
  }
  if (!Mag2St) return;
  for (int i = 1; i < MAGIC2_SLOTS; ++i) {
    _magic2_st* p = &Mag2St[i];
    // Negative states are stepped as well, so a killed particle still gets its turn here.
    if (p->state != 0 && p->step_stamp < now) magic2_step(p);
  }
}
