#include "src/gfx/mdlfile.h"

#include <array>
#include <cstring>

#include "lib/sdk/spr.h"
#include "runtime/log/log.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"

namespace {

uint32_t u32_at(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
uint16_t u16_at(const uint8_t* p, size_t off) { return static_cast<uint16_t>(p[off] | p[off + 1] << 8); }

// Bytes from block to the buffer end, or -1 when the block does not lie before the end.
int64_t room(const void* block, const void* end) {
  if (!block || !end || end < block) return -1;
  return static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(block);
}

// ---- OMD ----
struct OmdShape {
  uint32_t count;
  uint32_t size;
  uint32_t area;  // offset of the packet area
};

// Checks an OMD block: its header, tables and every object's packet walk lie inside the block.
// `as_offsets`: the entries hold offsets whatever the marker says (external-memory copies).
bool omd_check(const char* who, const uint8_t* b, const void* end, bool as_offsets, OmdShape* out) {
  const int64_t left = room(b, end);
  if (left < 16) {
    plat_log("model: %s: header past the buffer end (%lld bytes left)", who, static_cast<long long>(left));
    return false;
  }
  const uint32_t c = u32_at(b, 0) & 0xFFFF;
  const uint32_t size = u32_at(b, 4);
  const uint32_t area = 16 + 96 * c;
  if (size < area) {
    plat_log("model: %s: block size %u below its tables (%u)", who, size, area);
    return false;
  }
  if (size > left) {
    plat_log("model: %s: block size %u past the buffer end (%lld bytes left)", who, size,
             static_cast<long long>(left));
    return false;
  }
  const bool pointers = !as_offsets && u32_at(b, 8) != OMD_MARK_FRESH;
  const uint32_t base = pointers ? gaddr(b) : 0;
  for (uint32_t i = 0; i < c; ++i) {
    const uint8_t* e = b + 16 + 16 * i;
    const uint16_t packets = u16_at(e, 10);
    if (!packets) continue;  // nothing is drawn from an empty object: its offset is never followed
    const uint32_t off = u32_at(e, 4) - base;
    if (off < area || off > size - 16) {
      plat_log("model: %s: entry %u packet offset %#x outside the packet area", who, i, u32_at(e, 4));
      return false;
    }
    uint64_t p = off;
    for (uint32_t k = 0; k < packets; ++k) {
      const uint32_t qwc = p + 16 <= size ? u16_at(b, p) : 0;
      const uint64_t next = p + 16 * (uint64_t{qwc} + 1);
      if (p + 16 > size || qwc < 10 || next > size) {
        plat_log("model: %s: entry %u packet %u quadword count %u outside the packet area", who, i, k, qwc);
        return false;
      }
      // The clipper walks a packet by its loop count: it must describe the packet's own vertices.
      const uint32_t nloop = u16_at(b, p + 128) & 0x7FFFu;
      if (qwc != 10 + 4 * nloop) {
        plat_log("model: %s: entry %u packet %u loop count %u does not match its quadword count %u", who, i, k,
                 nloop, qwc);
        return false;
      }
      p = next;
    }
  }
  *out = {c, size, area};
  return true;
}

void omd_relocate(uint8_t* b, uint32_t c) {
  if (u32_at(b, 8) != OMD_MARK_FRESH) return;
  auto* t = reinterpret_cast<OmdEntrySt*>(b + 16);
  for (uint32_t i = 0; i < c; ++i) t[i].packet.addr += gaddr(b);
  const uint32_t mark = OMD_MARK_RELOCATED;
  std::memcpy(b + 8, &mark, sizeof mark);
}

// Objects for a model, posed at their rest records; false (and a line) when a region is full.
bool make_objects(const char* who, StModel* model, uint32_t c, const uint8_t* rest, size_t stride) {
  if (c == 0) {
    model->objects = nullptr;
    return true;
  }
  ObjectSt* objs = MDL_AllocObject(static_cast<int>(c));
  if (!objs) {
    plat_log("model: %s: MDL_AllocObject(%u) failed", who, c);
    return false;
  }
  for (uint32_t i = 0; i < c; ++i) {
    std::memcpy(objs[i].pos, rest + stride * i, 16);
    std::memcpy(objs[i].rot, rest + stride * i + 16, 16);
  }
  model->objects = objs;
  return true;
}

// Whether n bytes from cursor stay before end (game addresses).
bool set_fits(uint64_t cursor, uint64_t n, uint32_t end) { return cursor <= end && end - cursor >= n; }

// The block's table entries, rest records and packets fit in the memory set's three areas.
bool ext_fits(const char* who, const OmdMemSetSt* set, const StModel* model, const OmdShape& s, bool first) {
  // The next block's packets start over this block's closing quadword, so every block must hold
  // one: a shorter packet area would send the next copy back before the area's start.
  if (s.size - s.area < 16) {
    plat_log("model: %s: %u packet bytes hold no closing quadword", who, s.size - s.area);
    return false;
  }
  // A further block's packets start over the previous block's closing quadword, which must lie in
  // the packets this model has gathered so far.
  if (!first && (!model->packet || set->packet.addr < uint64_t{model->packet.addr} + 16)) {
    plat_log("model: %s: no earlier block's closing quadword in the memory set's packets", who);
    return false;
  }
  const uint64_t packet = uint64_t{set->packet.addr} - (first ? 0 : 16);
  const struct {
    const char* what;
    uint64_t cursor, bytes;
    uint32_t end;
  } areas[3] = {{"object table", set->table.addr, 16ull * s.count, set->table_end.addr},
                {"rest record", set->rest.addr, 80ull * s.count, set->rest_end.addr},
                {"packet", packet, uint64_t{s.size} - s.area, set->packet_end.addr}};
  for (const auto& a : areas)
    if (a.cursor > 0xFFFFFFFFull || !set_fits(a.cursor, a.bytes, a.end)) {
      plat_log("model: %s: %llu %s bytes past the memory set's end (%lld bytes left)", who,
               static_cast<unsigned long long>(a.bytes), a.what,
               static_cast<long long>(int64_t{a.end} - static_cast<int64_t>(a.cursor)));
      return false;
    }
  return true;
}

void* omd_ext(const char* who, uint8_t* b, StModel* model, int keep, OmdMemSetSt* set, bool first,
              const void* end) {
  OmdShape s;
  if (!set || !omd_check(who, b, end, true, &s) || !ext_fits(who, set, model, s, first)) return nullptr;
  if (first && !keep && !make_objects(who, model, s.count, b + 16 + 16 * s.count, sizeof(OmdRestSt)))
    return nullptr;
  const uint16_t c = static_cast<uint16_t>(s.count);
  if (first) {
    model->load_flags |= MODEL_LOAD_OMD;
    model->obj_table = reinterpret_cast<OmdEntrySt*>(set->table.get());
    model->rest = reinterpret_cast<OmdRestSt*>(set->rest.get());
    model->packet = set->packet;
    model->obj_num = model->obj_table_num = c;
  } else {
    model->obj_num = static_cast<uint16_t>(model->obj_num + c);
    model->obj_table_num = static_cast<uint16_t>(model->obj_table_num + c);
    set->packet.addr -= 16;  // the new packets overwrite the previous block's closing quadword
  }
  uint8_t* table = set->table;
  if (table != b + 16 && s.count) std::memmove(table, b + 16, 16 * s.count);
  const uint32_t shift = set->packet.addr - s.area;
  for (uint32_t i = 0; i < s.count; ++i) {
    auto* e = reinterpret_cast<OmdEntrySt*>(table + 16 * i);
    e->offset0 += shift;
    e->packet.addr += shift;
  }
  set->table.addr += 16 * s.count;
  if (s.count) std::memmove(set->rest, b + 16 + 16 * s.count, 80 * s.count);
  set->rest.addr += 80 * s.count;
  std::memmove(set->packet, b + s.area, s.size - s.area);
  set->packet.addr += s.size - s.area;
  return b + s.size;
}

// ---- TP2 ----
// The end of a TP2 block's data area, or 0 when a list or table runs past the buffer end.
uint64_t tp2_end(const uint8_t* b, uint32_t c, int64_t left) {
  uint64_t p = 16 + 80 * uint64_t{c};
  for (uint32_t i = 0; i < c; ++i) {
    const uint8_t* r = b + 16 + 80 * i;
    const uint16_t lists = u16_at(r, 48);
    for (uint32_t l = 0; l < lists; ++l) {
      if (p + 32 > static_cast<uint64_t>(left)) {
        plat_log("model: DF_ReadTP2Pointer: object %u packet list %u past the buffer end", i, l);
        return 0;
      }
      p += 32 + 32 * uint64_t{u16_at(b, p)};
    }
    p += 16 * uint64_t{u16_at(r, 56)} + 16 * uint64_t{u16_at(r, 64)};
    if (p > static_cast<uint64_t>(left)) {
      plat_log("model: DF_ReadTP2Pointer: object %u item tables past the buffer end", i);
      return 0;
    }
  }
  return p;
}

// ---- HMD ----
// The end of an HMD block (after its third table), or 0 when it does not fit or is damaged.
uint64_t hmd_end(const uint8_t* b, int64_t left) {
  const char* who = "DF_ReadHMDPointer";
  if (left < 32) {
    plat_log("model: %s: header past the buffer end (%lld bytes left)", who, static_cast<long long>(left));
    return 0;
  }
  const uint32_t strips = u32_at(b, 0);
  const uint32_t vertices = u32_at(b, 12);
  if (vertices > HMD_MAX_VERTICES) {
    plat_log("model: %s: vertex count %u above %u", who, vertices, HMD_MAX_VERTICES);
    return 0;
  }
  uint64_t p = 32;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t n = p + HMD_STRIP_HEAD <= static_cast<uint64_t>(left) ? u16_at(b, p) : 0;
    if (p + HMD_STRIP_HEAD + uint64_t{HMD_ENTRY} * n > static_cast<uint64_t>(left)) {
      plat_log("model: %s: strip %u of %u past the buffer end", who, s, strips);
      return 0;
    }
    p += HMD_STRIP_HEAD;
    for (uint32_t k = 0; k < n; ++k, p += HMD_ENTRY)
      if (u32_at(b, p) >= vertices) {
        plat_log("model: %s: strip %u entry %u vertex index %u not below %u", who, s, k, u32_at(b, p), vertices);
        return 0;
      }
  }
  p += 16 * uint64_t{vertices} + 16 * uint64_t{u16_at(b, 20)};
  if (p > static_cast<uint64_t>(left)) {
    plat_log("model: %s: vertex and third tables past the buffer end", who);
    return 0;
  }
  return p;
}

// ---- MI2 ----
// Work of the tree check; a node count is 16 bits.
std::array<uint8_t, 65536> s_linkedTo;
std::array<uint16_t, 65536> s_walk;

// Node i's link target (child or sibling offset), -1 for none, -2 for a bad offset.
int64_t link_target(uint32_t off, uint32_t n) {
  if (off == 0) return -1;
  if (off < 16 || (off - 16) % 48 || (off - 16) / 48 >= n) return -2;
  return (off - 16) / 48;
}

// The nodes' links form trees: no node is reached twice and none lies on a loop.
bool mi2_tree(const char* who, const Mi2NodeSt* nodes, uint32_t n) {
  std::memset(s_linkedTo.data(), 0, n);
  for (uint32_t i = 0; i < n; ++i)
    for (const uint32_t off : {nodes[i].child, nodes[i].sibling}) {
      const int64_t t = link_target(off, n);
      if (t == -2) {
        plat_log("model: %s: node %u link offset %#x is not a node", who, i, off);
        return false;
      }
      if (t >= 0 && s_linkedTo[t]++) {
        plat_log("model: %s: node %lld reached twice (again from node %u)", who, static_cast<long long>(t), i);
        return false;
      }
    }
  // Every node has at most one link into it, so walking from the unlinked nodes reaches each node
  // at most once; a node left unreached lies on a loop.
  uint32_t top = 0, reached = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!s_linkedTo[i]) s_walk[top++] = static_cast<uint16_t>(i);
  while (top) {
    const Mi2NodeSt& node = nodes[s_walk[--top]];
    ++reached;
    for (const uint32_t off : {node.child, node.sibling})
      if (off) s_walk[top++] = static_cast<uint16_t>((off - 16) / 48);
  }
  if (reached != n) {
    plat_log("model: %s: node links loop (%u of %u nodes in trees)", who, reached, n);
    return false;
  }
  return true;
}

