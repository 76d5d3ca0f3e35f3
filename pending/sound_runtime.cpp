// Stand-ins of the sound runtime not built yet.
#include "pending/pending.h"
#include "runtime/iop/sndhost.h"

namespace {
sndhost::MixTapFn g_pending_tap = nullptr;
void* g_pending_tap_user = nullptr;
}  // namespace

// No mixer yet: the tap is only kept, so it is never called.
void sndhost::SetMixTap(MixTapFn fn, void* user) {
  g_pending_tap = fn;
  g_pending_tap_user = user;
}
