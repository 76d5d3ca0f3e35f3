// Synthetic mech data: the assembly coefficient file 91 and the overweight table 95, an assembly
// and an options record, and the part parameter blocks of one mech.
#pragma once
#include <cstdint>
#include <string>

#include "src/rk/rkasm.h"

// g_asmparam as the synthetic disc carries it: 1.0 everywhere but the entries set by
// synth_asmparam_entry (multiplier entries distinct, floors and clamps wide, the additive
// multipliers 0).
float synth_asmparam_entry(int n);
void synth_asmparam_fill(float* table);
// The overweight table: ratio 0.25 + 0.1 i, rate 1.2 - 0.05 i (i = 0..15).
void synth_loadage_fill(RkLoadagePairSt* table);
// The two files' bytes (800 and 128).
std::string synthetic_asmparam_file();
std::string synthetic_loadage_file();

// Assembly record (256 bytes) and options record (64 bytes).
struct SynthAssembly {
  alignas(16) uint8_t record[256];
  alignas(16) uint8_t option[64];
  void part(int position, uint16_t id);
  void flags(uint32_t assembly_flags);
  void options(uint32_t option_flags);
};
// Every position fitted but the spares, the biped parts of SYNTH_WEIGHTS.
void synth_assembly(SynthAssembly* a);
// The part blocks of a fitted biped: each part's weight is 100 + 10 x position, drains 5 each,
// legs load 2000 and core arm load 600; armour, defences, speeds and sensors with plain values.
void synth_part_params(RkPlayerParamSt* p);
