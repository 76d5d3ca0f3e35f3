// Multi-stream music and voices on the interleaved VAG tracks.
#include "src/sound/multistm.h"

#include <cstring>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/log/log.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"

// Streams music and voices out of one binder file on disc. The play calls only queue a task;
// MultiStm_Exec refreshes the track states, starts or releases tracks, moves the crossfade on and
// then gives queued tasks a free track. Flags in s_flagThis guard the order of calls: the binder
// must be loaded before MultiStm_Start succeeds, and tasks are accepted only from then until
// MultiStm_End.
uint32_t s_flagThis;
sceCdlFILE s_cdfileStm;
Binder s_bmngStm;
MsTrackSt s_track[MS_TRACKS];
MsTaskSt s_task[MS_TASKS];
MsCrossSt s_cross;
alignas(64) uint8_t s_cHeaderData[MS_HEADER_BYTES];

namespace {

constexpr int kIopMultiStream = 0x200;
constexpr int kSector = 2048;
constexpr int kCrossSteps = 60;
constexpr int kCrossFrames = 5;
constexpr int kEndWaits = 60;
constexpr uint16_t kVolumeMax = 0x3FFF;
constexpr int kMusic = 2, kVoice = 1;
constexpr int kPlay = 1, kChange = 3;

bool busy(int state) { return state >= 1 && state <= 5; }

void stop_track(int t) {
  // With playing cleared, track_step does not stop and detach the track a second time when it
  // reaches state 6.
  tqsdivagStop(t);
  s_track[t].playing = 0;
}

// Sends channel 0 to the left side only and channel 1 to the right side only. Voices do not use
// it: they play channel 0 on both sides.
void stereo(int t, int left, int right) {
  tqsdivagSetChVolume(t, 0, left, 0);
  tqsdivagSetChVolume(t, 1, 0, right);
}

int binder_setup() {
  const SndDeps& d = snd_deps();
  std::memset(&s_bmngStm, 0, sizeof s_bmngStm);
  const char* path = d.convert_path("cdrom0:\\BMSS.DAT;1");
  if (!d.file_is_exist_nm(path, 0) || !d.file_search_file_m(&s_cdfileStm, path, 0) ||
      !d.file_read_nm(path, MS_HEADER_BYTES, s_cHeaderData, 1, 0)) {
    plat_log("sound: no binder %s", path);
    return 0;
  }
  d.binder_init(&s_bmngStm, s_cHeaderData, s_cdfileStm.lsn, MS_HEADER_BYTES);
  // Set only after the header has been read; MultiStm_Start does nothing without it.
  s_flagThis |= MS_BINDER;
  return 1;
}

int free_task() {
  for (int i = 0; i < MS_TASKS; ++i)
    if (s_task[i].type == 0) return i;
  return -1;
}

// Stores a request for task_pass. Returns 0 before MultiStm_Start or when every slot is taken, and
// the request is then dropped. The last field marks music, which makes task_pass record the track
// as the incoming side of the crossfade.
int queue(int type, int kind, int n, uint16_t volume) {
  if (!(s_flagThis & MS_STARTED)) return 0;
  const int i = free_task();
  if (i < 0) return 0;
  s_task[i] = MsTaskSt{static_cast<uint8_t>(type), static_cast<uint8_t>(kind), static_cast<int16_t>(n), volume, 0,
                       volume, 0, static_cast<int16_t>(kind == kMusic ? 1 : 0)};
  return 1;
}

int queue_music(int type, int n) {
  const SoundManageData& s = g_sound_manage_data;
  // Both volumes scale the result: 127 and 127 give 16383, 64 and 100 give 6500.
  const float v = static_cast<float>(s.bgm_volume) / 127.0f * static_cast<float>(s.ms_bgm_volume) / 127.0f * 16383.0f;
  const int iv = static_cast<int>(v);
  return queue(type, kMusic, n, static_cast<uint16_t>(iv < kVolumeMax ? iv : kVolumeMax));
}

int free_track() {
  for (int t = 0; t < MS_TRACKS; ++t)
    if (s_track[t].state == 0) return t;
  return -1;
}

// Reserves track t for the task's binder entry. 1 done, 0 failed.
int __PlayTask(const MsTaskSt& task, int t) {
  const SndDeps& d = snd_deps();
  const int e = task.entry;
  if (d.binder_is_exist(&s_bmngStm, e, nullptr) == -1) {
    plat_log("sound: no entry %d in BMSS.DAT", e);
    return 0;
  }
  const int offset = d.binder_get_offset(&s_bmngStm, e);
  const int size = d.binder_get_size(&s_bmngStm, e);
  // An entry reaching past the file would have the reader stream whatever follows it.
  if (offset < 0 || size < 0 || static_cast<uint64_t>(offset) + static_cast<uint32_t>(size) > s_cdfileStm.size) {
    plat_log("sound: entry %d (%d bytes at %d) outside BMSS.DAT of %u bytes", e, size, offset, s_cdfileStm.size);
    return 0;
  }
  MsTrackSt& tr = s_track[t];
  // The reader wants a disc sector, so the byte offset becomes whole sectors past the file's
  // start: offset 6144 in a file at sector 1000 gives 1003.
  if (!tqmfstrm_AttachSector(tr.stream, offset / kSector + static_cast<int>(s_cdfileStm.lsn), size, 2)) return 0;
  if (!tqsdivagReserveSetup(t, tr.stream)) return 0;
  // Only kept here; track_step sends the volumes when the track reaches state 3.
  tr.vol_l = task.va_l;
  tr.vol_r = task.va_r;
  tr.state = MS_TRACK_RESERVED;
  tr.kind = task.kind;
  // Clears a stop left from the track's previous use, which would otherwise end this one before it
  // plays.
  tr.stop_request = 0;
  return 1;
}

// Only pair A is filled. Track -1 makes crossfade_step skip pair B.
void set_incoming(const MsTaskSt& task, int t) {
  s_cross.in_a = t;
  s_cross.in_b = -1;
  s_cross.full[MS_IN_AL] = task.va_l;
  s_cross.full[MS_IN_AR] = task.va_r;
  s_cross.full[MS_IN_BL] = 0;
  s_cross.full[MS_IN_BR] = 0;
}

void track_step() {
  for (int t = 0; t < MS_TRACKS; ++t) {
    MsTrackSt& tr = s_track[t];
    if (tr.state == 3) {
      // A voice stopped while its track was still reserved ends here instead of being played.
      if (tr.stop_request) {
        stop_track(t);
        continue;
      }
      if (tr.kind == kMusic)
        stereo(t, tr.vol_l, tr.vol_r);
      else
        tqsdivagSetChVolume(t, 0, tr.vol_l, tr.vol_r);
      tqsdivagSetTrackReverb(t, 0);
      tqsdivagPlay(t);
      // Lets the state 6 branch run once per playback, so the stream is stopped and detached a
      // single time.
      tr.playing = 1;
    } else if (tr.state == 6 && tr.playing) {
      tqsdivagStop(t);
      tqmfstrm_DetachFileSector(tr.stream);
      tr.playing = 0;
    }
  }
}

// Adding 0.5 before the cut to an integer rounds to the nearest value.
uint16_t scaled(uint16_t full, float f) { return static_cast<uint16_t>(static_cast<int>(full * f + 0.5f)); }

void crossfade_step() {
  MsCrossSt& c = s_cross;
  if (c.step == 0) return;
  if (++c.frame < kCrossFrames) return;
  // Step 0 means no crossfade. Steps 1 to 59 use f from 2/60 to 60/60, each after five calls, so a
  // whole crossfade takes 295 calls of MultiStm_Exec and ends with the incoming side at full
  // volume.
  const float f = static_cast<float>(c.step + 1) / 60.0f;
  const float g = 1.0f - f;
  // Pair A, then pair B: the outgoing track first, then the incoming one.
  for (int pair = 0; pair < 2; ++pair) {
    // Adding pair to an A index has to give the matching B index, so each B constant must directly
    // follow its A.
    const int ol = MS_OUT_AL + pair, orr = MS_OUT_AR + pair, il = MS_IN_AL + pair, ir = MS_IN_AR + pair;
    c.sent[ol] = scaled(c.full[ol], g);
    c.sent[orr] = scaled(c.full[orr], g);
    c.sent[il] = scaled(c.full[il], f);
    c.sent[ir] = scaled(c.full[ir], f);
    const int out = pair == 0 ? c.out_a : c.out_b;
    const int in = pair == 0 ? c.in_a : c.in_b;
    if (out != -1) stereo(out, c.sent[ol], c.sent[orr]);
    if (in != -1) stereo(in, c.sent[il], c.sent[ir]);
  }
  c.frame = 0;
  if (++c.step < kCrossSteps) return;
  if (c.out_a != -1) stop_track(c.out_a);
  if (c.out_b != -1) stop_track(c.out_b);
  c.step = 0;
  // The incoming side becomes the outgoing side of the next change. The copy needs the four
  // incoming volumes, and the four outgoing ones, to lie next to each other.
  c.out_a = c.in_a;
  c.out_b = c.in_b;
  std::memcpy(c.full + MS_OUT_AL, c.full + MS_IN_AL, 4 * sizeof c.full[0]);
}

void task_pass() {
  for (MsTaskSt& task : s_task) {
    if (task.type != kPlay && task.type != kChange) continue;
    // A music change waits in its slot until the running crossfade is over; a task that finds no
    // free track waits in the same way.
    if (task.type == kChange && s_cross.step != 0) continue;
    const int t = free_track();
    if (t < 0) continue;
    const int ok = __PlayTask(task, t);
    const int type = task.type;
    // The slot is freed even if the track could not be set up, so a missing entry is not tried
    // again on every update. Only type is cleared, so the volumes are still there for
    // set_incoming.
    task.type = 0;
    if (type == kChange) s_cross.step = 1;
    if (ok && task.music) set_incoming(task, t);
  }
}

}  // namespace

