// Class records, their one-time filling along the inheritance chain, and message dispatch.
#include "src/menu/mobjclass.h"

#include <cstring>
#include <initializer_list>

#include "src/menu/mscene.h"

namespace {
// Size of the list on the stack in __MObj_InitClassInfo, not a limit on inheritance depth; longer
// chains recurse.
constexpr int k_chain_places = 10;

// Zeroing leaves every slot null and flag bit 0 clear, which is what makes __MObj_New fill the
// class on first use.
MObjClassInfo make_class(const char* name, uint16_t size, MObjClassInfo* base, MObjInitFunc* init) {
  MObjClassInfo c{};
  std::memcpy(c.magic, "MOBJ", 4);
  c.name = name;
  c.size = size;
  c.base = base;
  c.initClassInfo = init;
  return c;
}

// Code and id range are all 0, so these entries match only a command sent with id 0 and a zero low
// half, such as MCMD_FADEIN.
const MObjMsgEntry k_cmd_target_entries[] = {
    {MMSG_SET_FADEIN, 0, 0, 0, MSIG_EXTRA_INT, mobj_handler(__CmdTarget_OnMsg_SET_FADEIN)},
    {MMSG_SET_FADEOUT, 0, 0, 0, MSIG_EXTRA_INT, mobj_handler(__CmdTarget_OnMsg_SET_FADEOUT)},
    {0, 0, 0, 0, 0, nullptr},
};

// Handlers are stored under one type and must be cast back to their real one before the call, so a
// wrong signature in an entry is undefined behaviour. Handlers without an answer count as handled.
int call_entry(const MObjMsgEntry& e, stMobj* obj, int n, void* extra) {
  void (*h)() = e.handler.get();
  switch (e.signature) {
    case MSIG_VOID:
      reinterpret_cast<MObjHandlerVoid*>(h)(obj);
      return 1;
    case MSIG_INT:
      return reinterpret_cast<MObjHandlerInt*>(h)(obj);
    case MSIG_ID:
      reinterpret_cast<MObjHandlerId*>(h)(obj, n);
      return 1;
    case MSIG_EXTRA_VOID:
      reinterpret_cast<MObjHandlerExtraVoid*>(h)(obj, extra);
      return 1;
    case MSIG_EXTRA_INT:
      return reinterpret_cast<MObjHandlerExtraInt*>(h)(obj, extra);
    default:
      return 0;
  }
}
}  // namespace

MObjClassInfo MOBJ_BASE_ST_s_ClassInfo = [] {
  MObjClassInfo c = make_class("MOBJ_BASE_ST", 20, nullptr, nullptr);
  c.flags = 1;  // the root has no slots and is never filled
  return c;
}();
MObjClassInfo StMobjCmdTarget_s_ClassInfo =
    make_class("StMobjCmdTarget", 20, &MOBJ_BASE_ST_s_ClassInfo, StMobjCmdTarget_InitClassInfo);
const MObjMsgMap StMobjCmdTarget_s_messageMap = {nullptr, k_cmd_target_entries};

// The list is gathered from the class up to the root and run backwards, so a derived class can
// overwrite slots its bases have set.
void __MObj_InitClassInfo(MObjClassInfo* info, MObjClassInfo* target) {
  MObjClassInfo* chain[k_chain_places];
  int n = 0;
  for (MObjClassInfo* c = info; c && n < k_chain_places; c = c->base) chain[n++] = c;
  // A chain longer than the list: the part from the last place on is filled first.
  if (n == k_chain_places && chain[n - 1]->base) {
    // With 12 classes the list holds the first 10; the recursion fills from the tenth to the root,
    // and the remaining 9 follow below.
    __MObj_InitClassInfo(chain[n - 1], target);
    --n;
  }
  while (n > 0) {
    MObjClassInfo* c = chain[--n];
    if (c->initClassInfo) c->initClassInfo(target);
  }
}

