// The play thread: the pre-load machine, the running machine (one pass per master cycle) and
// terminate, with key-on, key-off, voices, volumes and the play time.
#include <cstdint>

#include "runtime/iop/mvag/mvag.h"
#include "runtime/iop/mvag/mvag_int.h"

namespace mvag {

namespace {

// Runs playback as two step tables, pre-load and running, driven by semaphore wake-ups. PreLoad
// sets status 3, pre_start moves it to 4, and status 5 leads to ExecStatusTerminate. Each running
// pass loads the half that is not being played for every streaming track, then arms an SPU2
// interrupt at that half's start in the master track, which paces the next pass. s_iSubStep and
// s_iTransTr keep the place between wake-ups, because a step that starts a sound memory transfer
// must wait before the send buffer is filled again.
enum : int { kGoOn = 0, kRescan = 1, kWait = 2 };

uint32_t core_id(uint32_t reg) { return reg | s_usCore; }
// Bit 0 is the core and the voice starts at bit 1: register 0x0100 for voice 5 on core 1 gives
// 0x010B.
uint32_t voice_id(uint32_t reg, const Track* t) { return reg | (static_cast<uint32_t>(t->voice) << 1) | s_usCore; }

void spu2_irq_off() { IoSetCoreAttr(core_id(0x0004), 0); }

// In mode 1 the last track is a silent looping voice that only keeps time, so file loading and
// track search pass it by.
bool fixed_master(int tr) { return s_iMode == 1 && tr == s_iMasterTr; }

// Zeroes the send buffer's half and loads it as the last track's half 0.
void silent_master(int line) {
  MakeSilentBuffer();
  s_iMstTrTransSize = s_iHalfBuffSize;
  s_iMasterTr = s_iMaxTr - 1;
  Assert(!TrAt(s_iMasterTr)->ee_track, kSource, line);
  LoadTrack(s_iMasterTr, 0, s_iHalfBuffSize);
}

void request_key_on(Track* t) {
  t->key_request = 1;
  s_boMstrmKeyOn = 1;
}
void request_key_off(Track* t) {
  t->key_request = 2;
  s_boMstrmKeyOff = 1;
}

using Step = int (*)();

// A step that gives kGoOn has moved s_iSubStep forward, so the same scan reaches the next step.
// kRescan starts over from the top to run the current step again, and kWait leaves s_iSubStep in
// place for the next wake-up.
int run_table(const Step* steps, int count) {
  for (;;) {
    int rescan = 0;
    for (int i = 0; i < count; ++i) {
      if (i != s_iSubStep) continue;
      const int r = steps[i]();
      if (r == kWait) return r;
      if (r == kRescan) {
        rescan = 1;
        break;
      }
    }
    if (!rescan) return kGoOn;
  }
}

// ---- pre-load ----

int pre_location() {
  int ready = 0;
  for (int tr = s_iMaxTr - 1; tr >= 0; --tr) {
    Track* t = TrAt(tr);
    if (fixed_master(tr)) {
      t->loop = 1;
      t->status = 2;
      continue;
    }
    if (t->status != 1) continue;
    if (!ReadPreloadFile(tr)) continue;
    InitPlayTrack(tr);
    t->status = 2;
    // The file fits in both halves together, so it is loaded once and then plays without
    // streaming.
    t->on_memory = (t->file.size <= s_iBuffSize && !t->ee_track) ? 1 : 0;
    ++ready;
  }
  if (!ready) {
    if (logging()) Log("<ExecStatusPreLoad> no setdata track. -> MTVAG_STATUS_IDLE\n");
    s_iMstrmStatus = MTVAG_STATUS_IDLE;
    return kWait;
  }
  s_iBuffTime = 0;
  // Cleared here so that pre_start can tell whether a later step asked for a key on.
  s_boMstrmKeyOn = 0;
  TrackSetVoice();
  TrackSetVolume();
  JudgeDynamicMasterTrack();
  // Has to come after the ReadPreloadFile calls, which use the same buffer; pre_fix_track sends
  // these zeros as the master's second half.
  MakeSilentBuffer();
  s_iSubStep = 1;
  return kGoOn;
}

int pre_fix_track() {
  s_iSubStep = 2;
  if (s_iMode != 1) return kGoOn;
  Assert(!TrAt(s_iMasterTr)->ee_track, kSource, __LINE__);
  LoadTrack(s_iMasterTr, 1, s_iHalfBuffSize);
  request_key_on(TrAt(s_iMasterTr));
  return kWait;
}

int pre_pre_full_on_memory() {
  s_iTransTr = GetNextValidTrack(0, 2);
  s_iBusSide = 0;
  s_iSubStep = s_iTransTr != kNone ? 3 : 4;
  return kGoOn;
}

// Loads one on-memory track in one or two wake-ups. With 4096-byte halves, a 7000-byte VAG sends
// 4096 bytes to half 0, waits, then sends 2888 to half 1; only then is its key on requested.
int pre_full_on_memory() {
  const int tr = s_iTransTr;
  Track* t = TrAt(tr);
  if (logging())
    Log("full on memory ! [%d] file_size=%d, buff_size=%d, bus_side=%d\n", tr, t->file.size, s_iBuffSize, s_iBusSide);
  Assert(tr >= 0 && tr < kTracks, kSource, __LINE__);
  Assert(!t->ee_track, kSource, __LINE__);
  const int size = ReadHalfBufferFile(tr);
  if (size <= 0) {
    s_iBusSide = 0;
    s_iTransTr = GetNextValidTrack(tr + 1, 2);
    if (s_iTransTr == kNone) {
      s_iSubStep = 4;
      return kGoOn;
    }
    return kRescan;
  }
  LoadTrack(tr, s_iBusSide, size);
  if (s_iBusSide == 0 && t->file.size > s_iHalfBuffSize) {
    t->loaded = size;
    s_iBusSide = 1;
    return kWait;
  }
  s_iBusSide = 0;
  if (!t->void_auto_play) request_key_on(t);
  s_iTransTr = GetNextValidTrack(tr + 1, 2);
  if (s_iTransTr == kNone) s_iSubStep = 4;
  return kWait;
}

int pre_pre_track_load() {
  s_iTransTr = GetNextValidTrack(0, 0);
  if (s_iTransTr != kNone) {
    s_iSubStep = 5;
    return kGoOn;
  }
  // The silent master can pace on-memory tracks alone. Dynamic mode needs a streaming track as its
  // master, so without one it goes idle.
  if (s_iMode == 1) {
    s_iSubStep = 6;
    return kGoOn;
  }
  if (logging())
    Log("<ExecStatusPreLoad> no normal track. -> MTVAG_STATUS_IDLE (because, this mode is MTVAG_MODE_DYNAMIC)\n");
  s_iMstrmStatus = MTVAG_STATUS_IDLE;
  return kWait;
}

// Loads the current streaming track's next half; shared by the pre-load and the running machine.
int stream_step(int half, int next_step, bool first) {
  const int tr = s_iTransTr;
  Track* t = TrAt(tr);
  const int size = ReadHalfBufferFile(tr);
  if (size <= 0) {
    request_key_off(t);
    s_iTransTr = GetNextValidTrack(tr + 1, 0);
    if (s_iTransTr == kNone) {
      s_iSubStep = next_step;
      return kGoOn;
    }
    return kRescan;
  }
  LoadTrack(tr, half, size);
  if (first) {
    if (!t->void_auto_play) {
      request_key_on(t);
      if (!t->ee_track) t->loaded = size;
    }
  } else if (!t->ee_track) {
    t->loaded = size;
  }
  s_iTransTr = GetNextValidTrack(tr + 1, 0);
  if (s_iTransTr == kNone) s_iSubStep = next_step;
  // LoadTrack has already waited for an EE transfer, so the scan can go straight on; a voice
  // transfer needs the wake-up first.
  return t->ee_track ? kRescan : kWait;
}

int pre_track_load() { return stream_step(0, 6, true); }

int pre_start() {
  s_iTransTr = kNone;
  // The pre-load filled half 0, so the first running pass must fill half 1.
  s_iBusSide = 1;
  spu2_irq_off();
  if (!s_boMstrmKeyOn) {
    if (logging()) Log("<ExecStatusPreLoad> no playable track. -> MTVAG_STATUS_IDLE\n");
    s_iMstrmStatus = MTVAG_STATUS_IDLE;
  } else {
    KeyOn(0);
    s_iMstrmStatus = 4;
    s_iSubStep = 0;
  }
  return kWait;
}

const Step kPreLoad[7] = {pre_location,  pre_fix_track,      pre_pre_full_on_memory, pre_full_on_memory,
                          pre_pre_track_load, pre_track_load, pre_start};

// ---- running ----

int run_setup() {
  Assert(s_iTransTr == kNone, kSource, __LINE__);
  TrackAdvancePlayTime();
  // A new voice starts in half 0, so its key on waits for a pass that loads half 1, while half 0
  // is ready.
  if (s_boMstrmKeyOn && s_iBusSide == 1) KeyOn(0);
  if (s_boMstrmKeyOff) {
    if (s_iBusSide == 0) {
      for (int tr = 0; tr < s_iMaxTr; ++tr) {
        Track* t = TrAt(tr);
        // Half 1 has been read but is only now starting, so a stop or pause takes back one read
        // and the cycle TrackAdvancePlayTime just counted. A track that has just ended has
        // read_pos 0 and is left alone.
        if ((t->key_request == 2 || t->key_request == 3) && t->status >= 3 && t->status <= 5 && t->read_pos > 0) {
          t->played -= 1;
          t->read_pos -= s_iReadSector;
        }
      }
    }
    KeyOff(0);
  }
  // Searched after KeyOn and KeyOff because both change the statuses that decide which tracks
  // still stream.
  s_iTransTr = GetNextValidTrack(0, 0);
  s_iSubStep = s_iTransTr != kNone ? 1 : 2;
  JudgeDynamicMasterTrack();
  return kGoOn;
}

int run_track_load() { return stream_step(s_iBusSide, 2, false); }

int run_entry_load() {
  // New tracks join only on passes that fill half 0, since their voices start there.
  if (!s_boMstrmEntryLoad || s_iBusSide != 0) {
    s_iSubStep = 3;
    return kGoOn;
  }
  const int tr = EntryLoad();
  if (tr == kNone) {
    s_boMstrmEntryLoad = 0;
    s_iSubStep = 3;
    return kGoOn;
  }
  Track* t = TrAt(tr);
  const int size = ReadHalfBufferFile(tr);
  if (size <= 0) {
    // EntryLoad has already moved this track to status 2, so the rescan will not pick it again.
    request_key_off(t);
    return kRescan;
  }
  LoadTrack(tr, 0, size);
  if (!t->ee_track) {
    CommandSetVoice(tr, static_cast<uint32_t>(t->voice), 1);
    IoSetParam(voice_id(0x0000, t), t->vol_l);
    IoSetParam(voice_id(0x0100, t), t->vol_r);
  }
  if (!t->void_auto_play) request_key_on(t);
  // The sub-step stays put, so the next round looks for another waiting track until EntryLoad
  // finds none.
  return t->ee_track ? kRescan : kWait;
}

int run_next_interrupt() {
  if (s_boCommandStop) {
    s_boCommandStop = 0;
    s_iMstrmStatus = 5;
  }
  TrackCheckOnMemory();
  if (s_iMasterTr == kNone) {
    if (logging()) Log(">>> lost master track.\n");
    // No address interrupt is armed on this path; the transfer of silence brings the next wake-up,
    // which then terminates.
    silent_master(__LINE__);
    s_iMstrmStatus = 5;
  } else {
    const Track* m = TrAt(s_iMasterTr);
    // The interrupt comes as the master voice enters the half just loaded, leaving the other free
    // to refill. With a transfer size of 4096 and a buffer at 0x5010, side 1 gives 0x6010 and side
    // 0 gives 0x5010.
    IoSetAddr(core_id(0x1F00), m->spu_addr + static_cast<uint32_t>(s_iBusSide * s_iMstTrTransSize));
    IoSetCoreAttr(core_id(0x0004), 1);
    s_iBusSide = 1 - s_iBusSide;
  }
  s_iSubStep = 0;
  s_iBuffTime += 1;
  return kWait;
}

const Step kRunning[4] = {run_setup, run_track_load, run_entry_load, run_next_interrupt};

}  // namespace

void ExecStatusPreLoad() { run_table(kPreLoad, 7); }
void ExecStatusRunning() { run_table(kRunning, 4); }

// Mutes the voices before keying them off. The play time is advanced first, because KeyOff moves
// tracks out of the statuses that count.
void ExecStatusTerminate() {
  if (logging()) Log("<ExecStatusTerminate> play terminating.\n");
  spu2_irq_off();
  s_iMstrmStatus = s_boMstrmActive ? 2 : 1;
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (!t->status) continue;
    IoSetParam(voice_id(0x0000, t), 0);
    IoSetParam(voice_id(0x0100, t), 0);
  }
  TrackAdvancePlayTime();
  KeyOff(1);
  s_iSubStep = 0;
}

