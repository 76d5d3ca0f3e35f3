/*
 * Assembles SQ sequence files in memory and writes the event bytes that go into them. build
 * appends the chunks in file order and fills in sizes and offsets once the positions are known,
 * noting those positions in the returned Image. The put helpers grow the buffer as needed, so
 * writing a field can also extend the file. Events gathers a byte stream through chained calls,
 * and its bytes can serve as a block's events.
 */
#include "tests/support/sq_builder.h"

#include <cstring>

namespace sqfile {

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  std::memcpy(b.data() + at, &v, 2);
}
// The two tag words as the file stores them: "SCEI" then the name, each reversed.
void tags(std::vector<uint8_t>& b, size_t at, const char* name) {
  const char scei[] = "IECS";
  if (b.size() < at + 8) b.resize(at + 8);
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<uint8_t>(scei[i]);
    b[at + 4 + i] = static_cast<uint8_t>(name[3 - i]);
  }
}
// Rounds the length up to a multiple of four with zero bytes: 49 becomes 52.
void align4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) & ~size_t{3}); }

}  // namespace

Image build(const Sq& sq) {
  Image im;
  std::vector<uint8_t>& b = im.bytes;
  tags(b, 0, "Vers");
  put32(b, 8, 16);
  put32(b, 12, 0x0100);
  im.sequ = 16;
  tags(b, 16, "Sequ");
  // The Sequ chunk spans bytes 16 to 47. Its Song and Midi offsets, at 32 and 36, are filled in
  // last.
  put32(b, 24, 32);
  b.resize(48);

  // Midi chunk: largest block number, the offsets, then the blocks.
  align4(b);
  im.midi = static_cast<uint32_t>(b.size());
  const size_t nb = sq.blocks.size();
  tags(b, im.midi, "Midi");
  put32(b, im.midi + 12, static_cast<uint32_t>(nb) - 1);
  b.resize(im.midi + 16 + 4 * nb);
  for (size_t k = 0; k < nb; ++k) {
    const Block& blk = sq.blocks[k];
    align4(b);
    const uint32_t at = static_cast<uint32_t>(b.size());
    im.block.push_back(at);
    // A missing block is still written and its position still noted in the Image; only its table
    // offset becomes -1.
    put32(b, im.midi + 16 + 4 * k, blk.missing ? 0xFFFFFFFFu : at - im.midi);
    // The block header takes 10 bytes: data offset, resolution, mode and table size. A 4-byte
    // table therefore puts the events at 14 by default.
    const uint32_t data = blk.data_offset == -2 ? 10 + static_cast<uint32_t>(blk.table.size())
                                                : static_cast<uint32_t>(blk.data_offset);
    put32(b, at, data);
    put16(b, at + 4, blk.resolution);
    put16(b, at + 6, blk.table.empty() ? 0 : 1);
    put16(b, at + 8, static_cast<uint16_t>(blk.table.size()));
    b.insert(b.end(), blk.table.begin(), blk.table.end());
    const uint32_t ev = data == 0xFFFFFFFFu ? at + 10 : at + data;
    if (b.size() < ev) b.resize(ev);
    // Makes the events start exactly at the chosen offset. A larger offset leaves a gap of zeros,
    // and a smaller one cuts off table bytes already written, though the stored table size stays.
    // An offset of -1 puts the events at byte 10.
    b.resize(ev);
    b.insert(b.end(), blk.events.begin(), blk.events.end());
  }
  // Taken before the padding that precedes the Song chunk, so the size covers only the Midi data.
  put32(b, im.midi + 8, static_cast<uint32_t>(b.size()) - im.midi);

  // Song chunk.
  if (!sq.songs.empty()) {
    align4(b);
    im.song = static_cast<uint32_t>(b.size());
    tags(b, im.song, sq.song_tag ? "Song" : "Sonx");
    put32(b, im.song + 12, static_cast<uint32_t>(sq.songs.size()) - 1);
    b.resize(im.song + 16 + 4 * sq.songs.size());
    for (size_t k = 0; k < sq.songs.size(); ++k) {
      const uint32_t at = static_cast<uint32_t>(b.size());
      im.songs.push_back(at);
      put32(b, im.song + 16 + 4 * k, sq.songs[k].missing ? 0xFFFFFFFFu : at - im.song);
      // Song records are packed without alignment, so a later song can start at an odd offset.
      b.insert(b.end(), sq.songs[k].records.begin(), sq.songs[k].records.end());
    }
    put32(b, im.song + 8, static_cast<uint32_t>(b.size()) - im.song);
  }
  put32(b, 16 + 16, sq.songs.empty() ? 0xFFFFFFFFu : im.song);
  // midi_missing hides only the offset; the Midi chunk itself stays in the bytes.
  put32(b, 16 + 20, sq.midi_missing ? 0xFFFFFFFFu : im.midi);
  align4(b);
  return im;
}

// Splits the number into 7-bit groups, highest first, with the top bit set on all but the last
// byte. 480 becomes 0x83 0x60, and 0 still takes one byte. Five groups cover 32 bits, and the
// limit keeps the shift below the word's width.
Events& Events::delta(uint32_t ticks) {
  int groups = 1;
  while (groups < 5 && (ticks >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) b_.push_back(static_cast<uint8_t>(((ticks >> (7 * g)) & 0x7F) | (g ? 0x80 : 0)));
  return *this;
}
Events& Events::raw(std::initializer_list<uint8_t> bytes) {
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  return *this;
}
// The channel is merged into the status byte, so it must be 0..15 here and in the other channel
// events.
Events& Events::on(int c, int note, int velocity) {
  return raw({static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}
// Only the note follows the status byte; no velocity is written.
Events& Events::off(int c, int note) { return raw({static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(note)}); }
Events& Events::ctl(int c, int controller, int value) {
  return raw({static_cast<uint8_t>(0xB0 | c), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)});
}
Events& Events::program(int c, int p) { return raw({static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(p)}); }
// Stores the low 24 bits, highest byte first: 500000 becomes 07 A1 20.
Events& Events::tempo(uint32_t us) {
  return raw({0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
              static_cast<uint8_t>(us)});
}
Events& Events::eot() { return raw({0xFF, 0x2F, 0x00}); }
// The zero delta between the two controllers is included, but the caller must write the one before
// the first.
Events& Events::loop_start(int c, int id) { return ctl(c, 99, 0).delta(0).ctl(c, 6, id); }
Events& Events::loop_end(int c, int id, int count) {
  return ctl(c, 99, 1).delta(0).ctl(c, 6, id).delta(0).ctl(c, 38, count);
}

}  // namespace sqfile
