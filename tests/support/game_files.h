// Builders of the game's file formats: packed files with a binder, TqLZSS streams, Gfz
// containers and CNK chunk lists.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- packed file with a binder ----
struct PackedEntry {
  uint16_t id;
  std::string bytes;
  std::string name;  // written into the table when the names flag is set and this is not empty
};
struct PackedOptions {
  bool names = false;          // flags bit 3 and the names after the entries
  int table_sectors = 0;       // pad the table area to this many sectors (0: as needed)
  int64_t count = -1;          // entry count written (-1: the number of entries)
  uint32_t name_offset = 0;    // non-zero: every named entry's name field holds this offset
};
// Where an entry landed: byte offset inside the packed file and byte size.
struct PackedSpot {
  uint32_t offset;
  uint32_t size;
};
// The packed file's bytes; spots (when given) receives each entry's place by id.
std::string packed_file(const std::vector<PackedEntry>& entries, const PackedOptions& o = {},
                        std::map<uint16_t, PackedSpot>* spots = nullptr);

// ---- TqLZSS ----
class TqLzssWriter {
 public:
  TqLzssWriter& literal(uint8_t b);
  TqLzssWriter& literals(const std::string& bytes);
  // A reference as its two bytes.
  TqLzssWriter& ref_bytes(uint8_t b0, uint8_t b1);
  // A reference to window position (0..4095) of length (2..16).
  TqLzssWriter& ref(int position, int length);
  // The end marker (a reference whose low four bits of b1 are 0).
  TqLzssWriter& end();
  // Header (declared size big-endian at 4, compressed at 11) and the tokens.
  std::string stream(uint32_t declared_size) const;

 private:
  void token(bool is_ref, const uint8_t* b, int n);
  std::string body_;
  size_t flag_at_ = 0;
  int bits_ = 8;
};
// A stored stream: byte 11 = 1 and the data as it is.
std::string tqlzss_stored(const std::string& data, int64_t declared = -1);

// ---- Gfz ----
// 32-byte header (magic, total size at 16) and the body; total -1 means 32 + body size.
std::string gfz_container(const std::string& magic, const std::string& body, int64_t total = -1);

// ---- CNK ----
// One chunk: tag, size at 4 (-1: 16 + payload), 8 bytes zero, payload.
std::string cnk_chunk(const std::string& tag, const std::string& payload, int64_t size = -1);

// A TqLZSS stream of about out_bytes output bytes, half from literals and half from references
// (random lengths 2..16, overlapping ones included); plain receives the decoded bytes.
std::string tqlzss_sample(size_t out_bytes, uint32_t seed, std::string* plain);
