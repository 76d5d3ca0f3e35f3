// A small HD sound-bank builder for synthesizer tests: programs with split blocks, sample sets,
// samples (envelope, LFO, outputs bytes), VAG entries and Setb sound-effect sets. Pans default to
// 64, the centre (a bank whose pans sum below 128 sounds hard left).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hdbank {

struct Split {
  uint16_t sset = 0;
  uint8_t low = 0, high = 127;
  int8_t pan = 64;
  uint8_t volume = 127;
  uint16_t bend_down = 256, bend_up = 256;
};
struct Program {
  std::vector<Split> splits;
  uint8_t volume = 127;
  int8_t pan = 64;
};
struct SampleSet {
  uint8_t curve = 0, vel_low = 0, vel_high = 127;
  std::vector<uint16_t> samples;
};
struct Sample {
  uint16_t vag = 0;
  uint8_t vel_low = 0, vel_high = 127;
  uint8_t note = 60;
  int8_t pan = 64;
  uint8_t group = 0, priority = 64, volume = 127;
  uint16_t adsr1 = 0x80FF, adsr2 = 0x5FC0;
  uint8_t lfo = 0, outputs = 0x03;
};
struct Vag {
  uint32_t offset = 0;
  uint16_t rate = 48000;
  uint8_t loop = 0;
};
struct SeRecord {
  uint16_t vag = 0;
  uint8_t volume = 127;
  int8_t pan = 64;
  uint8_t priority = 64, outputs = 0x03;
  uint16_t adsr1 = 0x80FF, adsr2 = 0x5FC0;
  uint8_t group = 0, group_limit = 0, curve = 0, surround = 0;
};
struct SeEntry {
  uint8_t low = 60;
  std::vector<SeRecord> records;  // one per note from low
};
struct SeSet {
  std::vector<SeEntry> entries;  // by index within the set
};
// An absent entry: programs, sets, samples or VAG entries left at index holes.
struct Bank {
  uint8_t version = 2;
  std::vector<Program> programs;
  std::vector<SampleSet> ssets;
  std::vector<Sample> samples;
  std::vector<Vag> vags;
  std::vector<SeSet> sets;  // Setb, written for version above 1 or when forced
  bool setb_offset = true;  // write the Setb offset in the Head chunk
};

// Chunk order in the image: Vers, Head, Prog, Sset, Smpl, Vagi, Setb.
enum Chunk { VERS, HEAD, PROG, SSET, SMPL, VAGI, SETB };
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t at[7] = {};  // chunk offsets
};
Image build(const Bank& bank);
// Program 0: one split over every note, one sample (recorded at note 60, the given priority) on
// one looping 48 kHz waveform at body offset 0.
Bank one_program(uint8_t priority = 64);

}  // namespace hdbank