void PlayWake() {
  if (s_boMstrmSetVolume) {
    s_boMstrmSetVolume = 0;
    TrackSetVolume();
  }
  switch (s_iMstrmStatus) {
    case 3:
      ExecStatusPreLoad();
      // pre_start begins no transfer that would signal again, so the first running pass must
      // follow in the same wake-up.
      if (s_iMstrmStatus == 4) ExecStatusRunning();
      break;
    case 4:
      ExecStatusRunning();
      break;
    case 5:
      ExecStatusTerminate();
      break;
    default:
      break;
  }
}

void ProcPlayThread(void*) {
  s_iSubStep = 0;
  for (;;) {
    if (iopk::WaitSema(s_iPlaySem) < 0) return;
    PlayWake();
  }
}

void PreLoad() {
  // A pre-load that went idle stopped at its sub-step: a new play starts from locating again.
  s_iSubStep = 0;
  MakeSilentBuffer();
  s_iMstTrTransSize = s_iHalfBuffSize;
  s_iMasterTr = s_iMaxTr - 1;
  Assert(!(s_iMode == 1 && TrAt(s_iMasterTr)->ee_track), kSource, __LINE__);
  // Besides silencing half 0, this transfer sets off the wake-up that starts the pre-load.
  LoadTrack(s_iMasterTr, 0, s_iHalfBuffSize);
  s_iMstrmStatus = 3;
}

