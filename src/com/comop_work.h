// Work areas of the evasive, route and follow operations (in the operation manager's 64 bytes,
// zero when the manager is set up), and the route search the follow operation uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/plat/gptr.h"
#include "src/com/comslot.h"

struct StageMarkerSt;

struct ComAvoidMissileWork {
  uint32_t last_dodge;  // frame of the last dodge
};
struct ComAvoidObstacleWork {
  float dir[4];
  float height;     // wanted height
  int32_t timeout;  // frames
  int32_t state;    // 0 start, 1 jumping, 2 flying
};
struct ComEscapeViewWork {
  float point[4];
  uint16_t countdown;
};
constexpr int COM_ROUTE_BUFFER = 16;
struct ComFollowMarkerWork {
  gptr<StageMarkerSt> first;  // first marker of the follow group; null when the stage has none
  int32_t size;               // markers in the group
  int16_t quiet;              // countdown after a selection
  int8_t route[COM_ROUTE_BUFFER];
  int8_t current;             // number in the group, -1 none
  int8_t goal;
};
struct ComFollowPlayerWork {
  float centre[4];  // of the last obstacle seen
  float roam[4];
  float clearance;
  uint8_t state;    // 0 none seen, 1 low, 2 high
};
struct ComMoveRouteWork {
  float dest[4];
  uint8_t current;  // absolute marker number, 0 none
  uint8_t reached;
};
struct ComSeekRouteWork {
  uint8_t r00[4];
  float waypoint[3];
  int8_t markers[15];
  int8_t index;
  uint8_t r20;
  uint8_t state;  // 0 not started, 1 running, 2 done, 4 reset requested
};
static_assert(sizeof(ComAvoidObstacleWork) <= sizeof(stComOpMng::work));
static_assert(sizeof(ComFollowMarkerWork) <= sizeof(stComOpMng::work));
static_assert(sizeof(ComFollowPlayerWork) <= sizeof(stComOpMng::work));
static_assert(offsetof(ComSeekRouteWork, index) == 31 && offsetof(ComSeekRouteWork, state) == 33);

// Depth-first search from group marker `from` to `goal` along the markers' relative links: `from`
// when a route exists (the buffer then holds the path from depth 0), -1 when none does, -2 when
// `depth` is above 15.
int __OP_SerchRoute(StageMarkerSt* first, int from, int goal, int8_t* buffer, int depth);
// 1 when following must pause for the player or the target.
struct stOpData;
int comop_follow_marker_hold(const stOpData* rec, const ComFollowMarkerWork* work);

// The mech the current computer pilot drives (kind 0), or null.
inline RkPlayerSt* com_op_mech() {
  stComInfo* c = comp.get();
  return c && c->kind == 0 ? static_cast<RkPlayerSt*>(c->driven.get()) : nullptr;
}
// A value of the operation record's parameters at byte `offset` of the record.
template <class T>
T com_op_param(const stOpData* rec, int offset) {
  T v;
  std::memcpy(&v, rec->param + offset - 16, sizeof v);
  return v;
}