// Objects a model owns: those of its OMD table, else those its last motion made.
uint32_t owned_objects(const StModel* model) {
  return (model->load_flags & MODEL_LOAD_OMD) ? model->obj_table_num : model->obj_num;
}

// A read that keeps a model's objects must not name more of them than its array holds: the matrix
// update walks every object the count names.
bool keep_fits(const char* who, const StModel* model, uint32_t count) {
  if (!model->objects || count <= owned_objects(model)) return true;
  plat_log("model: %s: object count %u above the model's %u objects", who, count, owned_objects(model));
  return false;
}

// Checks an MI2 block against the buffer and a model holding `objects` objects (-1: none yet, the
// read makes them). Returns the block's size, or 0 when it is refused.
uint64_t mi2_check(const char* who, const uint8_t* b, const void* end, int relocate, int64_t objects) {
  const int64_t left = room(b, end);
  if (left < 16) {
    plat_log("model: %s: header past the buffer end (%lld bytes left)", who, static_cast<long long>(left));
    return 0;
  }
  const uint32_t n = u32_at(b, 8) & 0xFFFF;
  const uint64_t keys_at = 16 + 48 * uint64_t{n};
  if (keys_at > static_cast<uint64_t>(left)) {
    plat_log("model: %s: node count %u past the buffer end", who, n);
    return 0;
  }
  if (objects >= 0 && n > objects) {
    plat_log("model: %s: node count %u above the model's %lld objects", who, n, static_cast<long long>(objects));
    return 0;
  }
  const auto* nodes = reinterpret_cast<const Mi2NodeSt*>(b + 16);
  uint64_t keys = 0;
  for (uint32_t i = 0; i < n; ++i) keys += nodes[i].keys;
  const uint64_t size = keys_at + 128 * keys;
  if (size > static_cast<uint64_t>(left)) {
    plat_log("model: %s: key count %llu past the buffer end", who, static_cast<unsigned long long>(keys));
    return 0;
  }
  const uint64_t first = gaddr(b) + keys_at, last = gaddr(b) + size;
  for (uint32_t i = 0; i < n; ++i) {
    if (!nodes[i].keys) continue;
    const uint32_t off = nodes[i].key.addr;
    const uint64_t at = relocate ? gaddr(b) + uint64_t{off} : off;
    if (!off || at < first || at + 128 * uint64_t{nodes[i].keys} > last) {
      plat_log("model: %s: node %u key offset %#x (%u keys) outside the keys", who, i, off, nodes[i].keys);
      return 0;
    }
  }
  if (!mi2_tree(who, nodes, n)) return 0;
  return size;
}