int CommandForceStop() {
  IoFlushDcache();
  silent_master(__LINE__);
  s_iMstrmStatus = 5;
  IoFlushDcache();
  return 1;
}

// Gives the first track at or after `from` that needs loading, or kNone. Kind 2 looks for
// on-memory tracks, other kinds for streaming tracks with unread sectors. Status 2 is ready, 3 a
// streaming voice and 5 a running EE track; on-memory voices (4), paused (6) and stopped (7)
// tracks are skipped.
int GetNextValidTrack(int from, int kind) {
  for (int tr = from < 0 ? 0 : from; tr < s_iMaxTr; ++tr) {
    if (fixed_master(tr)) continue;
    const Track* t = TrAt(tr);
    if (t->status != 2 && t->status != 3 && t->status != 5) continue;
    if (kind == 2) {
      if (t->on_memory) return tr;
    } else if (t->file.size > s_iHalfBuffSize && !t->on_memory && t->read_pos < t->file.sectors) {
      return tr;
    }
  }
  return kNone;
}

// Collects the voices in one mask so that they start together with a single write: voices 0 and 3
// give 0x9. With force, ready tracks start without a request.
void KeyOn(int force) {
  if (!s_boMstrmKeyOn && !force) return;
  uint32_t mask = 0;
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (!t->status) continue;
    if (!(t->key_request == 1 || (force && t->status == 2))) continue;
    if (t->ee_track) {
      t->status = 5;
    } else {
      t->status = t->on_memory ? 4 : 3;
      mask |= 1u << t->voice;
    }
    t->key_request = 0;
  }
  IoSetSwitch(core_id(0x1500), mask);
  if (logging()) Log("key on : %08x\n", mask);
  s_boMstrmKeyOn = 0;
}

