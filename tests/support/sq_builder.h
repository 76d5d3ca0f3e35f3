// Synthetic SQ sequence files: the Vers and Sequ chunks, a Midi chunk of MIDI blocks (resolution,
// an optional compression table, event data) and an optional Song chunk of song records; plus a
// small writer of event data.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sqfile {

struct Block {
  uint16_t resolution = 480;
  std::vector<uint8_t> table;  // compression table bytes (entries of 2); non-empty sets mode 1
  std::vector<uint8_t> events;
  int64_t data_offset = -2;    // -2: right after the table (10 + its size); else written as given
  bool missing = false;        // offset -1 in the Midi chunk
};

struct Song {
  std::vector<uint8_t> records;  // three-byte records
  bool missing = false;          // offset -1 in the Song chunk
};

struct Sq {
  std::vector<Block> blocks;
  std::vector<Song> songs;     // none: the Sequ chunk's Song offset is -1
  bool song_tag = true;        // false: the Song offset points at a chunk tagged otherwise
  bool midi_missing = false;   // Midi offset -1
};

// Chunk offsets of a built file.
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t sequ = 0, midi = 0, song = 0;
  std::vector<uint32_t> block;  // offset of each MIDI block in the file
  std::vector<uint32_t> songs;  // offset of each song's records in the file
};
Image build(const Sq& sq);

// Event data: delta times and events, back to back.
class Events {
 public:
  Events& delta(uint32_t ticks);  // a variable-length number
  Events& raw(std::initializer_list<uint8_t> bytes);
  Events& on(int channel, int note, int velocity);
  Events& off(int channel, int note);
  Events& ctl(int channel, int controller, int value);
  Events& program(int channel, int program);
  Events& tempo(uint32_t us);  // meta 0x51
  Events& eot();               // meta 0x2F
  // NRPN loop marks: start (99 = 0, 6 = id) and end (99 = 1, 6 = id, 38 = count), at delta 0.
  Events& loop_start(int channel, int id);
  Events& loop_end(int channel, int id, int count);
  const std::vector<uint8_t>& bytes() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

}  // namespace sqfile