int MultiStm_Init() {
  s_cross = MsCrossSt{};
  std::memset(s_task, 0, sizeof s_task);
  const SndDeps& d = snd_deps();
  // Without the multi-stream flag this counts as success, but MS_INITED stays clear and
  // MultiStm_Cleanup has nothing to undo.
  if (!(d.iop_init_flag() & kIopMultiStream)) return 1;
  if (!tqsdivagInit()) return 0;
  tqmfstrm_Init();
  if (!tqmfstrm_AllocDmaBuffer(0x4000)) return 0;
  tqmfstrm_DmaInit();
  tqmfstrm_SetReadPacketSize(0x10000);
  for (MsTrackSt& tr : s_track) {
    tr.stream = tqmfstrm_AllocStream(0x20000);
    tqmfstrm_SetReloadSize(tr.stream, 0x10000);
    const int32_t mode = 0;
    tqmfstrm_SetCdRMode(tr.stream, &mode);
  }
  tqsdivagSetDmaChannel(1);
  tqsdivagSetCoreVoice(38);
  // Skips the load when MultiStm_SetupFile has already filled the binder. A failed load does not
  // fail the init; it shows in the missing MS_BINDER flag.
  if (!s_bmngStm.table && !(s_flagThis & MS_INITED)) binder_setup();
  s_flagThis |= MS_INITED;
  return 1;
}