void* mi2_read(uint8_t* b, StModel* model, int relocate, const void* end) {
  const char* who = "Anim_ReadMi2Pointer";
  StMixAnimationTable* t = model->motion_table;
  if (!t || t->count >= MIX_MAX_MOTIONS) {
    plat_log("model: %s: motion table %s", who, t ? "full" : "missing");
    return nullptr;
  }
  const uint64_t size = mi2_check(who, b, end, relocate, model->objects ? int64_t{owned_objects(model)} : -1);
  if (!size) return nullptr;
  const uint32_t n = u32_at(b, 8) & 0xFFFF;
  if (!model->objects && n) {
    ObjectSt* objs = MDL_AllocObject(static_cast<int>(n));
    if (!objs) {
      plat_log("model: %s: MDL_AllocObject(%u) failed", who, n);
      return nullptr;
    }
    model->objects = objs;
  }
  const uint8_t cur = t->count;
  t->cur = cur;
  t->count = static_cast<uint8_t>(cur + 1);
  t->frame = 0;
  model->anim_flags |= MODEL_ANIM_ON;
  t->mi2[cur] = b;
  auto* nodes = reinterpret_cast<Mi2NodeSt*>(b + 16);
  t->nodes[cur] = nodes;
  model->obj_num = static_cast<uint16_t>(n);
  ObjectSt* objs = model->objects;
  for (uint32_t i = 0; i < n; ++i) {
    Mi2NodeSt& node = nodes[i];
    ObjectSt& o = objs[i];
    o.key_index = 0;
    if (relocate && node.key.addr) node.key.addr += gaddr(b);
    o.child = node.child ? &objs[(node.child - 16) / 48] : nullptr;
    o.sibling = node.sibling ? &objs[(node.sibling - 16) / 48] : nullptr;
    if (node.keys && node.key) {
      std::memcpy(o.pos, node.key->pos, sizeof o.pos);
      std::memcpy(o.rot, node.key->rot, sizeof o.rot);
    } else {
      std::memset(o.pos, 0, sizeof o.pos);
      std::memset(o.rot, 0, sizeof o.rot);
    }
    o.joint = node.joint;
  }
  if ((model->load_flags & MODEL_LOAD_ATTACH) && n && model->attach_list) {
    MdlAttachSt* list = model->attach_list;
    for (int r = 0; r < model->obj_table_num; ++r) {
      if (list[r].resolved) continue;
      for (uint32_t i = 0; i < n; ++i)
        if (nodes[i].omd_obj == list[r].obj) {
          list[r].obj = nodes[i].joint;
          list[r].resolved = 1;
          break;
        }
    }
  }
  return b + size;
}

}  // namespace

