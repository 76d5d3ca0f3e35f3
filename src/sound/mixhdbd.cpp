// Stage sound bank merge.
#include "src/sound/mixhdbd.h"

#include <algorithm>
#include <cstring>

#include "runtime/log/log.h"

namespace {

// Builds one sound bank out of two map sound files. scan checks a file and fills a MapFile with
// pointers into its buffer; MixHdBd_Mix picks entries from both lists by ascending sound number,
// lays out a new HD, renumbers and copies the records, then joins the sample data and fills the
// sound table. The entries point into the input buffers, so these must stay in place and writable
// until the merge returns. A refused file counts as empty, and the other one can still be merged.
constexpr int kFlags = 16, kSounds = 8192, kMaxList = 64;
constexpr uint32_t kVagiStride = 12, kSmplStride = 44, kSsetStride = 12, kProgStride = 60;

// The order must match kTags and the stride table in scan. kVagi to kProg have to stay adjacent,
// because scan loops over them as the chunks with one record per entry.
enum Chunk { kVers, kHead, kVagi, kSmpl, kSset, kProg, kChunks };
const char kTags[kChunks][9] = {"IECSsreV", "IECSdaeH", "IECSigaV", "IECSlpmS", "IECStesS", "IECSgorP"};

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One sound of a file. The pointers lead to its records inside that file's HD, and nothing is
// owned here.
struct Entry {
  int sound;
  uint32_t bd_offset, size;
  uint8_t *vagi, *smpl, *sset, *prog, *split;
};

struct MapFile {
  uint8_t* hd = nullptr;
  uint8_t* bd = nullptr;
  uint32_t hd_size = 0, bd_size = 0;
  int count = 0;  // entries the bank has (-1 for an HD too short to scan)
  uint32_t body = 0;  // the Head chunk's body size
  uint8_t* vers = nullptr;
  int listed = 0;
  Entry list[kMaxList];
  bool whole = false;  // header inside the file: the bank can be passed through unchanged
};

// A damaged file offers no sounds and no pass-through bank.
bool refuse(MapFile& f, int which, const char* why) {
  plat_log("sound: map sound file %d %s", which, why);
  f.count = 0;
  f.listed = 0;
  f.body = 0;
  f.whole = false;
  return false;
}

// Reads one file's header, chunks and sound list.
bool scan(MapFile& f, uint8_t* file, int which) {
  const uint32_t hd_off = rd32(file), bd_off = rd32(file + 4), hd_size = rd32(file + 8), bd_size = rd32(file + 12);
  // The sums are made in 64 bits, so large 32-bit offsets cannot wrap round and pass the limit.
  if (uint64_t(hd_off) + hd_size > kMapSoundFileMax || uint64_t(bd_off) + bd_size > kMapSoundFileMax)
    return refuse(f, which, "reaches past its file");
  f.hd = file + hd_off;
  f.bd = file + bd_off;
  f.hd_size = hd_size;
  f.bd_size = bd_size;
  f.whole = true;

  uint8_t* chunk[kChunks] = {};
  uint32_t pos = 0;
  // Searches byte by byte, so chunks need no alignment and their stored sizes are not used. If a
  // tag occurs twice, the later one wins. The tag test stops 8 bytes before the end of the HD.
  for (uint32_t steps = 0; steps < hd_size; ++steps) {
    int match = -1;
    if (pos + 8 <= hd_size)
      for (int c = 0; c < kChunks && match < 0; ++c)
        if (std::memcmp(f.hd + pos, kTags[c], 8) == 0) match = c;
    if (match >= 0) {
      chunk[match] = f.hd + pos;
      pos += 8;
    } else {
      pos += 1;
    }
  }
  // True when len bytes from p lie wholly inside this file's HD; each pointer built from file data
  // goes through it before it is read.
  auto fits = [&](const uint8_t* p, uint64_t len) { return p >= f.hd && uint64_t(p - f.hd) + len <= hd_size; };
  if (chunk[kVers] && fits(chunk[kVers], 16)) f.vers = chunk[kVers];
  // Both files' bodies count in the merged header, whether or not a file gives sounds.
  if (chunk[kHead] && fits(chunk[kHead], 20)) f.body = rd32(chunk[kHead] + 16);
  if (hd_size < 4) {
    f.count = -1;
    return true;
  }
  if (!chunk[kSmpl]) return true;  // no samples: nothing to offer
  if (!fits(chunk[kSmpl], 16)) return refuse(f, which, "has a damaged sample chunk");
  const uint32_t highest = rd32(chunk[kSmpl] + 12);
  // Counts above 64 are never merged, whatever the other file holds (at least -1 entries):
  // counting beyond 65 changes nothing.
  const int count = highest >= uint32_t(kMaxList) ? kMaxList + 1 : int(highest + 1);

  // The sounds it provides, capped at its entry count and at the list size.
  int flagged = 0;
  for (int j = 0; j < kSounds; ++j) {
    if (!file[kFlags + j]) continue;
    // The k-th flagged sound owns the k-th record of each chunk: flags at 12 and 40 give list[0]
    // sound 12 and list[1] sound 40.
    if (flagged < std::min(count, kMaxList)) f.list[flagged].sound = j;
    ++flagged;
  }
  f.count = count;
  if (count > kMaxList) return true;  // the merge refuses the pair
  if (flagged > count) return refuse(f, which, "flags more sounds than it has");
  const int listed = flagged;
  if (!listed) return true;

  if (!chunk[kHead] || !fits(chunk[kHead], 20) || !chunk[kVagi] || !chunk[kSset] || !chunk[kProg])
    return refuse(f, which, "lacks a bank chunk");
  uint8_t* first[kChunks] = {};
  const uint32_t stride[kChunks] = {0, 0, kVagiStride, kSmplStride, kSsetStride, kProgStride};
  for (int c = kVagi; c <= kProg; ++c) {
    if (!fits(chunk[c], 20)) return refuse(f, which, "has a damaged chunk");
    // The word at byte 16 is the first record's offset from the chunk start. The other records are
    // taken to follow it without gaps, so the later offset words are not read.
    first[c] = chunk[c] + rd32(chunk[c] + 16);
    if (!fits(first[c], uint64_t(stride[c]) * listed)) return refuse(f, which, "has entries past its HD");
  }
  for (int k = 0; k < listed; ++k) {
    Entry& e = f.list[k];
    e.vagi = first[kVagi] + kVagiStride * k;
    e.smpl = first[kSmpl] + kSmplStride * k;
    e.sset = first[kSset] + kSsetStride * k;
    e.prog = first[kProg] + kProgStride * k;
    // The program record starts with the offset of its split block, counted from the record
    // itself.
    e.split = e.prog + rd32(e.prog);
    if (!fits(e.split, 2)) return refuse(f, which, "has a program past its HD");
    e.bd_offset = rd32(e.vagi);
    // Sizes are not stored: a sound ends where the next listed one begins, and the last ends with
    // the BD. Offsets 0 and 4096 in a BD of 6144 bytes give sizes 4096 and 2048.
    const uint32_t end = k + 1 < listed ? rd32(e.vagi + kVagiStride) : bd_size;
    if (e.bd_offset > end || end > bd_size) return refuse(f, which, "has samples outside its BD");
    e.size = end - e.bd_offset;
  }
  // Set only after every entry has passed, so a failure halfway offers none of them.
  f.listed = listed;
  return true;
}

// The count word holds the last index, n - 1; scan adds the 1 back when it reads such a word.
void chunk_header(uint8_t* at, Chunk c, uint32_t size, int n) {
  std::memcpy(at, kTags[c], 8);
  wr32(at + 8, size);
  wr32(at + 12, uint32_t(n - 1));
}

}  // namespace