int MultiStm_SetupFile() {
  if (s_flagThis & MS_INITED) return 0;
  return binder_setup();
}

void MultiStm_Start() {
  if (!(s_flagThis & MS_BINDER)) return;
  if (tqsdivagSetPacket(4096) && tqsdivagSetSpuMemory(0x1E0000, 0x10000)) s_flagThis |= MS_STARTED;
}

int MultiStm_PlayBgm(int n) { return queue_music(kPlay, n); }
int MultiStm_ChangeBgm(int n) { return queue_music(kChange, n); }

int MultiStm_PlayVoice(int n) {
  const int se = g_sound_manage_data.se_volume;
  // Scales by 128, so 100 gives 12800. From 128 up the product would pass 0x3FFF, so the limit is
  // sent.
  return queue(kPlay, kVoice, n, se >= 128 ? kVolumeMax : static_cast<uint16_t>(se * 128));
}

void MultiStm_StopBgm() {
  for (int t = 0; t < MS_TRACKS; ++t)
    if (s_track[t].kind == kMusic && busy(s_track[t].state)) stop_track(t);
}

// Covers a voice at each stage: a busy track is stopped at once, a reserved one is marked for
// track_step, and a queued task is removed before it gets a track.
int MultiStm_StopVoice() {
  for (int t = 0; t < MS_TRACKS; ++t) {
    MsTrackSt& tr = s_track[t];
    if (tr.kind != kVoice) continue;
    if (busy(tr.state))
      stop_track(t);
    else if (tr.state == MS_TRACK_RESERVED)
      tr.stop_request = 1;
  }
  for (MsTaskSt& task : s_task)
    if (task.type != 0 && task.kind == kVoice) task.type = 0;
  return 0;
}

void MultiStm_Exec() {
  if (!(s_flagThis & MS_STARTED)) return;
  tqsdivagUpdateTrackStat();
  for (int t = 0; t < MS_TRACKS; ++t) {
    // The three steps below all decide by these states, so the refresh comes first. Tasks come
    // last, so a track reserved now is started by a later call, once its refreshed state is 3.
    s_track[t].state = tqsdivagGetTrackStat(t);
    s_track[t].read_size = tqmfstrm_GetIopReadSizeF(s_track[t].stream);
  }
  track_step();
  crossfade_step();
  task_pass();
}

void MultiStm_End() {
  for (int t = 0; t < MS_TRACKS; ++t) stop_track(t);
  bool all_free = false;
  for (int i = 0; i < kEndWaits && !all_free; ++i) {
    tqsdivagUpdateTrackStat();
    all_free = true;
    for (int t = 0; t < MS_TRACKS; ++t) {
      s_track[t].state = tqsdivagGetTrackStat(t);
      all_free = all_free && s_track[t].state == 0;
    }
    // Gives the tracks up to 60 vertical blanks to become free before the driver is reset by
    // force.
    if (!all_free) snd_deps().vblank_wait();
  }
  if (!all_free) tqsdivagForceReset();
  // From here queue refuses tasks and MultiStm_Exec returns at once.
  s_flagThis &= ~MS_STARTED;
}

void MultiStm_Cleanup() {
  if (!(s_flagThis & MS_INITED)) return;
  tqsdivagQuit();
  tqmfstrm_DmaQuit();
  tqmfstrm_Quit();
  // MS_BINDER and the binder table stay, so a later MultiStm_Init does not read the header again.
  s_flagThis &= ~MS_INITED;
}

void MultiStm_ResetModule() {
  s_flagThis = 0;
  std::memset(&s_cdfileStm, 0, sizeof s_cdfileStm);
  std::memset(&s_bmngStm, 0, sizeof s_bmngStm);
  std::memset(s_cHeaderData, 0, sizeof s_cHeaderData);
  std::memset(s_track, 0, sizeof s_track);
  std::memset(s_task, 0, sizeof s_task);
  s_cross = MsCrossSt{};
}
