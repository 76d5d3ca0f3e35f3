/*
 * Walks the stage markers and runs the set-up procedure that a table holds for each marker's kind.
 * Only lights have one, which reads its settings from the marker's raw bytes and puts a point
 * light at its position.
 */
#include "src/stage/dmylight.h"

#include <cstring>

#include "src/stage/stage.h"

namespace {

using MarkerInitFunc = void(StageMarkerSt*);
constexpr int MARKER_KINDS = 16;
// Set-up procedures by marker kind; only the lights have one.
MarkerInitFunc* const init_func_tab[MARKER_KINDS] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    make_plight, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Copying the bytes avoids any alignment demand on the offset.
template <class T>
T marker_field(const StageMarkerSt* k, int at) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(k) + at, sizeof v);
  return v;
}

}  // namespace

void make_plight(StageMarkerSt* k) {
  const int32_t life = marker_field<int32_t>(k, MARKER_LIGHT_LIFE);
  DF_PutPointLight(marker_field<uint8_t>(k, MARKER_LIGHT_TARGET), marker_field<uint8_t>(k, MARKER_LIGHT_TYPE), k->pos,
                   marker_field<float>(k, MARKER_LIGHT_RANGE), life <= 0 ? 2 : life,
                   marker_field<float>(k, MARKER_LIGHT_RGB), marker_field<float>(k, MARKER_LIGHT_RGB + 4),
                   marker_field<float>(k, MARKER_LIGHT_RGB + 8));
}

void STAGE_InitDummy() {
  for (int n = 0; n < STG_MARKERS_NUM; ++n) {
    StageMarkerSt* k = STAGE_GetMakerPointer(n);
    // The first null marker ends the walk; later ones are not visited.
    if (!k) return;
    // The kind is checked first, because a larger one would index past the table.
    if (k->kind < MARKER_KINDS && init_func_tab[k->kind]) init_func_tab[k->kind](k);
  }
}
