// Part tuning (tuning points spent on the five tuning slots of seven parts) and the small mech
// utilities shared by the loader, the mech code and the menus: the painted body-part palette,
// colour interpolation, a rotation from two axes, a parent model's placement and an object's
// connection matrix from a marker.
#pragma once
#include <cstdint>

#include "src/rk/rkasm.h"

struct StModel;
struct ObjCMatSt;

// Tune bytes of the assembly record (from its byte 248), five per part.
constexpr int RK_TUNE_HEAD = 0, RK_TUNE_CORE = 5, RK_TUNE_ARMS = 10, RK_TUNE_LEGS = 15, RK_TUNE_BOOSTER = 20;
constexpr int RK_TUNE_GENERATOR = 30, RK_TUNE_RADIATOR = 35, RK_TUNE_BYTES = 40;

// Each applies the part's five slots with the five tune bytes; 1 when every slot's code is known to
// the part, 0 when one is not (that slot is skipped, the others still apply).
int GRkTune_TuneHead(RkParamHeadSt* part, const uint8_t* tune);
int GRkTune_TuneCore(RkParamCoreSt* part, const uint8_t* tune);
int GRkTune_TuneArm(RkParamArmsSt* part, const uint8_t* tune);
int GRkTune_TuneLeg(RkParamLegsSt* part, const uint8_t* tune);
int GRkTune_TuneBooster(RkParamBoosterSt* part, const uint8_t* tune);
int GRkTune_TuneGenerator(RkParamGeneratorSt* part, const uint8_t* tune);
int GRkTune_TuneRadiator(RkParamRadiatorSt* part, const uint8_t* tune);
// All seven with the assembly's 40 tune bytes; 1 only when all seven answered 1.
int GRkTune_TuneAll(RkPlayerParamSt* params, const uint8_t* tune);
// Step units of n tuning points: 4 per point for the first three, then 3, 2, 1, 0, ...
int GRkTune_StepUnits(int points);

// Five 50-entry ramps (dark grey, the colour, a highlight) from five 4-byte colours, written in
// the console's 8-bit palette order; each word's alpha byte is kept.
constexpr int RK_CLUT_RAMPS = 5, RK_CLUT_RAMP_LEN = 50;
void GRkUtil_MakeBodyPartsClut(uint32_t* out, const uint8_t (*colours)[4]);
// Palette position of logical entry i (word groups 8-15 and 16-23 of each 32 change places).
int GRkUtil_ClutIndex(int i);
// Colour t of n steps from `from` to `to`, byte by byte.
void GRkUtil_CalcInterColor(uint8_t* out, const uint8_t* from, const uint8_t* to, int t, int n);
// Rotation whose Y row is the unit up vector y and whose Z row is z made orthogonal to it.
void GRkUtil_ZYvec2matrix(float out[4][4], const float* z, const float* y);
void GRkUtil_CopyParentModel(StModel* model, const StModel* parent);
// The connection record of marker `size` of the model: the object number, or -1 (with the root
// object's placement when fallback is set).
int GRkUtil_GetObjCmat(ObjCMatSt* out, StModel* model, int size, int fallback);
