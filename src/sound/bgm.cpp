// Sequenced music on synthesizer port 0.
#include "src/sound/bgm.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/log/log.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "src/sound/sndsys.h"

namespace {

// Plays one sequence with its own bank, keeping its state in the shared sound manage data.
// Bgm_RegisterSeq must come first: it reads the file and hands over the bank, the sequence and the
// reverb. Bgm_Play starts the music or turns a fade round, and Bgm_Exec then moves the level,
// sends the volume and restarts a sequence that has ended. bgm_current is -1 while nothing plays
// and otherwise picks the entry of seq_id.
constexpr int kMusicFiles = 2600;
constexpr int kPort = 0;
// Header words: offsets of HD, BD and SQ, then their sizes.
constexpr int kHdAt = 2, kBdAt = 3, kSqAt = 4, kHdSize = 10, kBdSize = 11, kSqSize = 12;
// Enough bytes to read up to the last header word used, index 12: 52.
constexpr uint32_t kHeaderBytes = 4 * (kSqSize + 1);

SoundManageData& sm() { return g_sound_manage_data; }

uint32_t word(const uint8_t* p, int i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

// A part of size bytes at offset inside a file of file_size bytes.
bool inside(uint32_t offset, uint32_t size, uint32_t file_size) {
  // Subtracting avoids a wrapped sum: offset 16 with size 0xFFFFFFF8 would add up to 8 and seem to
  // fit a 100-byte file.
  return offset <= file_size && size <= file_size - offset;
}

int current_id() {
  const int c = sm().bgm_current;
  return c >= 0 && c < 4 ? sm().seq_id[c] : -1;
}

int send_volume() { return tqsdsynthSqVolume(current_id(), Bgm_Volume(sm().bgm_fade_level)); }

// One fade step: a fade moves the level by 4 per unit of speed; the ends stop it.
void level_step() {
  SoundManageData& s = sm();
  // A positive speed lowers the level and a negative one raises it: speed 2 takes 127 to 119.
  if (s.bgm_fade_speed != 0) s.bgm_fade_level -= 4 * s.bgm_fade_speed;
  if (s.bgm_fade_level < 0) {
    s.bgm_fade_level = 0;
    if (s.bgm_fade_speed > 0) s.bgm_fade_speed = 0;
  }
  if (s.bgm_fade_level >= 128) {
    s.bgm_fade_level = 127;
    if (s.bgm_fade_speed < 0) s.bgm_fade_speed = 0;
  }
}

void vblanks(int n) {
  for (int i = 0; i < n; ++i) snd_deps().vblank_wait();
}

}  // namespace

// 16129 is 127 x 127, so full level and full volume give 127. Dividing last rounds only once:
// volume 100 at level 64 gives 50.
int Bgm_Volume(int level) { return sm().bgm_volume * level * 127 / 16129; }

int Bgm_RegisterSeq(int n, void* buffer) {
  SoundManageData& s = sm();
  const int number = kMusicFiles + n;
  const int size = snd_deps().file_size(number);
  uint8_t* file = static_cast<uint8_t*>(buffer);
  if (size < static_cast<int>(kHeaderBytes) || !file) {
    plat_log("sound: music file %d missing or too short (%d bytes)", number, size);
    return -1;
  }
  // Rounds up to whole sectors, since the read fills them: 5000 bytes need 6144.
  const uint32_t capacity = (static_cast<uint32_t>(size) + 2047) & ~2047u;
  if (!snd_deps().file_read(number, buffer, capacity)) {
    plat_log("sound: music file %d could not be read", number);
    return -1;
  }
  // Writes the data cache back to memory, where a transfer that bypasses the cache would read the
  // file.
  FlushCache(0);
  const uint32_t fsize = static_cast<uint32_t>(size);
  const uint32_t hd = word(file, kHdAt), bd = word(file, kBdAt), sq = word(file, kSqAt);
  const uint32_t hd_size = word(file, kHdSize), bd_size = word(file, kBdSize), sq_size = word(file, kSqSize);
  if (!inside(hd, hd_size, fsize) || !inside(bd, bd_size, fsize) || !inside(sq, sq_size, fsize)) {
    plat_log("sound: music file %d of %u bytes has parts outside it (hd %u+%u, bd %u+%u, sq %u+%u)", number, fsize,
             hd, hd_size, bd, bd_size, sq, sq_size);
    return -1;
  }
  const int bank = tqsdsynthAddBankFromEE2(kPort, file + hd, static_cast<int>(hd_size), file + bd,
                                           static_cast<int>(bd_size), 0);
  s.bank_index[0] = bank;
  if (bank < 0) {
    // The client has said why; there is no transfer to wait for.
    plat_log("sound: the bank of music file %d was not added (%d)", number, bank);
    return -1;
  }
  // The bank's transfer has to finish before the sequence that refers to it is added.
  Snd_WaitTransfer(true);
  // A sequence the client refuses (it says why) still leaves the music reverb to install.
  s.seq_id[0] = tqsdsynthAddSqFromEE(kPort, bank, file + sq, static_cast<int>(sq_size));
  Snd_WaitTransfer(true);
  s.bgm_current = -1;
  Bgm_RemoveReverb();
  const int reverb = tqsdsynthAddReverb(2, 0x3000, 0x3000, 40, 40, 0x3800, 0x3800, 0);
  // A failure of -1 is stored as 255, which Bgm_RemoveReverb takes as no reverb.
  s.reverb[0] = static_cast<uint8_t>(reverb);
  return tqsdsynthSetReverb(reverb);
}

void Bgm_RemoveSeq() {
  SoundManageData& s = sm();
  // Stop the sequence before its data and then its bank are removed, with two vertical blanks
  // after each removal.
  if (current_id() >= 0) tqsdsynthStopSq(current_id());
  if (s.seq_id[0] >= 0) {
    tqsdsynthRemoveSq(s.seq_id[0]);
    vblanks(2);
  }
  if (s.bank_index[0] >= 0) {
    tqsdsynthRemoveBank(s.bank_index[0]);
    vblanks(2);
    // Its table entry may be taken by the next bank added: never remove it twice.
    s.bank_index[0] = -1;
  }
  s.bgm_fade_level = 0;
  s.bgm_current = -1;
  s.bgm_fade_speed = 0;
  for (int i = 0; i < 4; ++i) {
    s.seq_started[i] = 0;
    s.seq_id[i] = -1;
  }
}

int Bgm_Play() {
  SoundManageData& s = sm();
  // A result of 0 is treated as an ended sequence, as in Bgm_Exec, so this branch covers a first
  // start and a restart; the code below it handles music still playing.
  if (s.bgm_current != 0 || tqsdsynthCheckSqEos(s.seq_id[0]) == 0) {
    s.seq_started[0] = 1;
    s.bgm_current = 0;
    s.bgm_fade_speed = 0;
    if (s.bgm_fade_level < 0) s.bgm_fade_level = 0;
    if (s.bgm_fade_level > 127) s.bgm_fade_level = 127;
    send_volume();
    // The message before the start carries the level left by an earlier fade; full level follows
    // right after it.
    s.bgm_fade_level = 127;
    tqsdsynthPlaySq(s.seq_id[0], 1);
    send_volume();
    return 0;
  }
  // Only positive speeds grow in Bgm_Exec, so the fade-in stays at 4 per call: from level 0 this
  // call gives 4 and 31 more reach 127.
  s.bgm_fade_speed = -1;
  s.bgm_fade_level += 4;
  if (s.bgm_fade_level < 0) s.bgm_fade_level = 0;
  if (s.bgm_fade_level >= 128) {
    s.bgm_fade_level = 127;
    s.bgm_fade_speed = 0;
  }
  send_volume();
  return 0;
}

int Bgm_Stop() {
  const int r = tqsdsynthStopSq(sm().seq_id[0]);
  // Makes Bgm_Exec return early; otherwise it would find the sequence ended and start it again.
  sm().bgm_current = -1;
  return r;
}

int Bgm_FadeOutStart() {
  SoundManageData& s = sm();
  if (s.bgm_current == -1) return 0;
  s.bgm_fade_speed = 1;
  if (s.bgm_fade_level <= 3) {
    s.bgm_fade_level = 0;
    s.bgm_fade_speed = 0;
  } else {
    s.bgm_fade_level -= 4;
  }
  return send_volume();
}

void Bgm_Exec() {
  SoundManageData& s = sm();
  if (s.bgm_current == -1) return;
  // The fade-out speeds up with each call. From 127, Bgm_FadeOutStart gives 123, then the calls
  // give 115, 103, 87, 67, 43, 15 and 0. The sequence itself keeps running at volume 0, so
  // Bgm_Play can fade it back in.
  if (s.bgm_fade_speed > 0) ++s.bgm_fade_speed;
  level_step();
  send_volume();
  if (tqsdsynthCheckSqEos(current_id()) == 0) {
    if (s.bgm_current >= 0 && s.bgm_current < 4) s.seq_started[s.bgm_current] = 1;
    tqsdsynthPlaySq(current_id(), 1);
    level_step();
    send_volume();
  }
}

void Bgm_RemoveReverb() {
  uint8_t& r = sm().reverb[0];
  // Handles run from 0 to 3. The 0xFF stored afterwards makes a repeated call do nothing.
  if (r <= 3) tqsdsynthRemoveReverb(r);
  r = 0xFF;
}
