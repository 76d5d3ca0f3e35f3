// Menu mech models: the connection data and part models a menu mech reads, the set-up of each
// part model, its placement on the connection tree or on its parent's mount polygons, and its
// colours and camouflage.
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"

// Loads, sets up and places the models of a menu mech, for both its equipped parts and a part on
// trial. Two step functions, __OneRK_ReadAll and __OneRK_ReadTmpPart, are called until they return
// 1: they fetch a connection tree through the shared read buffer, wait for the part data, then
// give each part its colours, shadows and mount code. MenuMng.modelReadBusy guards that buffer and
// s_conn_file from the request until the block is copied out. __OneRK_SetPartsTable merges
// equipped and trial models into drawModel, and __OneRK_PlayBasic works from that table. Placement
// runs parent first (core, arms, hands, weapons), because a child reads the node matrices its
// parent was given just before.
const int mrm_camo_layers[4] = {1, 1, 4, 2};

namespace {

constexpr float k_pi = 3.14159265358979323846f;
constexpr int k_conn_files = 7999;
constexpr int k_conn_override_files = 8099;
constexpr int k_conn_fallback = 8033;
// Connection trees and base-animation trees are disc data: a walk visits at most this many nodes.
constexpr int k_walk_budget = 512;
// Both bits are needed: a model marked visible that has no objects does not count as drawn, so
// nothing is hung on it.
constexpr uint16_t k_drawn = MMODEL_VISIBLE | MMODEL_HAS_OBJECTS;
// Lives in eqFlags or tmpFlags beside M_RK_EQ_WEAPON_BACK. The set-up of the arms writes it and
// the set-up of the hands reads it, so arms must be set up first.
enum : uint8_t { EQ_WEAPON_ARMS = 1 << 6 };

// The connection file the one running connection read asked for (the busy flag allows one).
int s_conn_file = 0;

bool stopped() { return MenuMng.exitState == 12; }
// Multiples of 1000 stand for an empty choice: 3001 has a row, while 3000, 0 and -1 do not.
bool has_row(int partNo) { return partNo > 0 && partNo % 1000 != 0; }
// __OneRK_ReadAll starts no read for numbers in this range, the one __SetHandModel takes the
// ordinary hands from.
bool general(int partNo) { return partNo >= 15000 && partNo <= 15999; }
bool bound(const _stMModel* m) { return m && (m->flags & MMODEL_DATA_SET); }
bool drawn(const _stMModel* m) { return m && (m->flags & k_drawn) == k_drawn; }

// Null for a missing model or an index out of range. Callers rely on this and pass indices
// straight from the connection data or fixed ones that a small model may not have.
MModelObject* object(_stMModel* m, int i) {
  if (!m || !m->objects || i < 0 || i >= m->objectCount) return nullptr;
  return &m->objects[i];
}
void shadow_off(_stMModel* m, int i) {
  if (MModelObject* o = object(m, i)) o->flags &= uint8_t(~MMOBJ_OWN_SHADOW);
}
void hide_node(_stMModel* m, int obj, int node) {
  MModelObject* o = object(m, obj);
  if (o && o->nodes && node < o->nodeCount) o->nodes[node].drawn = 0;
}
// Copies of a mech are left without these shadows.
void shade(_stMModel* m, const stMenuRK* mech, int obj) {
  if (!(mech->flags & M_RK_COPY)) DF_MMODEL_SetShadow(m, obj);
}
// colorp, when set, overrides the mech's own colours. It may point at a set borrowed from a
// caller, so rows are looked up here afresh and not cached.
const uint8_t* row(const stMenuRK* mech, int r) {
  const MENU_RK_COLOR_ST* c = mech->colorp ? mech->colorp.get() : &mech->color;
  return c->row[r];
}
// A negative b passes null as the second row, for parts coloured from one row.
void cluts(_stMModel* m, const stMenuRK* mech, int a, int b) {
  DF_MMODEL_SetPartsCluts(m, row(mech, a), b < 0 ? nullptr : row(mech, b));
}

// Takes the number from the draw table, so a part on trial counts once it is shown. An empty slot
// gives 1000, 2000 or 3000 for core, arms or legs, numbers that has_row treats as empty but that
// still let the connection lookup run.
int drawn_no(const stMenuRK* mech, int idx) {
  const _stMModel* m = mech->drawModel[idx];
  return m ? m->id : idx == M_RK_CORE ? 1000 : idx == M_RK_ARMS ? 2000 : 3000;
}

// Category 7 alone is not enough: subcategories 11 to 20 are excluded, so 10 and 21 qualify while
// 11 and 20 do not.
bool weapon_arms_id(int id) {
  if (DF_MPART_GetCategory(id) != 7) return false;
  const int sub = DF_MPART_GetSubCategory(id);
  return sub < 11 || sub > 20;
}

// ---- matrices ----

void local_of(float out[4][4], const float* rot, const float* trans) {
  // The rotation is built from a unit matrix and the translation is added to row 3 afterwards, so
  // the offset is not turned by the node's own rotation.
  alignas(16) float unit[4][4];
  sceVu0UnitMatrix(unit);
  DF_MFUNC_RotMatrix(out, unit, rot);
  out[3][0] += trans[0];
  out[3][1] += trans[1];
  out[3][2] += trans[2];
}

// Every node of object k under the object's matrix.
void place_object(_stMModel* model, int k, const float m[4][4]) {
  // Nodes are flat here: each one is its local matrix under m, with no parent among the other
  // nodes of the object.
  MModelObject* o = object(model, k);
  if (!o || !o->nodes) return;
  for (int n = 0; n < o->nodeCount; ++n) {
    alignas(16) float local[4][4];
    local_of(local, o->nodes[n].rot, o->nodes[n].trans);
    sceVu0MulMatrix(o->nodes[n].world, m, local);
  }
}

// The model at matrix m: every object under it, its node matrices given for this frame.
void place_model(_stMModel* model, const float m[4][4]) {
  if (!model) return;
  // Gives objects a place even when no tree node names them. Callers that want finer placement
  // overwrite single objects or nodes afterwards, so this call has to come first.
  sceVu0CopyMatrix(model->world, m);
  for (int k = 0; k < model->objectCount; ++k) place_object(model, k, m);
  model->flags |= MMODEL_WORLD_GIVEN | MMODEL_NODES_DONE;
}

// Points into the live node, not at a copy. Copy it before placing anything that may rewrite the
// same node.
const float (*node_world(_stMModel* m, int obj, int node))[4] {
  MModelObject* o = object(m, obj);
  if (!o || !o->nodes || node < 0 || node >= o->nodeCount) return nullptr;
  return o->nodes[node].world;
}

// On mount polygon `code` of the parent's object obj, oriented like that node; false when missing.
bool on_poly(_stMModel* model, _stMModel* parent, int obj, int code, const float* offset = nullptr) {
  alignas(16) float pt[4], dir[4];
  // The result is used as the index of the node carrying the polygon, and pt as its position; a
  // negative result means there is no such polygon.
  const int n = DF_MMODEL_GetDataPoly(parent, obj, code, pt, dir);
  const float(*w)[4] = n >= 0 ? node_world(parent, obj, n) : nullptr;
  if (!w) return false;
  alignas(16) float m[4][4];
  sceVu0CopyMatrix(m, w);
  if (offset) {
    // The fourth component is 0, so the node's matrix turns the offset without adding its
    // translation. The offset is therefore measured along the node's own axes from the polygon
    // point.
    alignas(16) float d[4] = {offset[0], offset[1], offset[2], 0.0f}, r[4];
    sceVu0ApplyMatrix(r, w, d);
    for (int i = 0; i < 3; ++i) pt[i] += r[i];
  }
  m[3][0] = pt[0];
  m[3][1] = pt[1];
  m[3][2] = pt[2];
  m[3][3] = 1.0f;
  place_model(model, m);
  return true;
}

// Siblings are taken by the loop and children by recursion, with this node's matrix as their
// parent. The budget is a reference shared by the whole walk, so data whose links form a loop
// still ends; the depth limit of 64 bounds the stack. Returns the number of nodes visited.
int walk(const MRMConnPart* part, _stMModel* own, const MRMConnNode* node, const float parent[4][4], int& budget,
         int depth) {
  int visited = 0;
  for (; node && budget > 0 && depth < 64; node = node->sibling) {
    --budget;
    ++visited;
    alignas(16) float m[4][4];
    mrm_node_matrix(m, node, parent);
    // Maps a run of tree nodes to object numbers: with first 10 and count 3, nodes 10, 11 and 12
    // place objects 0, 1 and 2.
    if (part && node->index >= part->first && node->index < part->first + part->count)
      place_object(part->model, node->index - part->first, m);
    // Here the node index is the object number itself. A node with index 0xFFFF places nothing,
    // but its matrix still carries down to its children.
    if (own && node->index != 0xFFFF) place_object(own, node->index, m);
    if (node->child) visited += walk(part, own, node->child, m, budget, depth + 1);
  }
  return visited;
}

// Depth first, a node before its children and those before its next sibling, so the first match in
// that order wins. Null may also mean that the budget or the depth limit ran out.
const MRMConnNode* find_node(const MRMConnNode* node, int index, int& budget, int depth) {
  for (; node && budget > 0 && depth < 64; node = node->sibling) {
    --budget;
    if (node->index == index) return node;
    if (const MRMConnNode* hit = find_node(node->child, index, budget, depth + 1)) return hit;
  }
  return nullptr;
}

// The first node of a relocated MI2 block, or null when it has none.
const MRMConnNode* first_node(const void* block) {
  if (!block) return nullptr;
  uint32_t count;
  // The node count is at byte 8 of the block. A count of 0 gives null, so callers treat an empty
  // tree like a missing one.
  std::memcpy(&count, static_cast<const uint8_t*>(block) + 8, 4);
  return count ? reinterpret_cast<const MRMConnNode*>(static_cast<const uint8_t*>(block) + MRM_CONN_HEAD) : nullptr;
}

// ---- connection data ----

int conn_file(int no) {
  // A nonzero override replaces the number worked out from the parts: number 1 gives file 8000,
  // while override 1 gives file 8100 whatever the parts are. Number 34 gives 8033, the same file
  // as the fallback.
  const int over = mrm_conn_override();
  return over ? k_conn_override_files + over : k_conn_files + no;
}

// A raw read into the general read buffer: 0 started, 1 refused.
int request(int file) {
  // The size is checked before the read starts, as the read fills a buffer of fixed size.
  const int size = Cdvd_GetSizeByte(file);
  if (size > int(MEMM_READ_SIZE)) {
    plat_log("m_rk: connection file %d of %d bytes does not fit the read buffer; refused", file, size);
    return 1;
  }
  if (Cdvd_ReadLsnBlind(file, g_pbufRead, 0, 0) != 0) return 1;
  // Recorded once the read is accepted. take_block looks up the file size by this number, so it
  // must name the file whose bytes are in the buffer.
  s_conn_file = file;
  return 0;
}

// The block in the read buffer, copied into menu memory and relocated; null when it does not
// hold together (its size word beyond what was read, or no room).
uint8_t* take_block() {
  const int got = Cdvd_GetSizeByte(s_conn_file);
  uint32_t size = 0;
  std::memcpy(&size, g_pbufRead, 4);
  // The signed test on got comes first: a negative size would turn into a huge unsigned value in
  // the last comparison and let a bad block through.
  if (got < int(MRM_CONN_HEAD) || size < MRM_CONN_HEAD || size > uint32_t(got)) {
    plat_log("m_rk: connection file %d holds a block of %u bytes in %d; not used", s_conn_file, size, got);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(DF_MMM_Alloc(0, int(size)));
  if (!block) {
    plat_log("m_rk: no menu memory for connection file %d", s_conn_file);
    return nullptr;
  }
  // The block must leave the read buffer before modelReadBusy is cleared, because the next read
  // overwrites it. The caller owns the copy and frees it from menu memory.
  std::memcpy(block, g_pbufRead, size);
  DF_MFUNC_RemapMI2Sized(block, size);
  return block;
}

// A block is freed unless it is borrowed. When data is connData itself it is compared with 0, so a
// non-null block counts as owned; for another field it is compared with connData, since a trial
// may merely point at the equipped block. The pointer is cleared in either case.
void free_conn(stMenuRK* mech, gptr<uint8_t>& data) {
  // Copies share their source's block.
  if (data && !(mech->flags & M_RK_COPY) && data.addr != (&data == &mech->connData ? 0u : mech->connData.addr))
    DF_MMM_Free(0, data);
  data = nullptr;
}

// The model must already have a slot whose data has arrived; afterwards bound() is true for it and
// the read loops stop touching it.
void bind(_stMModel* m, const stMenuRK* mech) { DF_MMODEL_SetData(m, m->slot, mech->pos, mech->rot, mech->scale); }

// The new model shares the given data slot, which is how pairs such as hands or back units are
// made from one read. Null comes back without a slot or when no model is to be had, so callers
// test the result.
_stMModel* new_model(stMMDSlot* data, const stMenuRK* mech) {
  if (!data) return nullptr;
  _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
  if (!m) return nullptr;
  DF_MMODEL_SetData(m, data, mech->pos, mech->rot, mech->scale);
  return m;
}

// __SetHandModel has to run first, since it creates the hands that are fetched afterwards. The
// arms must be set up before this, because __SetPartInfo chooses the hands' colours and shadow
// object by the weapon arms bit. For equipped arms the draw table must also be current, as
// __SetHandModel finds them there.
void setup_arms_hands(stMenuRK* mech, int trial) {
  __SetHandModel(mech, trial);
  _stMModel* r = trial ? mech->tmpModel[1].get() : mech->model[M_RK_RHAND].get();
  _stMModel* l = trial ? mech->tmpModel[2].get() : mech->model[M_RK_LHAND].get();
  if (r) __SetPartInfo(r, mech, M_RK_RHAND, trial, trial ? 2 : 0);
  if (l) __SetPartInfo(l, mech, M_RK_LHAND, trial, trial ? 2 : 0);
}

}  // namespace

// ---- drawn table ----

void __OneRK_SetPartsTable(stMenuRK* mech, gptr<_stMModel>* table) {
  if (!mech || !table) return;
  // Starts from the equipped models and then lays the trial over them, so ending a trial needs no
  // undo: without M_RK_TRIAL_SHOWN the next call restores the equipped set.
  for (int i = 0; i < M_RK_PARTS; ++i) table[i] = mech->model[i];
  const int t = mech->tmpIdx;
  if (!(mech->flags & M_RK_TRIAL_SHOWN) || t >= M_RK_PARTS) return;
  // Null when the number tried is an empty choice or its data is not bound. The slot then shows
  // nothing instead of the equipped part.
  _stMModel* trial = has_row(mech->tmpPartNo) && bound(mech->tmpModel[0]) ? mech->tmpModel[0].get() : nullptr;
  table[t] = trial;
  if (t == M_RK_ARMS) {
    table[M_RK_RHAND] = mech->tmpModel[1];
    table[M_RK_LHAND] = mech->tmpModel[2];
  } else if (t == M_RK_INSIDE || t == M_RK_EXTENSION) {
    table[t + 1] = mech->tmpModel[1];
  } else if (t == M_RK_RBACK || t == M_RK_LBACK) {
    const int other = t == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK;
    // An equipped unit that fills both back slots leaves the other one as soon as either is tried.
    // The next line may fill that slot again when the trial unit also spans both, so the order of
    // the two matters.
    if (mech->eqFlags & M_RK_EQ_WEAPON_BACK) table[other] = nullptr;
    if ((mech->tmpFlags & M_RK_EQ_WEAPON_BACK) && table[t]) table[other] = mech->tmpModel[1];
  }
}

// ---- reads ----

int __OneRK_ReadAll(stMenuRK* mech) {
  if (!mech) return 1;
  // Each call does what it can without waiting and returns 0; the caller repeats until it gets 1.
  // readStep moves from choosing the connection file, through taking its block and starting the
  // part reads, to setting up the parts.
  switch (mech->readStep) {
    case 0: {
      // The connection read uses the one general buffer, so it waits for part reads and the disc
      // to finish and for another mech's block to be taken out.
      if (!DF_MMD_ReadSync(0) || Cdvd_CdSync() == 1 || MenuMng.modelReadBusy) return 0;
      const int core = drawn_no(mech, M_RK_CORE), arms = drawn_no(mech, M_RK_ARMS), legs = drawn_no(mech, M_RK_LEGS);
      const int no = DF_MPART_GetConnectMI2ID(core, arms, legs);
      // Changing to parts with the same connection number keeps the loaded tree. An override
      // forces a read, because the number then says nothing about the file in use.
      if (no == mech->connNo && mech->connData && !mrm_conn_override()) {
        mech->flags |= M_RK_CONN_CURRENT;
      } else {
        // If both the chosen file and the fallback are refused, readStep stays 0 and the next call
        // tries again.
        if (request(conn_file(no)) != 0 && request(k_conn_fallback) != 0) return 0;
        MenuMng.modelReadBusy = 1;
        mech->connNo = uint8_t(no);
        mech->connKind = uint8_t(DF_MPART_GetConnectMI2Kind(core, arms, legs));
        // A clear bit tells step 1 that a block is waiting in the read buffer.
        mech->flags &= uint8_t(~M_RK_CONN_CURRENT);
      }
      mech->flags |= M_RK_READING;
      mech->readStep = 1;
      return 0;
    }
    case 1: {
      if (Cdvd_CdSync() == 1) return 0;
      if (!(mech->flags & M_RK_CONN_CURRENT)) {
        uint8_t* block = take_block();
        // A bad block is replaced by the fallback file: the step and the busy flag stay as they
        // are, and the next call takes the new block. Testing s_conn_file ends this after one
        // round, because a fallback that fails is not requested again.
        if (!block && s_conn_file != k_conn_fallback && request(k_conn_fallback) == 0) return 0;
        // A failing fallback leaves the parts at their default places.
        free_conn(mech, mech->connData);
        mech->connData = block;
        // Set even when no block could be had, so that step 1 does not look into the read buffer
        // again once it is given up.
        mech->flags |= M_RK_CONN_CURRENT;
        MenuMng.modelReadBusy = 0;
      }
      for (int i = 0; i < M_RK_PARTS; ++i) {
        _stMModel* m = mech->model[i];
        const int no = mech->partNo[i];
        if (!m || !m->slot || m->slot->dataSet || !has_row(no) || general(no)) continue;
        // A refused start leaves step 1 in place. M_RK_CONN_CURRENT is set by now, so the next
        // call skips the block and repeats just this loop.
        if (DF_MMD_ReadStart(m->slot, 1, no, 0x10000) < 0) return 0;
      }
      mech->readStep = 2;
      return 0;
    }
    default:
      return __OneRK_ReadAll_SetAllParts(mech);
  }
}

// Sets parts up as their data arrives, over as many calls as it takes; a model already bound is
// skipped, so it is set up once. Hands are passed over because they are made from the arms, not
// read on their own. Returns 1 when the reads are finished.
int __OneRK_ReadAll_SetAllParts(stMenuRK* mech) {
  if (!mech || stopped()) return 0;
  // Sampled before the loop, so a finished result means the loop below already sees the data of
  // the last read.
  const int r = DF_MMD_ReadSync(0);
  if (r == -1) {
    DF_MENU_NotifyHddError(0);
    // A failed read gives the buffer back, keeps the low three error bits and takes M_RK_Trans off
    // 1, the value that makes DF_M_RK_SetMissRK return early.
    MenuMng.modelReadBusy = 0;
    MenuMng.errorFlags &= 7;
    M_RK_Trans = 0;
    return 0;
  }
  for (int i = 0; i < M_RK_PARTS; ++i) {
    _stMModel* m = mech->model[i];
    if (!m || bound(m) || !m->slot || !m->slot->dataSet || i == M_RK_RHAND || i == M_RK_LHAND) continue;
    bind(m, mech);
    __SetPartInfo(m, mech, i, 0, 0);
    if (i == M_RK_ARMS) {
      // __SetHandModel looks for the arms in the draw table, which does not necessarily hold these
      // newly bound ones yet.
      __OneRK_SetPartsTable(mech, mech->drawModel);
      setup_arms_hands(mech, 0);
    }
    mech->texState[i] = 0;
  }
  // Making hands clears their entries in the draw table, so it is rebuilt even when reads are
  // still pending.
  __OneRK_SetPartsTable(mech, mech->drawModel);
  if (r == 0) return 0;
  mech->flags &= uint8_t(~M_RK_READING);
  mech->stepFn = nullptr;
  M_RK_UpdateTuneStat(mech, 1);
  M_RK_UpdateTuneStat(mech, 0);
  return 1;
}

int __OneRK_ReadTmpPart(stMenuRK* mech) {
  if (!mech) return 1;
  const int t = mech->tmpIdx;
  _stMModel* trial = mech->tmpModel[0];
  switch (mech->readStep) {
    case 0: {
      // The connection number is worked out as if the trial part were equipped, with the drawn
      // parts for the rest. Nothing starts until the trial model and its slot exist.
      if (!trial || !trial->slot) return 0;
      const bool core = t == M_RK_CORE, arms = t == M_RK_ARMS, legs = t == M_RK_LEGS;
      const int c = core ? mech->tmpPartNo : drawn_no(mech, M_RK_CORE);
      const int a = arms ? mech->tmpPartNo : drawn_no(mech, M_RK_ARMS);
      const int l = legs ? mech->tmpPartNo : drawn_no(mech, M_RK_LEGS);
      const int no = DF_MPART_GetConnectMI2ID(c, a, l);
      // A block of an earlier trial is let go.
      if (mech->tmpConnData && mech->tmpConnData.addr != mech->connData.addr && !(mech->flags & M_RK_COPY))
        DF_MMM_Free(0, mech->tmpConnData);
      // Cleared in either case: a pointer to the equipped block is just dropped, since connData
      // still owns it.
      mech->tmpConnData = nullptr;
      mech->tmpConnNo = uint8_t(no);
      mech->tmpConnKind = uint8_t(DF_MPART_GetConnectMI2Kind(c, a, l));
      // The trial borrows the equipped block when the number is the same, when another read holds
      // the buffer or when the request is refused. It goes straight to step 2, so unlike
      // __OneRK_ReadAll it does not wait for the buffer. The busy flag is not touched on this
      // path, as it may belong to someone else.
      if ((no == mech->connNo && !mrm_conn_override()) || MenuMng.modelReadBusy || request(conn_file(no)) != 0) {
        mech->tmpConnData = mech->connData;
        mech->tmpConnNo = mech->connNo;
        mech->tmpConnKind = mech->connKind;
        mech->readStep = 2;
        return 0;
      }
      MenuMng.modelReadBusy = 1;
      mech->readStep = 1;
      return 0;
    }
    case 1: {
      if (Cdvd_CdSync() == 1) return 0;
      uint8_t* block = take_block();
      // Cleared after the copy, not before, so that no other read can overwrite the buffer while
      // the block is being taken.
      MenuMng.modelReadBusy = 0;
      if (block) {
        mech->tmpConnData = block;
      } else {
        // A block that does not hold together: the equipped connection data instead.
        mech->tmpConnData = mech->connData;
        mech->tmpConnNo = mech->connNo;
        mech->tmpConnKind = mech->connKind;
      }
      mech->readStep = 2;
      return 0;
    }
    default: {
      if (!trial || !trial->slot || !trial->slot->dataSet) return 0;
      bind(trial, mech);
      if (DF_MMODEL_IsWBackWeapon(trial) && !mech->tmpModel[1]) mech->tmpModel[1] = new_model(trial->slot, mech);
      __SetPartInfo(trial, mech, t, 1, 2);
      // Must precede the table rebuild, which leaves the trial out while this bit is clear.
      mech->flags |= M_RK_TRIAL_SHOWN;
      __OneRK_SetPartsTable(mech, mech->drawModel);
      switch (t) {
        case M_RK_ARMS:
          setup_arms_hands(mech, 1);
          break;
        case M_RK_FCS:
        case M_RK_GENERATOR:
        case M_RK_RADIATOR:
          // __SetPartInfo has just hidden this internal part; it is made visible again because it
          // is the part on trial.
          trial->flags |= MMODEL_VISIBLE;
          shadow_off(trial, 1);
          break;
        case M_RK_INSIDE:
          if (_stMModel* second = mech->tmpModel[1]) {
            if (!bound(second)) bind(second, mech);
            second->connNode = 81;
            shadow_off(second, 1);
          }
          trial->connNode = 82;
          shadow_off(trial, 1);
          break;
        case M_RK_EXTENSION:
          if (_stMModel* second = mech->tmpModel[1]) {
            if (!bound(second)) bind(second, mech);
            __SetPartInfo(second, mech, M_RK_EXTENSION2, 1, 2);
          }
          break;
        default:
          break;
      }
      // Rebuilt a second time, because the hands or second models made in the switch were not
      // there for the first.
      __OneRK_SetPartsTable(mech, mech->drawModel);
      mech->flags &= uint8_t(~M_RK_READING);
      mech->stepFn = nullptr;
      mech->tmpResult = __CheckTmpEquipEnable(mech);
      DF_M_RK_CheckEquipFlag(mech, 1);
      if (t < M_RK_PARTS) mech->texState[t] = 0;
      return 1;
    }
  }
}

// ---- part set-up ----

void __SetPartInfo(_stMModel* model, stMenuRK* mech, int idx, int trial, int mode) {
  if (!model || !mech) return;
  // Trial and equipped parts keep separate flags, so trying weapon arms on does not change what is
  // known about the equipped arms.
  uint8_t& flags = trial ? mech->tmpFlags : mech->eqFlags;
  const bool warms = flags & EQ_WEAPON_ARMS;
  switch (idx) {
    case M_RK_HEAD:
      DF_M_RK_SetCamoPettern(mech, model, 0);
      cluts(model, mech, 0, -1);
      shade(model, mech, 0);
      break;
    case M_RK_CORE:
      DF_M_RK_SetCamoPettern(mech, model, 1);
      cluts(model, mech, 1, -1);
      shade(model, mech, 0);
      shade(model, mech, 1);
      break;
    case M_RK_ARMS:
      DF_M_RK_SetCamoPettern(mech, model, 2);
      cluts(model, mech, 3, 2);
      shade(model, mech, 0);
      // Weapon arms keep nodes 0 and 4 of object 0 and hide the other six of the first eight.
      // Objects 3 and 4 lose their shadow here because the separate hand models cast it.
      if (weapon_arms_id(model->id)) {
        for (int n : {1, 2, 3, 5, 6, 7}) hide_node(model, 0, n);
        shadow_off(model, 3);
        shadow_off(model, 4);
        flags |= EQ_WEAPON_ARMS;
      } else {
        // Nodes 7 and 3 are where __OneRK_PlayBasic puts the right and left hand, so the arms do
        // not draw their own there.
        hide_node(model, 0, 3);
        hide_node(model, 0, 7);
        flags &= uint8_t(~EQ_WEAPON_ARMS);
      }
      break;
    case M_RK_RHAND:
      cluts(model, mech, warms ? 3 : 2, 2);
      // The object that casts the shadow depends on the kind of hand: 4 when the hand is a second
      // model of weapon arms, 1 when it is an ordinary right hand. The left hand uses 3 and 0.
      shade(model, mech, warms ? 4 : 1);
      // connNode is the code of the mount polygon searched for on the parent. 10 is used for the
      // right and 8 for the left, the same codes as for the weapons below.
      model->connNode = 10;
      break;
    case M_RK_LHAND:
      cluts(model, mech, 3, warms ? 2 : 3);
      shade(model, mech, warms ? 3 : 0);
      model->connNode = 8;
      break;
    case M_RK_LEGS:
      DF_M_RK_SetCamoPettern(mech, model, 3);
      cluts(model, mech, 4, -1);
      shade(model, mech, 0);
      shade(model, mech, 1);
      break;
    case M_RK_FCS:
    case M_RK_GENERATOR:
    case M_RK_RADIATOR:
      model->connNode = 80;
      shadow_off(model, 1);
      // Hidden until __OneRK_PlayBasic finds the part selected or on trial.
      model->flags &= uint16_t(~MMODEL_VISIBLE);
      break;
    case M_RK_INSIDE:
    case M_RK_INSIDE2:
      model->connNode = int8_t(idx == M_RK_INSIDE ? 82 : 81);
      shadow_off(model, 1);
      break;
    case M_RK_EXTENSION:
      shadow_off(model, 0);
      model->connNode = 6;
      shade(model, mech, 1);
      break;
    case M_RK_EXTENSION2:
      model->connNode = 4;
      if (model->objectCount > 1) shadow_off(model, 1);
      shade(model, mech, 0);
      break;
    case M_RK_RBACK:
    case M_RK_LBACK:
      __SetPartInfo_Back(model, mech, idx, trial, mode);
      break;
    case M_RK_RWEAPON:
      model->connNode = 10;
      DF_MMODEL_SetWepColor(model, row(mech, 5));
      shade(model, mech, 0);
      break;
    case M_RK_LWEAPON:
      model->connNode = 8;
      DF_MMODEL_SetWepColor(model, row(mech, 6));
      shade(model, mech, 0);
      break;
    case M_RK_RSPARE:
    case M_RK_LSPARE:
      DF_MMODEL_SetWepColor(model, row(mech, idx == M_RK_RSPARE ? 7 : 8));
      break;
    default:
      break;
  }
}

void __SetPartInfo_Back(_stMModel* model, stMenuRK* mech, int idx, int trial, int mode) {
  // An empty choice has no data to set up and leaves the flags as they were.
  if (!model || !mech || !has_row(model->id)) return;
  const bool right = idx == M_RK_RBACK;
  // Right and left are the two halves of one model: the right side casts its shadow from object 1
  // and mounts on polygon 2, the left from object 0 on polygon 0. A mask byte of 0 shows its
  // layer.
  if (right) {
    shadow_off(model, 0);
    model->mask[0] = 0;  // layer 0 shown
    shade(model, mech, 1);
    model->connNode = 2;
  } else if (model->objectCount > 1) {
    shadow_off(model, 1);
    model->mask[1] = 0;
    shade(model, mech, 0);
    model->connNode = 0;
  } else {
    model->connNode = 0;
  }
  uint8_t& flags = trial ? mech->tmpFlags : mech->eqFlags;
  const bool both = DF_MMODEL_IsWBackWeapon(model);
  flags = uint8_t(both ? flags | M_RK_EQ_WEAPON_BACK : flags & ~M_RK_EQ_WEAPON_BACK);
  const bool bothRight = both && right;
  // A unit that spans both slots takes row 9 on either side, so its halves match; row 10 serves a
  // separate left unit. DF_M_RK_UpdateWepColor makes the same choice.
  DF_MMODEL_SetWepColor(model, row(mech, right || both ? 9 : 10));
  if (!both) return;
  // The other back slot shows the same unit.
  const int other = right ? M_RK_LBACK : M_RK_RBACK;
  // The mode says where the second model lives: 2 is the trial pair, 1 the draw table, anything
  // else the equipped table.
  gptr<_stMModel>* slot = mode == 2 ? &mech->tmpModel[1] : mode == 1 ? &mech->drawModel[other] : &mech->model[other];
  _stMModel* cur = *slot;
  if (cur && cur->id == model->id && bound(cur)) return;
  // Whatever stood in the other slot is deleted before its replacement is made. If no model is to
  // be had, the slot is left null.
  if (cur) DF_MMODEL_DeleteModel(cur);
  _stMModel* twin = new_model(model->slot, mech);
  *slot = twin;
  if (!twin) return;
  // The twin gets the settings of the side it stands on, opposite to the model passed in: the twin
  // of a right unit mounts on polygon 0, that of a left unit on polygon 2.
  if (bothRight) {
    shadow_off(twin, 1);
    shade(twin, mech, 0);
    twin->connNode = 0;
  } else {
    shadow_off(twin, 0);
    shade(twin, mech, 1);
    twin->connNode = 2;
  }
  DF_MMODEL_SetWepColor(twin, row(mech, 9));
}

void __SetHandModel(stMenuRK* mech, int trial) {
  if (!mech) return;
  _stMModel* arms = trial ? mech->tmpModel[0].get() : mech->drawModel[M_RK_ARMS].get();
  // Returns before anything is deleted, so the old hands stay until the arms have their data.
  if (!bound(arms)) return;
  for (int i : {M_RK_RHAND, M_RK_LHAND}) {
    if (mech->drawModel[i]) DF_MMODEL_DeleteModel(mech->drawModel[i]);
    mech->drawModel[i] = nullptr;
    if (!trial) {
      if (mech->model[i] && mech->model[i] != arms) DF_MMODEL_DeleteModel(mech->model[i]);
      mech->model[i] = nullptr;
      mech->partNo[i] = M_RK_HAND;
    }
  }
  const int cat = DF_MPART_GetCategory(arms->id);
  _stMModel *r = nullptr, *l = nullptr;
  // Arms of category 7 bring their own hands: two more models on the arms' slot, each keeping the
  // shadow of one object, 4 for the right and 3 for the left.
  if (cat == 7) {
    r = new_model(arms->slot, mech);
    l = new_model(arms->slot, mech);
    for (_stMModel* h : {r, l}) {
      if (!h) continue;
      const int keep = h == r ? 4 : 3;
      for (int k = 0; k < h->objectCount; ++k)
        if (k != keep) shadow_off(h, k);
      h->connNode = int8_t(h == r ? 10 : 8);
    }
  } else {
    // Integer division lets two neighbouring categories share one hand model: 4 and 5 both give
    // 15001 + 2 = 15003. Both hands use this one data slot, the right one as object 1 and the left
    // one as object 0.
    stMMDSlot* data = DF_MMD_GetMMD(1, 15001 + cat / 2);
    r = new_model(data, mech);
    l = new_model(data, mech);
    shadow_off(r, 0);
    shadow_off(l, 1);
  }
  if (r) cluts(r, mech, 2, 2);
  if (l) cluts(l, mech, 3, 3);
  if (trial) {
    mech->tmpModel[1] = r;
    mech->tmpModel[2] = l;
  } else {
    mech->model[M_RK_RHAND] = r;
    mech->model[M_RK_LHAND] = l;
    // Without a model the number stays M_RK_HAND, so the slot does not name a part that could not
    // be made.
    mech->partNo[M_RK_RHAND] = int16_t(r ? r->id : M_RK_HAND);
    mech->partNo[M_RK_LHAND] = int16_t(l ? l->id : M_RK_HAND);
  }
}

// ---- connection walks ----

void mrm_node_matrix(float out[4][4], const MRMConnNode* node, const float parent[4][4]) {
  alignas(16) float m[4][4];
  sceVu0UnitMatrix(m);
  // The order X, Z, Y is part of the data's meaning, and another order would turn nodes
  // differently. The translation is added after the turns and so is not rotated by the node
  // itself.
  sceVu0RotMatrixX(m, m, DF_MFUNC_AngForm(node->rot[0]));
  sceVu0RotMatrixZ(m, m, DF_MFUNC_AngForm(node->rot[2]));
  sceVu0RotMatrixY(m, m, DF_MFUNC_AngForm(node->rot[1]));
  m[3][0] += node->trans[0];
  m[3][1] += node->trans[1];
  m[3][2] += node->trans[2];
  sceVu0MulMatrix(out, parent, m);
}

// Places the objects of one part from its run of nodes, starting with a full budget. Nodes outside
// the run still count as visited, because their matrices are needed further down.
int __ConnectObject(const MRMConnPart* part, const MRMConnNode* node, const float parent[4][4]) {
  int budget = k_walk_budget;
  return walk(part, nullptr, node, parent, budget, 0);
}

// Places the model's objects by node index directly, with no first node to subtract. Nodes that
// move no object still pass their matrix on.
int __ConnectObjectBaseAnim(_stMModel* model, const MRMConnNode* node, const float parent[4][4]) {
  int budget = k_walk_budget;
  return walk(nullptr, model, node, parent, budget, 0);
}

// Unlike on_poly, this gives the model's own matrix and leaves its node matrices alone, so
// MMODEL_NODES_DONE is not set. The model ends up hidden when the parent has no polygon with its
// connNode code.
void DF_M_RK_ConnectPartByID(_stMModel* model, _stMModel* parent, int objectIndex) {
  if (!model) return;
  model->flags |= MMODEL_VISIBLE;
  alignas(16) float pt[4], dir[4];
  const int n = DF_MMODEL_GetDataPoly(parent, objectIndex, model->connNode, pt, dir);
  const float(*w)[4] = n >= 0 ? node_world(parent, objectIndex, n) : nullptr;
  if (!w) {
    model->flags &= uint16_t(~MMODEL_VISIBLE);
    return;
  }
  sceVu0CopyMatrix(model->world, w);
  model->world[3][0] = pt[0];
  model->world[3][1] = pt[1];
  model->world[3][2] = pt[2];
  model->world[3][3] = 1.0f;
  model->flags |= MMODEL_WORLD_GIVEN;
}

// ---- colours ----

void DF_M_RK_SetCamoPettern(stMenuRK* mech, _stMModel* model, int part) {
  if (!mech || !model || !model->slot || part < 0 || part > 3) return;
  const int n = mrm_camo_layers[part];
  const int c = model->slot->textureCount;
  const uint8_t v = mech->camo[part] ? 1 : 0;
  // A mask byte of 0 shows a layer. The first n layers are the plain ones and the next n their
  // camouflage. For arms (n = 4) with 8 textures, camouflage on hides 0 to 3 and shows 4 to 7, and
  // off does the reverse. With 6 textures, only layers 0 and 1 have a counterpart, so 2 and 3 stay
  // shown either way.
  for (int i = 0; i < c && i < MMODEL_MASK_BYTES; ++i)
    model->mask[i] = i < n ? (n + i < c ? v : 0) : uint8_t(1 - v);
}

// With copyIn 1 the colours are copied in and the mech uses its own set. Otherwise src is borrowed
// by pointer and has to outlive its use. A null src changes no colours and just applies the
// current ones again.
void DF_M_RK_UpdateClut(stMenuRK* mech, const MENU_RK_COLOR_ST* src, int copyIn) {
  if (!mech) return;
  if (copyIn == 1) {
    // Five rows of 16 bytes, the body rows 0 to 4. The weapon rows from 5 on keep their values.
    if (src) std::memcpy(mech->color.row, src->row, 5 * 16);
    mech->colorp = &mech->color;
  } else if (src) {
    mech->colorp = const_cast<MENU_RK_COLOR_ST*>(src);
  }
  gptr<_stMModel>* d = mech->drawModel;
  cluts(d[M_RK_HEAD], mech, 0, -1);
  cluts(d[M_RK_CORE], mech, 1, -1);
  cluts(d[M_RK_ARMS], mech, 3, 2);
  cluts(d[M_RK_RHAND], mech, 2, 2);
  cluts(d[M_RK_LHAND], mech, 3, 3);
  cluts(d[M_RK_LEGS], mech, 4, -1);
}

int DF_M_RK_UpdateWepColor(stMenuRK* mech, const MENU_RK_COLOR_ST* src, int copyIn) {
  if (!mech) return 0;
  if (copyIn == 1) {
    // Copies the whole set, body rows included, unlike DF_M_RK_UpdateClut.
    if (src) mech->color = *src;
    mech->colorp = &mech->color;
  } else if (src) {
    mech->colorp = const_cast<MENU_RK_COLOR_ST*>(src);
  }
  // One half is enough to tell, since a unit spanning both slots is drawn in each of them.
  const bool both = DF_MMODEL_IsWBackWeapon(mech->drawModel[M_RK_RBACK]) ||
                    DF_MMODEL_IsWBackWeapon(mech->drawModel[M_RK_LBACK]);
  const int rows[6][2] = {{M_RK_RWEAPON, 5}, {M_RK_LWEAPON, 6}, {M_RK_RSPARE, 7},
                          {M_RK_LSPARE, 8},  {M_RK_RBACK, 9},   {M_RK_LBACK, both ? 9 : 10}};
  // Becomes 1 as soon as one weapon, spare or back unit was there to be coloured.
  int result = 0;
  for (const auto& r : rows) {
    _stMModel* m = mech->drawModel[r[0]];
    if (!m) continue;
    DF_MMODEL_SetWepColor(m, row(mech, r[1]));
    result = 1;
  }
  return result;
}

// ---- per-frame placement ----

void __OneRK_PlayBasic(stMenuRK* mech) {
  if (!mech) return;
  // Half a degree per call, so a full turn takes 720 calls.
  if ((mech->flags & M_RK_TURNING) && !mrm_pause()) mech->rot[1] -= 0.008726646f;
  __OneRK_SetPartsTable(mech, mech->drawModel);
  gptr<_stMModel>* d = mech->drawModel;
  const bool trial = mech->flags & M_RK_TRIAL_SHOWN;
  if (trial && mech->tmpIdx < M_RK_PARTS) {
    const int t = mech->tmpIdx;
    auto sel = [](_stMModel* m, int on, int mode) {
      if (m) DF_MMODEL_Select(m, on, mode);
    };
    switch (t) {
      case M_RK_ARMS:
        for (int i : {M_RK_ARMS, M_RK_RHAND, M_RK_LHAND}) sel(d[i], 1, 1);
        break;
      case M_RK_FCS:
      case M_RK_GENERATOR:
      case M_RK_RADIATOR:
        // The model that carries the part is selected along with it: the core for these three, the
        // arms and hands for the inside pair. These are the parents used for their placement
        // below.
        sel(d[M_RK_CORE], 1, 3);
        sel(d[t], 0, 2);
        break;
      case M_RK_INSIDE:
        for (int i : {M_RK_ARMS, M_RK_RHAND, M_RK_LHAND}) sel(d[i], 1, 3);
        sel(d[M_RK_INSIDE], 0, 2);
        sel(d[M_RK_INSIDE2], 0, 2);
        break;
      case M_RK_EXTENSION:
        sel(d[M_RK_EXTENSION], 1, 1);
        sel(d[M_RK_EXTENSION2], 1, 1);
        break;
      case M_RK_RBACK:
      case M_RK_LBACK:
        sel(d[t], 1, 1);
        if (mech->tmpFlags & M_RK_EQ_WEAPON_BACK) sel(d[t == M_RK_RBACK ? M_RK_LBACK : M_RK_RBACK], 1, 1);
        break;
      default:
        sel(d[t], 1, 1);
        break;
    }
  }
  // The root: scaled, turned about Y (half round), Z and X, then moved.
  alignas(16) float root[4][4];
  sceVu0UnitMatrix(root);
  // Scale goes in first and the position last, so the mech turns about its own origin and its
  // position is neither scaled nor rotated.
  for (int i = 0; i < 3; ++i) root[i][i] = mech->scale[i];
  sceVu0RotMatrixY(root, root, DF_MFUNC_AngForm(mech->rot[1] + k_pi));
  sceVu0RotMatrixZ(root, root, DF_MFUNC_AngForm(mech->rot[2]));
  sceVu0RotMatrixX(root, root, DF_MFUNC_AngForm(mech->rot[0]));
  const float at[4] = {mech->pos[0], mech->pos[1], mech->pos[2], 1.0f};
  sceVu0TransMatrix(root, root, at);

  const bool tmpConn = trial && mech->tmpConnData;
  const uint8_t* conn = tmpConn ? mech->tmpConnData.get() : mech->connData.get();
  // Block and kind must come from the same set: the kind decides which node numbers
  // DF_MPART_GetConnectPrm gives, and they mean something in the matching tree alone.
  const int kind = tmpConn ? mech->tmpConnKind : mech->connKind;
  const MRMConnNode* first = first_node(conn);
  _stMModel* core = d[M_RK_CORE];
  const bool coreDrawn = drawn(core);

  auto show = [](_stMModel* m, bool on) {
    if (m) m->flags = uint16_t(on ? m->flags | MMODEL_VISIBLE : m->flags & ~MMODEL_VISIBLE);
  };
  // On the connection tree, or at the root without one.
  auto connect = [&](_stMModel* m) {
    if (!bound(m)) return;
    // The root placement is the default; the walk then overwrites the objects that have nodes in
    // the tree.
    place_model(m, root);
    int32_t prm = 0;
    if (first && DF_MPART_GetConnectPrm(kind, m, &prm) == 1) {
      // prm packs the first node in its low byte and the count in the next: 0x0305 means three
      // nodes from node 5. The count is cut to the objects the model has.
      int count = (prm >> 8) & 0xFF;
      if (count > m->objectCount) count = m->objectCount;
      const MRMConnPart part{m, prm & 0xFF, count};
      __ConnectObject(&part, first, root);
    }
  };
  auto base_anim = [&](_stMModel* m, _stMModel* data, int entry, int objectOf) {
    if (!bound(m) || !bound(data) || !data->slot) return;
    // entry counts from 0, so entry 1 needs at least two motions in the slot.
    if (data->slot->motionCount <= entry) return;
    const float(*w)[4] = node_world(data, 0, 0);
    if (!w) return;
    alignas(16) float base[4][4];
    // Copied because m and data can be the same model, as for core and legs, and the walk then
    // rewrites the very node this matrix comes from.
    sceVu0CopyMatrix(base, objectOf >= 0 ? w : root);
    const MRMConnNode* tree = first_node(DF_MDATA_GetData(data->slot->motions, entry));
    if (tree) __ConnectObjectBaseAnim(m, tree, base);
  };

  // Core, head and legs on the connection tree.
  show(core, bound(core));
  // Comes before the base animation, which starts from the matrix just given to the core's first
  // node.
  connect(core);
  if (coreDrawn && core->slot && core->slot->motionCount >= 2 && core->objectCount >= 2) base_anim(core, core, 1, 0);
  for (int i : {M_RK_HEAD, M_RK_LEGS}) {
    _stMModel* m = d[i];
    if (!m) continue;
    // The head needs a drawn core, while the legs are shown without one.
    show(m, (i == M_RK_LEGS || coreDrawn) && bound(m));
    connect(m);
  }
  if (_stMModel* legs = d[M_RK_LEGS]; bound(legs) && legs->slot->motionCount >= 2) {
    const int cat = DF_MPART_GetCategory(legs->id);
    if (cat == 13 || cat == 15) base_anim(legs, legs, 1, 0);
  }
  // Arms.
  _stMModel* arms = d[M_RK_ARMS];
  const bool warms = (tmpConn ? mech->tmpFlags : mech->eqFlags) & EQ_WEAPON_ARMS;
  int32_t armPrm = 0;
  if (arms && warms && first && bound(arms) && DF_MPART_GetConnectPrm(kind, arms, &armPrm) == 1) {
    // Weapon arms: the two sub-objects hang on their nodes from the core's first sub-object.
    show(arms, coreDrawn);
    // Everything goes to the root first. A sub-object keeps that place when the core has no node
    // matrix or the tree lacks its node.
    place_model(arms, root);
    const float(*cw)[4] = node_world(core, 0, 0);
    MModelObject* o = object(arms, 0);
    for (int k = 0; k < 2 && cw && o && o->nodes && k < o->nodeCount; ++k) {
      int budget = k_walk_budget;
      const MRMConnNode* n = find_node(first, (armPrm & 0xFF) + k, budget, 0);
      if (!n) continue;
      alignas(16) float local[4][4];
      sceVu0UnitMatrix(local);
      // A quarter turn is taken off the node's X angle, and the node's other two angles are not
      // used here.
      sceVu0RotMatrixX(local, local, DF_MFUNC_AngForm(n->rot[0] - k_pi / 2));
      local[3][0] += n->trans[0];
      local[3][1] += n->trans[1];
      local[3][2] += n->trans[2];
      sceVu0MulMatrix(o->nodes[k].world, cw, local);
    }
  } else if (arms) {
    show(arms, coreDrawn && bound(arms));
    connect(arms);
  }
  if (arms) {
    for (int k : {1, 2}) {
      alignas(16) float pt[4], dir[4];
      // Objects 1 and 2 of the arms ride on polygons 40 and 41 of object 0, so this must follow
      // the placement of object 0 above. A missing polygon leaves the object where it was.
      const int n = DF_MMODEL_GetDataPoly(arms, 0, 39 + k, pt, dir);
      const float(*w)[4] = n >= 0 ? node_world(arms, 0, n) : nullptr;
      if (!w) continue;
      alignas(16) float m[4][4];
      sceVu0CopyMatrix(m, w);
      m[3][0] = pt[0];
      m[3][1] = pt[1];
      m[3][2] = pt[2];
      place_object(arms, k, m);
    }
  }
  // Read after the arms were shown or hidden above, so hands, extensions and weapons follow this
  // frame's state.
  const bool armsDrawn = drawn(arms);
  // Hands.
  for (int i : {M_RK_RHAND, M_RK_LHAND}) {
    _stMModel* h = d[i];
    if (!bound(h)) continue;
    if (!coreDrawn || !armsDrawn) {
      show(h, false);
      continue;
    }
    show(h, true);
    // A hand of category 7 is a whole model and hangs on a mount polygon. An ordinary hand model
    // holds both hands, so only object 1 goes to the arms' node 7 for the right, or object 0 to
    // node 3 for the left.
    if (DF_MPART_GetCategory(arms->id) == 7) {
      if (!on_poly(h, arms, 0, i == M_RK_RHAND ? 10 : 8)) show(h, false);
    } else {
      place_model(h, root);
      const float(*w)[4] = node_world(arms, 0, i == M_RK_RHAND ? 7 : 3);
      if (w) place_object(h, i == M_RK_RHAND ? 1 : 0, w);
    }
  }
  // Booster on the core's second tree.
  if (_stMModel* b = d[M_RK_BOOSTER]) {
    show(b, coreDrawn && bound(b));
    if (bound(b)) place_model(b, root);
    // The third motion entry carries the booster; without it the booster stays at the root.
    if (coreDrawn && core->slot->motionCount > 2) base_anim(b, core, 2, 0);
  }
  // Internal parts: only while selected or on trial.
  for (int i : {M_RK_FCS, M_RK_GENERATOR, M_RK_RADIATOR, M_RK_INSIDE, M_RK_INSIDE2}) {
    _stMModel* m = d[i];
    if (!bound(m)) continue;
    const bool wanted = (m->flags & MMODEL_SELECTED) || (trial && m == mech->tmpModel[0].get()) ||
                        (trial && m == mech->tmpModel[1].get());
    // Compares slot numbers: the three slots up to M_RK_RADIATOR hang on the core and the inside
    // pair on the arms. Reordering the slots would change the parents.
    _stMModel* parent = i <= M_RK_RADIATOR ? core : arms;
    // The tests run left to right, so a part that is not wanted, or whose parent is not drawn, is
    // hidden without being placed.
    show(m, wanted && drawn(parent) && on_poly(m, parent, 0, m->connNode));
  }
  // Extension: turned a quarter about X, on its polygon of the arms or at the default point.
  for (int i : {M_RK_EXTENSION, M_RK_EXTENSION2}) {
    _stMModel* m = d[i];
    if (!bound(m)) continue;
    show(m, coreDrawn && armsDrawn);
    alignas(16) float m4[4][4], rx[4][4];
    sceVu0UnitMatrix(rx);
    sceVu0RotMatrixX(rx, rx, k_pi / 2);
    sceVu0MulMatrix(m4, root, rx);
    // Without its polygon the extension stands at the default point.
    alignas(16) float pt[4] = {0.0f, 0.0f, 7.0f, 1.0f}, dir[4];
    if (!armsDrawn || DF_MMODEL_GetDataPoly(arms, 0, m->connNode, pt, dir) < 0) {
      // Written again because the failed lookup was handed pt and may have changed it. The point
      // is used as it stands, not relative to the root.
      pt[0] = 0.0f;
      pt[1] = 0.0f;
      pt[2] = 7.0f;
    }
    m4[3][0] = pt[0];
    m4[3][1] = pt[1];
    m4[3][2] = pt[2];
    place_model(m, m4);
  }
  // Back units on the core.
  for (int i : {M_RK_RBACK, M_RK_LBACK}) {
    _stMModel* m = d[i];
    if (!bound(m)) continue;
    const bool placed = coreDrawn && on_poly(m, core, 0, m->connNode);
    show(m, placed);
    if (!placed || !DF_MMODEL_IsBackCannon(m)) continue;
    _stMModel* legs = d[M_RK_LEGS];
    const int cat = legs ? DF_MPART_GetCategory(legs->id) : 0;
    // A back cannon is tipped by 90 degrees about X, or by 45 on legs of category 11, 13 or 15.
    const float ang = (cat == 11 || cat == 13 || cat == 15) ? -k_pi / 4 : -k_pi / 2;
    alignas(16) float rx[4][4], turned[4][4];
    sceVu0UnitMatrix(rx);
    sceVu0RotMatrixX(rx, rx, ang);
    // The turn is multiplied on the right, so the cannon tips about its own mount point. Its nodes
    // already hold the untipped place, hence the second place_model.
    sceVu0MulMatrix(turned, m->world, rx);
    place_model(m, turned);
  }
  // Weapons in the hands, and the spares.
  const bool holdable = coreDrawn && armsDrawn && DF_MPART_GetCategory(arms->id) != 7;
  _stMModel* rh = d[M_RK_RHAND];
  _stMModel* lh = d[M_RK_LHAND];
  for (int i : {M_RK_RWEAPON, M_RK_LWEAPON}) {
    _stMModel* m = d[i];
    if (!bound(m)) continue;
    bool placed = false;
    if (holdable) {
      // The mount code also picks the parent: 9 is on the left hand's object 0, 10 on the right
      // hand's object 1, 8 and 11 on the arms. Another code leaves the weapon hidden.
      switch (m->connNode) {
        case 9: placed = on_poly(m, lh, 0, 9); break;
        case 10: placed = on_poly(m, rh, 1, 10); break;
        case 8:
        case 11: placed = on_poly(m, arms, 0, m->connNode); break;
        default: break;
      }
    }
    show(m, placed);
  }
  for (int i : {M_RK_RSPARE, M_RK_LSPARE}) {
    _stMModel* m = d[i];
    if (!bound(m)) continue;
    bool placed = false;
    if (holdable) {
      // The side comes from the part number and not from the slot: 11005 / 1000 is 11, a
      // right-hand weapon, and other thousands go to the left.
      const bool right = m->id / 1000 == 11;
      const float over[3] = {right ? -1.1f : 1.1f, -3.3f, -4.0f};
      const float hand[3] = {right ? -2.3f : 2.3f, 2.0f, -1.0f};
      // Same mount as a held weapon, shifted along the hand's axes. The X offset changes sign with
      // the side, and a connection override uses its own distances.
      placed = right ? on_poly(m, rh, 1, 10, mrm_conn_override() ? over : hand)
                     : on_poly(m, lh, 0, 9, mrm_conn_override() ? over : hand);
    }
    show(m, placed);
  }
  // Brightness, and every model played.
  for (int i = 0; i < M_RK_OPTION; ++i) {
    _stMModel* m = d[i];
    if (!m) continue;
    // 128 is full brightness: 128 gives 1.0 and 64 gives 0.5.
    m->param[2] = float(mech->bright) / 128.0f;
    // Comes last, once the matrices and visible bits of this frame are settled. Hidden models are
    // played as well.
    DF_MMODEL_Play(m);
  }
}