// A stop closes the file and ends in status 7; a pause keeps it open in status 6. Force stops
// playing and paused tracks alike.
void KeyOff(int force) {
  if (!s_boMstrmKeyOff && !force) return;
  uint32_t mask = 0;
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (!t->status) continue;
    if (t->key_request == 2 || (force && t->status >= 3 && t->status <= 6)) {
      if (!t->ee_track) mask |= 1u << t->voice;
      File_Close(&t->file);
      t->status = 7;
    } else if (t->key_request == 3) {
      if (!t->ee_track) mask |= 1u << t->voice;
      t->status = 6;
    }
    t->key_request = 0;
  }
  IoSetSwitch(core_id(0x1600), mask);
  if (logging()) Log("key off : %08x\n", mask);
  s_boMstrmKeyOff = 0;
}

void TrackSetVoice() {
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (t->status) CommandSetVoice(tr, static_cast<uint32_t>(t->voice), 1);
  }
}

void TrackSetVolume() {
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (!t->status) continue;
    const bool silent = fixed_master(tr);
    IoSetParam(voice_id(0x0000, t), silent ? 0 : t->vol_l);
    IoSetParam(voice_id(0x0100, t), silent ? 0 : t->vol_r);
  }
}

void TrackAdvancePlayTime() {
  // In the first pass no half has been played yet, so there is nothing to count.
  if (s_iBuffTime < 1) return;
  Assert(s_iMaxTr <= kTracks, kSource, __LINE__);
  bool advanced[kTracks] = {};
  const int n = s_iMaxTr < kTracks ? s_iMaxTr : kTracks;
  for (int tr = 0; tr < n; ++tr) {
    Track* t = TrAt(tr);
    const bool has_partner = t->ee_track && t->partner >= 0 && t->partner < kTracks;
    if (t->status >= 3 && t->status <= 5) {
      if (has_partner) {
        Track* p = TrAt(t->partner);
        // An EE track moves its partner's count on and copies it, so the two agree.
        p->played += 1;
        t->played = p->played;
      } else {
        t->played += 1;
      }
      advanced[tr] = true;
    } else if (t->status == 6 && has_partner) {
      t->played = TrAt(t->partner)->played;
    }
  }
  // A separate pass, because a later EE track may still have changed a partner's count above. With
  // a read_count of 3, a track without loop ends when played reaches 3.
  for (int tr = 0; tr < n; ++tr) {
    Track* t = TrAt(tr);
    if (!advanced[tr] || t->loop || t->played < t->read_count) continue;
    t->played = t->read_pos = 0;
    request_key_off(t);
    if (logging()) Log("track end : %d\n", tr);
  }
}