stMobj* __MObj_New(stMobj* parent, MObjClassInfo* info) {
  if (!(info->flags & 1)) {
    __MObj_InitClassInfo(info, info);
    info->flags |= 1;
  }
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  mobj_view<MObjHead>(obj)->classInfo = info;
  // The functions are copied into the object, so a later change to the class record does not reach
  // objects already made.
  obj->play = info->play;
  obj->draw = info->draw;
  obj->packet = info->packet;
  return obj;
}

MObjClassInfo* MObj_GetMyClassInfo(stMobj* obj) { return mobj_view<MObjHead>(obj)->classInfo; }

void __MObj_DestructAll(MObjClassInfo* info, stMobj* obj) {
  for (MObjClassInfo* c = info; c; c = c->base)
    if (c->destructor) c->destructor(obj);
}

void __MObj_Destruct(stMobj* obj) {
  if (!obj) return;
  // Destructors run before the deletion request, while the object still holds its data.
  __MObj_DestructAll(MObj_GetMyClassInfo(obj), obj);
  MobjRequestDelete(obj);
}

void __MObj_ConstructAll() {}

int MCmdTarget_OnCmdMsg(stMobj* obj, int id, int code, void* extra) {
  MObjClassInfo* c = obj ? MObj_GetMyClassInfo(obj) : nullptr;
  if (!c || !c->onCmdMsg) return 0;
  return c->onCmdMsg(obj, id, code, extra);
}

int StMobjCmdTarget_OnCmdMsg(stMobj* obj, int id, int code, void* extra) {
  MObjClassInfo* c = MObj_GetMyClassInfo(obj);
  if (!c || !c->getMsgMap) return 0;
  const MObjMsgMap* map = c->getMsgMap(obj);
  if (!map) return 0;
  const uint32_t ucode = uint32_t(code);
  // 0x04010000 splits into message 0x401 and sub-code 0. A plain code such as 5 has no high half
  // and becomes MMSG_COMMAND with sub-code 5.
  uint16_t message = uint16_t(ucode >> 16);
  if (message == 0) message = MMSG_COMMAND;
  const uint16_t sub = uint16_t(ucode & 0xFFFF);
  const uint16_t n = uint16_t(uint32_t(id) & 0xFFFF);
  // Looks in the class's own map before its bases. The first match ends the search even if its
  // handler answers 0, so a derived entry hides a base one.
  for (; map; map = map->base) {
    for (const MObjMsgEntry* e = map->entries; e && e->message; ++e)
      if (e->message == message && e->code == sub && e->firstId <= n && n <= e->lastId)
        return call_entry(*e, obj, n, extra);
  }
  return 0;
}

const MObjMsgMap* StMobjCmdTarget_GetMsgMap(stMobj*) { return &StMobjCmdTarget_s_messageMap; }

void StMobjCmdTarget_InitClassInfo(MObjClassInfo* info) {
  info->getMsgMap = StMobjCmdTarget_GetMsgMap;
  info->onCmdMsg = StMobjCmdTarget_OnCmdMsg;
}

int __CmdTarget_OnMsg_SET_FADEIN(stMobj* obj, void*) {
  // The message counts as handled even when the class has no fadeIn function.
  MObjClassInfo* c = obj ? MObj_GetMyClassInfo(obj) : nullptr;
  if (c && c->fadeIn) c->fadeIn(obj);
  return 1;
}

int __CmdTarget_OnMsg_SET_FADEOUT(stMobj* obj, void*) {
  MObjClassInfo* c = obj ? MObj_GetMyClassInfo(obj) : nullptr;
  if (c && c->fadeOut) c->fadeOut(obj);
  return 1;
}

void mobjclass_reset() {
  // A new class record must be added to this list, or it keeps its filled slots after a reset.
  for (MObjClassInfo* c : {&StMobjCmdTarget_s_ClassInfo, &StMScene_s_ClassInfo, &StMobjWrapScene_s_ClassInfo,
                           &StMSceneMng_s_ClassInfo, &StTopSceneMng_s_ClassInfo}) {
    // Keeps the record's identity and base link but clears flags, so the next __MObj_New fills it
    // again.
    const MObjClassInfo fresh = make_class(c->name, c->size, c->base, c->initClassInfo);
    *c = fresh;
  }
}