void* DF_ReadOMDPointer(void* block, StModel* model, int keep_objects, const void* end) {
  const char* who = "DF_ReadOMDPointer";
  auto* b = static_cast<uint8_t*>(block);
  OmdShape s;
  if (!omd_check(who, b, end, false, &s)) return nullptr;
  if (keep_objects && !keep_fits(who, model, s.count)) return nullptr;
  if (!keep_objects && !make_objects(who, model, s.count, b + 16 + 16 * s.count, sizeof(OmdRestSt)))
    return nullptr;
  model->obj_num = model->obj_table_num = static_cast<uint16_t>(s.count);
  model->load_flags |= MODEL_LOAD_OMD;
  model->obj_table = reinterpret_cast<OmdEntrySt*>(b + 16);
  model->rest = reinterpret_cast<OmdRestSt*>(b + 16 + 16 * s.count);
  model->packet = b + s.area;
  omd_relocate(b, s.count);
  return b + s.size;
}

void* DF_ReadOMDPointerLowEnd(void* block, StModel* model, const void* end) {
  auto* b = static_cast<uint8_t*>(block);
  OmdShape s;
  const char* who = "DF_ReadOMDPointerLowEnd";
  if (!omd_check(who, b, end, false, &s) || !keep_fits(who, model, s.count)) return nullptr;
  model->obj_num = model->obj_table_num = static_cast<uint16_t>(s.count);
  model->rest = reinterpret_cast<OmdRestSt*>(b + 16 + 16 * s.count);
  model->low_obj_table = reinterpret_cast<OmdEntrySt*>(b + 16);
  model->low_packet = b + s.area;
  omd_relocate(b, s.count);
  return b + s.size;
}

