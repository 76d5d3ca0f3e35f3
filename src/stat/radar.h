// The radar: each mech's list of blips from its last scan, and the radar face, blips and
// mission-area lines drawn by the status display.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

struct GaugeInfoSt;

// Eight floats: 0 the range (replaced at each draw), 2 the height scale of the blip colours.
extern uint8_t RKSTAT_RADER__S__src_stat_radar[32];
// Five colours {r, g, b, a} on the 0-255 scale: hostile below, above, level; missile; friend.
extern float RADARcolor__S__src_stat_radar[5][4];

constexpr int RADAR_MECHS = 4, RADAR_OBJECTS = 128;
// At most this many objects are kept per scan.
constexpr int RADAR_KEPT = 127;
enum : int32_t { RADAR_HOSTILE = 0, RADAR_MISSILE = 1, RADAR_FRIEND = 2 };

struct alignas(16) RaderObjSt {
  float pos[4];
  int32_t kind;
  float distance;  // x-z distance from the scanning mech
  uint32_t pad[2];
  float local[4];  // x across, y height, z ahead of the scanning mech
};
static_assert(sizeof(RaderObjSt) == 48);

extern RaderObjSt RADER_OBJ[RADAR_MECHS][RADAR_OBJECTS];
extern int32_t NumOfRaderObject[RADAR_MECHS];
extern float Sta_Rader[RADAR_MECHS][8];
extern const int32_t s_radar_uv[2][4][4];
extern int32_t RadarOffsetX, RadarOffsetY;
extern uint32_t radar_noise_seed;
// The split radar's background words, cleared at sortie start.
extern uint32_t RedBack[4];

// Rebuilds mech m's list for a range in world units.
void DF_RADER_SetRaderStruct(float range, int m);
// Draws mech m's radar with its top-left corner at (x, y); colour null: the player's HUD colour.
void DF_RADAR_Proc(int design, GaugeInfoSt* record, int m, int split, int x, int y, const int32_t* colour);
// Renders the jammed radar face into GS memory and advances the noise generator.
void Radar_MakeNoiseTex(int split);

// Lists emptied, generator back to its start (tests).
void Radar_Reset();