void TrackCheckOnMemory() {
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    // The last read found that the file fits in one half. Status 4 takes the track out of
    // streaming and out of the choice of dynamic master.
    if (t->status == 3 && t->on_memory) t->status = 4;
  }
}

// Picks the streaming voice with the most bytes in its last load; on a tie the lowest track wins.
// Loads of 2888, 4096 and 4096 on tracks 0 to 2 choose track 1. With no candidate the master
// becomes kNone, and run_next_interrupt ends playback.
void JudgeDynamicMasterTrack() {
  if (s_iMode != MTVAG_MODE_DYNAMIC) return;
  int best = kNone, bytes = 0;
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    const Track* t = TrAt(tr);
    if (t->status != 3 || t->ee_track) continue;
    if (best == kNone || t->loaded > bytes) {
      best = tr;
      bytes = t->loaded;
    }
  }
  s_iMasterTr = best;
  s_iMstTrTransSize = best == kNone ? 0 : bytes;
  if (logging()) Log(">>> master track is %d (%d byte read). buff_side=%d\n", best, bytes, s_iBusSide);
}

int EntryLoad() {
  for (int tr = 0; tr < s_iMaxTr; ++tr) {
    Track* t = TrAt(tr);
    if (t->status != 1) continue;
    // A track that fails keeps status 1 and is tried again on a later call.
    if (!ReadPreloadFile(tr)) continue;
    InitPlayTrack(tr);
    t->status = 2;
    if (logging()) Log("<EntryLoad> [%d] stat=%d, time=%d/%d\n", tr, t->status, t->played, t->read_count);
    return tr;
  }
  return kNone;
}

int interruptMstrmDma(int, void* semaphore) {
  iopk::iSignalSema(static_cast<int>(reinterpret_cast<intptr_t>(semaphore)));
  return 1;
}

int interruptMstrmSpu2(int, void* semaphore) {
  // Switched off first so that each arming by run_next_interrupt gives one wake-up.
  IoSetCoreAttr(core_id(0x0004), 0);
  iopk::iSignalSema(static_cast<int>(reinterpret_cast<intptr_t>(semaphore)));
  return 1;
}

}  // namespace mvag