void* tp2_ReadOmdPointer_ExtMemFirst(void* block, StModel* model, int keep_objects, OmdMemSetSt* set,
                                     const void* end) {
  return omd_ext("tp2_ReadOmdPointer_ExtMemFirst", static_cast<uint8_t*>(block), model, keep_objects, set, true,
                 end);
}

void* tp2_ReadOmdPointer_ExtMemAdd(StModel* model, void* block, OmdMemSetSt* set, const void* end) {
  return omd_ext("tp2_ReadOmdPointer_ExtMemAdd", static_cast<uint8_t*>(block), model, 1, set, false, end);
}

int tp2_GetOmdVu1mpOffset(const void* block) {
  return static_cast<int>((u32_at(static_cast<const uint8_t*>(block), 0) & 0xFFFF) * 96 + 16);
}

void* DF_ReadTP2Pointer(void* block, StModel* model, int keep_objects, const void* end) {
  const char* who = "DF_ReadTP2Pointer";
  auto* b = static_cast<uint8_t*>(block);
  const int64_t left = room(b, end);
  const uint32_t c = left >= 16 ? u32_at(b, 8) & 0xFFFF : 0;
  if (left < 16 || 16 + 80 * int64_t{c} > left) {
    plat_log("model: %s: header and %u object records past the buffer end", who, c);
    return nullptr;
  }
  const uint64_t size = tp2_end(b, c, left);
  if (!size) return nullptr;
  if (!keep_objects && !make_objects(who, model, c, b + 16, sizeof(Tp2ObjSt))) return nullptr;
  model->obj_num = model->obj_table_num = static_cast<uint16_t>(c);
  model->rest = reinterpret_cast<OmdRestSt*>(b + 16);
  uint8_t* p = b + 16 + 80 * c;
  for (uint32_t i = 0; i < c; ++i) {
    auto* r = reinterpret_cast<Tp2ObjSt*>(b + 16 + 80 * i);
    r->list = p;
    for (uint32_t l = 0; l < r->lists; ++l) p += 32 + 32 * uint32_t{u16_at(p, 0)};
    r->item1 = p;
    p += 16 * uint32_t{r->items1};
    r->item2 = p;
    p += 16 * uint32_t{r->items2};
  }
  return b + size;
}