int MixHdBd_Mix(uint8_t* hd_out, int32_t* hd_size, uint8_t* bd_out, int32_t* bd_size, int16_t* table, uint8_t* file1,
                uint8_t* file2) {
  // Static storage shared between calls, so two merges must not overlap; both records are reset
  // first.
  static MapFile f[2];
  f[0] = MapFile{};
  f[1] = MapFile{};
  scan(f[0], file1, 1);
  scan(f[1], file2, 2);
  // Counts the entries the banks hold, not just the flagged ones: 40 and 24 are refused even if
  // few are flagged. The limit also keeps n within pick.
  const int total = f[0].count + f[1].count;
  if (total >= kMaxList) {
    plat_log("sound: map sound files hold %d entries, no bank", total);
    return -1;
  }

  // Ascending sound numbers over both lists; on equal numbers the first file's entry wins.
  const Entry* pick[kMaxList];
  // Entries at or below last are skipped, which drops the second file's copy of a sound already
  // taken. As last starts at 0, sound 0 is never picked. Lists 12, 40 and 12, 30 give 12 from file
  // 1, then 30, then 40.
  int n = 0, at[2] = {0, 0}, last = 0;
  while (n < total) {
    for (int i = 0; i < 2; ++i)
      while (at[i] < f[i].listed && f[i].list[at[i]].sound <= last) ++at[i];
    const Entry* a = at[0] < f[0].listed ? &f[0].list[at[0]] : nullptr;
    const Entry* b = at[1] < f[1].listed ? &f[1].list[at[1]] : nullptr;
    if (!a && !b) break;
    const Entry* e = (a && (!b || a->sound <= b->sound)) ? a : b;
    pick[n++] = e;
    last = e->sound;
  }

  // Nothing was picked: file 1's bank goes out as it is and the sound table is not touched.
  if (n == 0) {
    const MapFile& one = f[0];
    if (!one.whole) return -1;
    if (one.hd_size > uint32_t(kMixHdMax) || one.bd_size > uint32_t(kMixBdMax)) {
      plat_log("sound: map sound file 1 is larger than the merged bank may be");
      return -1;
    }
    std::memcpy(hd_out, one.hd, one.hd_size);
    std::memcpy(bd_out, one.bd, one.bd_size);
    *hd_size = int32_t(one.hd_size);
    *bd_size = int32_t(one.bd_size);
    return 0;
  }
  // A refused file keeps its version pointer, so it may still supply this chunk.
  const uint8_t* vers = f[0].vers ? f[0].vers : f[1].vers;
  if (!vers) {
    plat_log("sound: map sound files have no version chunk");
    return -1;
  }

  const uint32_t un = uint32_t(n);
  std::memcpy(hd_out, vers, 16);
  uint8_t* head = hd_out + 16;
  std::memcpy(head, kTags[kHead], 8);
  wr32(head + 8, 64);
  // Total HD size: 16 for Vers, 64 for Head, then 16n+16, 48n+16, 16n+16 and 64n+16 for the four
  // entry chunks. The words below hold the offsets of Prog, Sset, Smpl and Vagi from the HD start.
  // For n = 2 the chunks lie at 80, 128, 240 and 288 and the HD ends at 432.
  wr32(head + 12, 144 * un + 144);
  wr32(head + 16, f[0].body + f[1].body);
  wr32(head + 20, 80 * un + 128);
  wr32(head + 24, 64 * un + 112);
  wr32(head + 28, 16 * un + 96);
  wr32(head + 32, 80);
  std::memset(head + 36, 0xFF, 28);

  uint8_t* vagi = hd_out + 80;
  uint8_t* smpl = hd_out + 16 * un + 96;
  uint8_t* sset = hd_out + 64 * un + 112;
  uint8_t* prog = hd_out + 80 * un + 128;
  chunk_header(vagi, kVagi, 16 * un + 16, n);
  chunk_header(smpl, kSmpl, 48 * un + 16, n);
  chunk_header(sset, kSset, 16 * un + 16, n);
  chunk_header(prog, kProg, 64 * un + 16, n);
  uint32_t bd_at = 0;
  for (uint32_t k = 0; k < un; ++k) {
    const Entry& e = *pick[k];
    // The records begin after the 16-byte chunk header and n offset words: byte 24 for two
    // entries.
    const uint32_t base = 4 * un + 16;
    wr32(vagi + 16 + 4 * k, base + kVagiStride * k);
    wr32(smpl + 16 + 4 * k, base + kSmplStride * k);
    wr32(sset + 16 + 4 * k, base + kSsetStride * k);
    wr32(prog + 16 + 4 * k, base + kProgStride * k);
    // Renumbered in the file first, so a split block inside its program record is copied along.
    wr32(e.vagi, bd_at);
    // Sample, sample set and split block all get the new index k, so the copied records refer to
    // each other within the merged bank.
    wr16(e.smpl, uint16_t(k));
    wr16(e.sset + 4, uint16_t(k));
    wr16(e.split, uint16_t(k));
    std::memcpy(vagi + base + kVagiStride * k, e.vagi, kVagiStride);
    std::memcpy(smpl + base + kSmplStride * k, e.smpl, kSmplStride);
    std::memcpy(sset + base + kSsetStride * k, e.sset, kSsetStride);
    std::memcpy(prog + base + kProgStride * k, e.prog, kProgStride);
    // Must add up in the same order as the sample copy below, or the offsets just written would
    // point at other sounds.
    bd_at += e.size;
  }
  *hd_size = int32_t(144 * un + 144);

  uint32_t out = 0;
  for (int k = 0; k < n; ++k) {
    const Entry& e = *pick[k];
    // An entry does not name its file, so the list that its address falls in tells which BD to
    // read.
    const MapFile& src = (&e >= f[0].list && &e < f[0].list + kMaxList) ? f[0] : f[1];
    std::memmove(bd_out + out, src.bd + e.bd_offset, e.size);
    out += e.size;
  }
  *bd_size = int32_t(out);
  // Only picked sounds are written; the other table entries keep the caller's values.
  for (int k = 0; k < n; ++k) table[pick[k]->sound] = int16_t(k);
  return 0;
}
