// Synthetic sound banks: an HD (the console's standard bank header, chunks Vers, Head, Vagi, Smpl,
// Sset and Prog with their tags), the BD built from VAG bodies, and the bank-image file layout the
// game's sound files use (header words 2 and 3: HD and BD offsets, 10 and 11: their sizes).
#pragma once
#include <cstdint>
#include <vector>

namespace sndbank {

// One sound: program k, sample set k, sample k and VAG k of the bank. Every split covers notes
// 0..127, every sample set and sample velocities 0..127; the sample is recorded at note 60 with
// full volume, centre pan and an envelope that holds, so the synthesizer plays it.
struct Sound {
  std::vector<uint8_t> vag;  // ADPCM body, a multiple of 16 bytes
  uint16_t rate = 44100;
  uint8_t volume = 127;      // program byte 6
  int splits = 1;            // split blocks of the program (all naming sample set k)
};

struct Bank {
  std::vector<uint8_t> hd, bd;
};

// Byte offsets in the HD.
constexpr uint32_t kHead = 16;
constexpr uint32_t kHeadHeaderSize = kHead + 12;
constexpr uint32_t kHeadBodySize = kHead + 16;
constexpr uint32_t kProgOffset = 0x24, kSsetOffset = 0x28, kSmplOffset = 0x2C, kVagiOffset = 0x30;
// Program records: first split block offset (from the record) and split block size.
constexpr uint32_t kProgHeader = 40;
constexpr uint32_t kSplitSize = 20;

Bank build(const std::vector<Sound>& sounds);
// Image: 64-byte header of words, the HD at 64, the BD after it on a 16-byte boundary.
std::vector<uint8_t> image(const Bank& bank);
// A VAG body of `blocks` 16-byte blocks; the last two carry the end marking (flags 1, then 7)
// unless `end` is false. Block i's bytes 2.. hold `fill` + i.
std::vector<uint8_t> vag(int blocks, bool end = true, uint8_t fill = 0);

// A stage's map sound file: 16-byte header {HD offset, BD offset, HD size, BD size}, one flag byte
// per sound number 0..8191 from byte 16 (`sounds` set), then a bank of `entries` sounds (default:
// one per flagged sound) whose sample k starts from fill + 16 k.
std::vector<uint8_t> map_file(const std::vector<int>& sounds, uint8_t fill, int entries = -1);
// The same with the bank's sounds given.
std::vector<uint8_t> map_file(const std::vector<int>& sounds, const std::vector<Sound>& bank_sounds);

uint32_t get32(const std::vector<uint8_t>& b, uint32_t at);
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v);
// Offset of chunk entry k (chunk offset word at `table_word` of the HD).
uint32_t entry(const std::vector<uint8_t>& hd, uint32_t table_word, int k);

}  // namespace sndbank