void* DF_ReadHMDPointer(void* block, StModel* model, const void* end) {
  auto* b = static_cast<uint8_t*>(block);
  const uint64_t size = hmd_end(b, room(b, end));
  if (!size) return nullptr;
  auto* h = reinterpret_cast<HmdSt*>(b);
  model->hit_model = h;
  h->first_strip = b + 32;
  uint8_t* p = b + 32;
  for (uint32_t s = 0; s < h->strips; ++s) {
    const uint32_t n = u16_at(p, 0);
    p += HMD_STRIP_HEAD;
    for (uint32_t k = 0; k < n; ++k, p += HMD_ENTRY) {
      const uint32_t slot = gaddr(g_ps2_spr + HMD_VERTEX_CACHE + 16 * u32_at(p, 0));
      std::memcpy(p, &slot, sizeof slot);
    }
  }
  h->vertex = reinterpret_cast<float*>(p);
  h->third = p + 16 * h->vertices;
  return b + size;
}

void* Anim_ReadMixPointer(void* block, StModel* model, int relocate, const void* end) {
  const char* who = "Anim_ReadMixPointer";
  auto* b = static_cast<uint8_t*>(block);
  const int64_t left = room(b, end);
  const uint32_t m = left >= 4 ? u32_at(b, 0) : 0;
  if (left < 4 || m > MIX_MAX_MOTIONS) {
    plat_log("model: %s: motion count %u above %d", who, m, MIX_MAX_MOTIONS);
    return nullptr;
  }
  if (16 * (int64_t{m} + 1) > left) {
    plat_log("model: %s: header of %u motions past the buffer end", who, m);
    return nullptr;
  }
  // Every motion is checked before anything is written, so a damaged pack leaves the model as it was.
  int64_t objects = model->objects ? int64_t{owned_objects(model)} : -1;
  uint8_t* p = b + 16 * (m + 1);
  for (uint32_t i = 0; i < m; ++i) {
    const uint64_t size = mi2_check(who, p, end, relocate, objects);
    if (!size) return nullptr;
    if (objects < 0 && (u32_at(p, 8) & 0xFFFF)) objects = u32_at(p, 8) & 0xFFFF;
    p += size;
  }
  if (!model->motion_table) {
    auto* t = static_cast<StMixAnimationTable*>(Memm_Alloc(1, sizeof(StMixAnimationTable), 16));
    if (!t) {
      plat_log("model: %s: no memory for the motion table", who);
      return nullptr;
    }
    model->motion_table = t;
  }
  std::memset(model->motion_table.get(), 0, sizeof(StMixAnimationTable));
  p = b + 16 * (m + 1);
  for (uint32_t i = 0; i < m && p; ++i) p = static_cast<uint8_t*>(mi2_read(p, model, relocate, end));
  return p;
}

void* Anim_ReadMi2Pointer(void* block, StModel* model, int relocate, const void* end) {
  return mi2_read(static_cast<uint8_t*>(block), model, relocate, end);
}
