// Class-style menu objects: a pool object whose behaviour comes from a class record shared by
// the class, with single inheritance and a message map for command dispatch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct MObjClassInfo;
struct MObjMsgMap;

using MObjInitFunc = void(MObjClassInfo*);
using MObjGetMsgMapFunc = const MObjMsgMap*(stMobj*);
using MObjCmdMsgFunc = int(stMobj*, int id, int code, void* extra);
using MObjUpdateFunc = void(stMobj*, float seconds);
using MObjSceneFunc = void(stMobj*, int);

struct MObjClassInfo {
  char magic[4];  // "MOBJ"
  gptr<const char> name;
  uint16_t size;
  uint16_t flags;  // bit 0: slots filled
  gptr<MObjClassInfo> base;
  gptr<MObjInitFunc> initClassInfo;
  gptr<MobjFunc> play, draw, packet;
  gptr<MobjFunc> destructor;
  gptr<MobjFunc> fadeIn, fadeOut;
  gptr<MObjGetMsgMapFunc> getMsgMap;
  gptr<MObjCmdMsgFunc> onCmdMsg;
  gptr<MObjUpdateFunc> update;
  gptr<MObjSceneFunc> drawScene, makePacket;
  gptr<MobjFunc> onAttach, onDetach;
};
static_assert(offsetof(MObjClassInfo, initClassInfo) == 16 && offsetof(MObjClassInfo, onDetach) == 68);
static_assert(sizeof(MObjClassInfo) == 72);

// The common header of every class-style object: the pool header, then the class.
struct MObjHead {
  uint8_t flags, kind, state, counter;
  gptr<MobjFunc> play, draw, packet;
  gptr<MObjClassInfo> classInfo;
};
static_assert(sizeof(MObjHead) == 20);

// A view of a pool object as a class-style record.
template <class T>
inline T* mobj_view(stMobj* obj) {
  static_assert(sizeof(T) <= sizeof(stMobj));
  return reinterpret_cast<T*>(obj);
}

// Handler signatures of a message-map entry.
enum : int32_t {
  MSIG_VOID = 1,        // handler(obj), answers 1
  MSIG_INT = 2,         // handler(obj), its answer
  MSIG_ID = 3,          // handler(obj, id), answers 1
  MSIG_EXTRA_VOID = 4,  // handler(obj, extra), answers 1
  MSIG_EXTRA_INT = 5,   // handler(obj, extra), its answer
};
using MObjHandlerVoid = void(stMobj*);
using MObjHandlerInt = int(stMobj*);
using MObjHandlerId = void(stMobj*, int);
using MObjHandlerExtraVoid = void(stMobj*, void*);
using MObjHandlerExtraInt = int(stMobj*, void*);

struct MObjMsgEntry {
  uint16_t message;  // 0 ends a list
  uint16_t code;
  uint16_t firstId, lastId;
  int32_t signature;
  gptr<void()> handler;  // of the type its signature names
};
static_assert(sizeof(MObjMsgEntry) == 16);

// Handler of any signature stored in an entry.
template <class F>
inline gptr<void()> mobj_handler(F* f) {
  return gptr<void()>(reinterpret_cast<void (*)()>(f));
}

struct MObjMsgMap {
  gptr<const MObjMsgMap> base;
  gptr<const MObjMsgEntry> entries;
};
static_assert(sizeof(MObjMsgMap) == 8);

// Messages (the high half of a command code).
enum : uint32_t {
  MMSG_SET_FADEIN = 0x401,
  MMSG_SET_FADEOUT = 0x402,
  MMSG_SCENE_EXIT = 0x403,
  MMSG_COMMAND = 0x111,
};
constexpr int MCMD_FADEIN = 0x04010000;
constexpr int MCMD_FADEOUT = 0x04020000;
constexpr int MCMD_SCENE_EXIT = 0x04030000;

extern MObjClassInfo MOBJ_BASE_ST_s_ClassInfo;
extern MObjClassInfo StMobjCmdTarget_s_ClassInfo;
extern const MObjMsgMap StMobjCmdTarget_s_messageMap;

// Fills the class once, takes a pool slot after parent and makes it an object of the class; the
// class is filled even when the pool is full (then null).
stMobj* __MObj_New(stMobj* parent, MObjClassInfo* info);
// Runs the initClassInfo of the whole chain, root first, each writing into target.
void __MObj_InitClassInfo(MObjClassInfo* info, MObjClassInfo* target);
MObjClassInfo* MObj_GetMyClassInfo(stMobj* obj);
// The destructors of the chain towards the root, then the deletion request.
void __MObj_Destruct(stMobj* obj);
void __MObj_DestructAll(MObjClassInfo* info, stMobj* obj);
void __MObj_ConstructAll();

int MCmdTarget_OnCmdMsg(stMobj* obj, int id, int code, void* extra);
int StMobjCmdTarget_OnCmdMsg(stMobj* obj, int id, int code, void* extra);
const MObjMsgMap* StMobjCmdTarget_GetMsgMap(stMobj* obj);
void StMobjCmdTarget_InitClassInfo(MObjClassInfo* info);
int __CmdTarget_OnMsg_SET_FADEIN(stMobj* obj, void* extra);
int __CmdTarget_OnMsg_SET_FADEOUT(stMobj* obj, void* extra);

// Every class record back to its state at load: only the root filled (tests).
void mobjclass_reset();
