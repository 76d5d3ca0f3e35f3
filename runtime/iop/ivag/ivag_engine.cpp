// The transfer engine of the interleaved VAG streamer: keeps each channel's double buffer in SPU2
// memory filled block by block through the packet buffer, paces every track by the master
// track's half-buffer interrupt, and keys voices on and off in the operation pass.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/iop/iopdiv.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/ivag/ivag.h"
#include "runtime/iop/ivag/ivag_int.h"
#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace ivag {

// Null sends every wrapper below to the real libraries. Once a table is installed, an entry left
// null makes its wrapper do nothing or give 0; it does not fall back to the library.
const EngineIo* g_io;
// Raised when a block has ended, or when its transfer failed to start. The main thread acts on it
// while trans_state is 1; _TransTrackProc clears it before a new transfer.
uint8_t s_ucTransFlag;
// Raised when the master track reaches the armed address or is found to be past it already. It
// counts only while trans_state is 2, so one that comes during a transfer waits until that work is
// done.
uint8_t s_ucIrqFlag;

void SetEngineIo(const EngineIo* io) { g_io = io; }

#define IVAG_IO(entry, fallback, ...) \
  (g_io ? (g_io->entry ? g_io->entry(g_io->user, __VA_ARGS__) : 0) : (fallback))

void IoSetTransIntrHandler(int channel, int (*handler)(int, void*), void* argument) {
  if (!g_io) {
    sd::SetTransIntrHandler(channel, handler, argument);
    return;
  }
  if (g_io->set_trans_intr_handler) g_io->set_trans_intr_handler(g_io->user, channel, handler, argument);
}
void IoSetSpu2IntrHandler(int (*handler)(int, void*), void* argument) {
  if (!g_io) {
    sd::SetSpu2IntrHandler(handler, argument);
    return;
  }
  if (g_io->set_spu2_intr_handler) g_io->set_spu2_intr_handler(g_io->user, handler, argument);
}
int IoSetCoreAttr(uint32_t attribute, uint32_t value) {
  return IVAG_IO(set_core_attr, sd::SetCoreAttr(attribute, value), attribute, value);
}
void IoSetAddr(uint32_t id, uint32_t address) {
  if (!g_io) return sd::SetAddr(id, address);
  if (g_io->set_addr) g_io->set_addr(g_io->user, id, address);
}
uint32_t IoGetAddr(uint32_t id) { return IVAG_IO(get_addr, sd::GetAddr(id), id); }
int IoVoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size) {
  return IVAG_IO(voice_trans, sd::VoiceTrans(channel, mode, iop_address, spu_address, size), channel, mode,
                 iop_address, spu_address, size);
}
int IoVoiceTransStatus(int channel, int wait) {
  return IVAG_IO(voice_trans_status, sd::VoiceTransStatus(channel, wait), channel, wait);
}
int IoIsAttached(int stream) { return IVAG_IO(is_attached, mfstrm::mstrm_IsAttached(stream), stream); }
int IoGetValidDataSize(int stream) {
  return IVAG_IO(valid_data_size, mfstrm::mstrm_GetValidDataSize(stream), stream);
}
int IoGetData(int stream, uint32_t dst, int size) {
  return IVAG_IO(get_data, mfstrm::mstrm_GetData(stream, dst, size), stream, dst, size);
}
int IoReleaseData(int stream, int size) {
  return IVAG_IO(release_data, mfstrm::mstrm_ReleaseData(stream, size), stream, size);
}
void IoDebugOut(const char* text) {
  if (!g_io) {
    iopk::Printf("%s", text);
    return;
  }
  if (g_io->debug_out) g_io->debug_out(g_io->user, text);
}
int IoGetDataSync(int stream, uint32_t dst, int size) {
  return IVAG_IO(get_data_sync, mfstrm::mstrm_GetDataSync(stream, dst, size), stream, dst, size);
}
int IoGetStreamBufferSize(int stream) {
  return IVAG_IO(stream_buffer_size, mfstrm::mstrm_GetStreamBufferSize(stream), stream);
}
int IoSeek(int stream, int position) { return IVAG_IO(seek, mfstrm::mstrm_Seek(stream, position), stream, position); }
void IoSetLoopPoint(int stream, int start, int end, int count) {
  if (!g_io) return mfstrm::mstrm_SetLoopPoint(stream, start, end, count);
  if (g_io->set_loop_point) g_io->set_loop_point(g_io->user, stream, start, end, count);
}
void IoSetParam(uint32_t id, uint16_t value) {
  if (!g_io) return sd::SetParam(id, value);
  if (g_io->set_param) g_io->set_param(g_io->user, id, value);
}
void IoSetSwitch(uint32_t id, uint32_t value) {
  if (!g_io) return sd::SetSwitch(id, value);
  if (g_io->set_switch) g_io->set_switch(g_io->user, id, value);
}
uint32_t IoGetSwitch(uint32_t id) { return IVAG_IO(get_switch, sd::GetSwitch(id), id); }
uint32_t IoCallRpc(const uint32_t words[8]) {
  return IVAG_IO(call_rpc, tqsd::CallRpc(kSlot, 0, 0x1000000, words), words);
}

#undef IVAG_IO

namespace {

// Division sites: a zero half size, channel count or interleave does not trap (see iopdiv).
iopdiv::Site s_div_after_half{"ivag _AfterTransProc half 0", 0x0A001, false};
iopdiv::Site s_div_after_nch{"ivag _AfterTransProc nch 0", 0x0A002, false};
iopdiv::Site s_div_read_interleave{"ivag _ReadTrackData interleave 0", 0x0A003, false};
iopdiv::Site s_div_master_half{"ivag _SetIntrMasterTrack half 0", 0x0A004, false};

// Gives null for an index outside the two slots, so callers test the result instead of the index.
IVagVoice* Current(IVagTrack& t) { return t.current >= 0 && t.current < 2 ? t.slot[t.current] : nullptr; }

// Uses the interrupt-context signal call, so it is for the two interrupt handlers; thread code in
// this file signals wake_sema with SignalSema.
void WakeMain() { iopk::iSignalSema(s_IVagMng.wake_sema); }

// A track is held once its half is full. Clearing the hold on playing tracks lets them be filled
// again when playback crosses into the other half.
void ReleaseHalfOnPlaying() {
  for (IVagTrack& u : s_IVagTrack) {
    if ((u.flags & kFlagSetUp) && u.state == 4) u.held = 0;
  }
}

// Bytes the stream can hand over now; a detached stream counts as none.
int Valid(int stream) { return std::max(IoGetValidDataSize(stream), 0); }

// Waits until `want` bytes are in the stream, `step` microseconds at a time. Gives false when the
// stream is detached or has nothing more to deliver (a body shorter than its header says).
bool WaitFor(int stream, int want, uint32_t step) {
  while (Valid(stream) < want) {
    if (!IoIsAttached(stream)) return false;
    // The stream reader is asked directly here, so the test is skipped under an installed table.
    // The size is read again last because data may have arrived between the first check and the
    // two queries. A short remainder still gives true.
    if (!g_io && mfstrm::mstrm_GetRemainSize(stream) <= 0 && mfstrm::mstrm_IsDevBusy(0) == 0 &&
        Valid(stream) < want)
      return Valid(stream) > 0;
    // Without a running IOP thread the delay cannot be used, so the answer is whatever is there
    // now.
    if (iopk::GetThreadId() <= 0) return Valid(stream) > 0;
    iopk::DelayThread(step);
  }
  return true;
}

// Takes up to `size` bytes into the packet buffer, the rest of `size` padded with silence when the
// stream ran out early.
int Take(IVagTrack& t, IVagVoice& v, int size, uint32_t step) {
  const uint32_t dst = s_IVagMng.packet_buffer;
  if (size <= 0) return 0;
  // Waits for no more than the channel still has: with size 2048 and 1000 bytes left in the
  // channel, 1000 are enough. The lower bound of 1 covers a channel already read to its end. A
  // failed wait is an error only if the stream is also detached; otherwise the short read below is
  // padded.
  if (!WaitFor(t.stream, std::min(size, std::max(v.ch_size - v.read, 1)), step) && !IoIsAttached(t.stream))
    return -1;
  int n = IoGetData(t.stream, dst, size);
  if (n < 0) return -1;
  if (n < size) {
    // The body ended before its size: the channel plays silence up to the size its header gave,
    // block by block, and ends there like any other.
    std::memset(static_cast<uint8_t*>(iopk::Ptr(dst)) + n, 0, static_cast<size_t>(size - n));
    n = size;
  }
  return n;
}

}  // namespace

// Puts the next block of the track's current channel into the packet buffer and gives its size, 0
// for nothing, or a negative value on failure. It moves only the read position; the write offset
// and transferred counts move in _AfterTransProc, after the block has gone out.
int _ReadTrackData(IVagTrack* track) {
  if (s_IVagMng.packet_buffer == 0) {
    Error("_ReadTrackData", "ADPCMデータ転送用パケットバッファが確保されていません\n");
    return 0;
  }
  IVagTrack& t = *track;
  IVagVoice* vp = Current(t);
  if (!vp) return 0;
  IVagVoice& v = *vp;
  // A block never goes past the packet buffer or the half it is written into.
  const int room = std::min(s_IVagMng.packet_size, t.half_size - v.write_offset);
  // A "VAGp" stream has no interleave (one channel): it is read a half at a time, since blocks
  // of 0 bytes would never fill a half.
  const int il = t.interleave > 0 ? std::min(t.interleave, room) : room;
  if (!(t.flags & kFlagLoop)) {
    // A channel that fits in one half gets here and is fed silence, with read counting on past
    // ch_size. _TransTrackProc turns longer channels away before this point.
    if (v.read >= v.ch_size) {
      if (il > 0) std::memset(iopk::Ptr(s_IVagMng.packet_buffer), 0, static_cast<size_t>(il));
      v.read += il;
      return il;
    }
    const int n = Take(t, v, il, 4000);
    if (n > 0) v.read += n;
    return n;
  }
  // Loop points are in 16-byte ADPCM blocks and are turned into byte positions within one channel,
  // so they compare directly with read: a loop start of 300 becomes 4800.
  const int ls = t.loop_start * 16;
  const int le = t.loop_end * 16;
  // First block after the jump back: the loop start lies inside it, so the bytes in front of the
  // start are dropped from the stream unread. With a start at 4800 and an interleave of 2048, 4800
  // % 2048 = 704 bytes are released.
  if ((v.flags & kSlotWrapped) && ls >= v.read && ls < v.read + t.interleave - v.write_offset) {
    const int r = iopdiv::ModS(ls, t.interleave, s_div_read_interleave);
    IoReleaseData(t.stream, r);
    const int want = std::min(t.interleave - v.write_offset, room);
    if (want <= 0) return 0;
    const int n = Take(t, v, want, 16000);
    if (n > 0) v.read += n;
    return n;
  }
  // The comparison is strict so that a block ending exactly at the loop end takes the path below,
  // where the wrap is recorded. With read 6144, interleave 2048 and loop end 8192, 8192 < 8192
  // fails and the block is handled as the last one.
  if (v.read + t.interleave < le) {
    const int n = Take(t, v, il, 4000);
    if (n > 0) v.read += n;
    return n;
  }
  // Only the bytes up to the loop end are taken, and the rest of the interleave block is released
  // so the stream does not stop in the middle of it. If read is already at the end, nothing is
  // taken and 0 is returned; _TransTrackProc then calls again for the loop start.
  const int m = std::min(le - v.read, room);
  int n = 0;
  if (m > 0) {
    n = Take(t, v, m, 16000);
    if (n < 0) return n;
    if (t.interleave - m > 0) IoReleaseData(t.stream, t.interleave - m);
    v.flags |= kSlotWrapped;
  }
  // Rounds the loop start down to a 2048-byte boundary, 4800 to 4096, which puts read at or before
  // the start as the wrapped case above expects.
  v.read = ls & ~2047;
  return n;
}

// Reads one block for the current channel, sets its ADPCM flags and starts the transfer to SPU2
// memory. Gives 1 when _AfterTransProc will follow and 0 when nothing was sent. Only states 2
// (filling before play) and 4 (playing) are served, and a held track is refused because its half
// is already full.
int _TransTrackProc(int track) {
  IVagTrack& t = s_IVagTrack[track];
  IVagVoice* vp = Current(t);
  if (!vp || t.held || (t.state != 2 && t.state != 4)) return 0;
  IVagVoice& v = *vp;
  v.last_transfer = 0;
  // A channel longer than one half stops at its end. A shorter one goes on, and _ReadTrackData
  // supplies silence for it.
  if (v.ch_size > t.half_size && (v.transferred >= v.ch_size || v.read >= v.ch_size)) return 0;
  int n = _ReadTrackData(&t);
  // The block that reaches the loop end may be empty; the loop start follows at once.
  if (n == 0 && (t.flags & kFlagLoop)) n = _ReadTrackData(&t);
  if (n < 0 && !IoIsAttached(t.stream)) {
    Error("_TransTrackProc", "Stream buffer is not attached...Track=%d\n", track);
    return 0;
  }
  if (n <= 0) return 0;

  uint8_t* p = static_cast<uint8_t*>(iopk::Ptr(s_IVagMng.packet_buffer));
  const int blocks = n / 16;
  const bool first = (t.flags & kFlagFirstHalf) != 0;
  // Byte 1 of each 16-byte ADPCM block holds the flags: 1 is end, 2 repeat, 4 loop start. Whatever
  // the file carried is replaced with 2, so the voice plays straight on unless a case below
  // changes it.
  for (int b = 0; b < blocks; ++b) p[b * 16 + 1] = 2;
  if (blocks > 0) {
    // The first block of the first half becomes the loop start (4 + 2), and the last block of the
    // second half gets end with repeat (1 + 2). Together they make the two halves a ring that the
    // voice goes round without being keyed on again.
    if (first && v.write_offset == 0) {
      p[1] = 6;
      if (blocks > 1) p[17] = 2;
    }
    if (!first && v.write_offset + n == t.half_size) p[(blocks - 1) * 16 + 1] = 3;
    // The channel's last block gets end without repeat, which stops the voice instead of sending
    // it back to the ring's start. This comes after the ring flags because it must override them.
    // With ch_size 5120, 4096 transferred and n 2048, 6144 >= 5120, so block 127 of 0 to 127 gets
    // 1 and block 126 gets 0.
    if (v.transferred + n >= v.ch_size && (v.ch_size >= t.interleave || v.read >= t.interleave)) {
      if (blocks > 1) p[(blocks - 2) * 16 + 1] = 0;
      p[(blocks - 1) * 16 + 1] = 1;
    }
  }
  // With a half size of 4096 and a write offset of 2048, a block goes to spu_addr + 2048 in the
  // first half and spu_addr + 6144 in the second.
  const uint32_t dest = v.spu_addr + static_cast<uint32_t>(v.write_offset) + (first ? 0u : static_cast<uint32_t>(t.half_size));
  // The flag, size, state and track are set before the transfer starts, because the end interrupt
  // may come at once. Clearing the flag afterwards could lose that end and stall the engine.
  s_ucTransFlag = 0;
  v.last_transfer = n;
  s_IVagMng.trans_state = 1;
  s_IVagMng.trans_track = static_cast<uint8_t>(track);
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  IoSetTransIntrHandler(s_IVagMng.dma_channel, _SpuTransIntrHandler, nullptr);
  const int ret = IoVoiceTrans(s_IVagMng.dma_channel, 0, s_IVagMng.packet_buffer, dest, static_cast<uint32_t>(n));
  iopk::CpuResumeIntr(old);
  if (ret < 0) {
    Error("_TransTrackProc", "sceSdVoiceTrans() is failed...ret=%d\n", ret);
    // No end interrupt will come: carry on as if the block had been sent.
    IoSetTransIntrHandler(s_IVagMng.dma_channel, nullptr, nullptr);
    s_ucTransFlag = 1;
    iopk::SignalSema(s_IVagMng.wake_sema);
  }
  // A failed start also gives 1: the flag raised above brings _AfterTransProc, which moves on and
  // gives back the track's semaphore.
  return 1;
}

int _StartTransTrackProc(int track) {
  // Polled, not waited for: the caller holds the operation lock, and a close holding this lock
  // waits for that one.
  if (s_IVagSema[track] > 0 && iopk::PollSema(s_IVagSema[track]) < 0) return 0;
  // On success the semaphore stays taken for the whole fill of the half, across all its blocks,
  // until _AfterTransProc unlocks it.
  if (_TransTrackProc(track)) return 1;
  Unlock(s_IVagSema[track]);
  return 0;
}

// Leaves the bookkeeping to the main thread and only raises the flag and wakes it. The handler is
// taken off after each transfer and set again by the next one.
int _SpuTransIntrHandler(int channel, void*) {
  if (channel != s_IVagMng.dma_channel) return 0;
  s_ucTransFlag = 1;
  IoSetTransIntrHandler(channel, nullptr, nullptr);
  WakeMain();
  return 0;
}

// One-shot: it turns the SPU2 interrupt off again, and _SetIntrMasterTrack arms it anew after the
// next refill. The attribute has to match the core that was armed, taken from the master's first
// slot.
int _Spu2IntrHandler(int, void*) {
  if (s_IVagMng.master_track >= kTracks) return 0;
  const IVagVoice* v = s_IVagTrack[s_IVagMng.master_track].slot[0];
  IoSetCoreAttr(4u | (v && v->core <= 1 ? v->core : 0u), 0);
  ReleaseHalfOnPlaying();
  s_ucIrqFlag = 1;
  WakeMain();
  return 0;
}

namespace {

bool Qualifies(const IVagTrack& u) {
  if (!(u.flags & kFlagSetUp) || u.held) return false;
  // One interleave block for each channel, in 64 bits so the product cannot overflow. A body
  // larger than that qualifies until it is all sent. A smaller one gets one more round: with two
  // channels of 2048 and a body of 3000, 4096 transferred still qualifies and 8192 does not.
  const int64_t need = static_cast<int64_t>(u.channels) * u.interleave;
  return (need < u.body_size && u.transferred < u.body_size) || (need >= u.body_size && u.transferred <= need);
}

}  // namespace

// Books the finished block, then picks the next work in order: the other channel of the same
// track, another round if the half is not full, another track, and last the wait for the master's
// interrupt. It returns as soon as a transfer starts, and the end of that transfer brings it back
// here. _IRQProc also calls it with nothing to book when the master could send nothing.
void _AfterTransProc() {
  s_ucTransFlag = 0;
  const int ti = s_IVagMng.trans_track;
  if (ti >= kTracks) {
    s_IVagMng.trans_state = 0;
    return;
  }
  IVagTrack& t = s_IVagTrack[ti];
  IVagVoice* v = Current(t);
  if (v) {
    // Looping tracks are left out of the counts, so they do not run into the end-of-channel tests.
    if (!(t.flags & kFlagLoop)) {
      v->transferred += v->last_transfer;
      t.transferred += v->last_transfer;
    }
    // An offset of 0 afterwards means the half is full: 2048 + 2048 in a half of 4096 gives 0. A
    // channel that has sent all its data is also set to 0 below, so its partly filled half counts
    // as complete.
    v->write_offset = iopdiv::ModS(v->write_offset + v->last_transfer, t.half_size, s_div_after_half);
    if (!(t.flags & kFlagLoop) && v->transferred >= v->ch_size) v->write_offset = 0;
    v->last_transfer = 0;
  }
  bool master_ready = false;
  bool complete = false;
  for (int tries = 0; tries <= 2 * 2 && !complete; ++tries) {
    // Channels take turns block by block. The half is judged only when the turn is back at channel
    // 0, using v, the channel whose block has just ended, so channels sharing a half stay level.
    t.current = iopdiv::ModS(t.current + 1, t.channels, s_div_after_nch);
    if (t.current != 0) {
      if (_TransTrackProc(ti)) return;
      continue;
    }
    complete = !v || v->write_offset == 0 || (v->transferred >= v->ch_size && t.interleave < v->transferred);
    if (!complete) {
      if (_TransTrackProc(ti)) return;
      complete = true;  // nothing more can be sent for this half now
    }
  }
  // The half is full, so the track sends no more until the half interrupt or an operation lifts
  // the hold.
  t.held = 1;
  // The first fill before playing is done. State 3 is what _Operate requires before it carries out
  // a first play.
  if (t.state == 2) {
    t.state = 3;
    s_IVagStatePack.state[ti] = 3;
    if (ti == s_IVagMng.master_track) master_ready = true;
  }
  Unlock(s_IVagSema[ti]);

  // The search begins at the track after this one and goes round, so low-numbered tracks do not
  // starve the others. trans_track is set before the try because _AfterTransProc relies on it, and
  // it is put back if no track starts.
  for (int k = 1; k < kTracks; ++k) {
    const int j = (ti + k) % kTracks;
    if (!Qualifies(s_IVagTrack[j])) continue;
    s_IVagMng.trans_track = static_cast<uint8_t>(j);
    if (_StartTransTrackProc(j)) return;
  }
  s_IVagMng.trans_track = static_cast<uint8_t>(ti);
  // A master that has only just become ready is not playing, so it has no position to interrupt on
  // and the engine goes idle.
  if (s_IVagMng.master_track >= kTracks || master_ready) {
    s_IVagMng.trans_state = 0;
  } else {
    s_IVagMng.trans_state = 2;
    _SetIntrMasterTrack();
  }
}

// Handles one half-buffer step. The interrupt comes from the master alone, but every playing track
// switches halves with it. Order matters: ends are marked, _Operate carries them out, and only
// then is a master chosen, so a finished track cannot become the pacer.
void _IRQProc() {
  s_ucIrqFlag = 0;
  for (IVagTrack& t : s_IVagTrack) {
    if (!(t.flags & kFlagSetUp) || t.state != 4) continue;
    t.flags ^= kFlagFirstHalf;
    if (t.flags & kFlagLoop) continue;
    t.played += t.channels * t.half_size;
    t.half_count += 1;
    for (IVagVoice* v : t.slot) {
      if (v) v->played += t.half_size;
    }
    // The end is judged by what was played, not what was sent. A stereo body of 20000 with halves
    // of 4096 adds 8192 each time and ends on the third interrupt, at 24576. A pending close is
    // left in place, since it releases the track anyway.
    if (t.played >= t.body_size && t.pending != kOpClose) {
      t.state = 6;
      t.held = 1;
      t.pending = kOpEnd;
    }
  }
  const OpRes context{{1, 8, g_base + 24624, 0, 0, 0}};
  _Operate(&context);
  s_IVagMng.master_track = _UpdateMasterTrack(1);
  if (s_IVagMng.master_track >= kTracks) {
    s_IVagMng.trans_state = 0;
  } else {
    s_IVagMng.trans_track = s_IVagMng.master_track;
    if (!_StartTransTrackProc(s_IVagMng.master_track)) {
      // The master has nothing to send: another track is chosen as after a transfer.
      IVagTrack& m = s_IVagTrack[s_IVagMng.master_track];
      m.held = 1;
      if (Current(m)) Current(m)->last_transfer = 0;
      if (s_IVagSema[s_IVagMng.master_track] > 0) iopk::PollSema(s_IVagSema[s_IVagMng.master_track]);
      _AfterTransProc();
    }
  }
  iopk::SignalSema(s_IVagMng.cmd_sema);
}

// Chooses the playing track with the most bytes left in its first channel, so the pacing lasts as
// long as possible. Equal counts keep the lower track number. With with_ready set and no such
// track, the last track in state 2 is taken; otherwise the result is kNone.
uint8_t _UpdateMasterTrack(int with_ready) {
  int best = -1;
  int64_t most = 0;
  int ready = -1;
  for (int i = 0; i < kTracks; ++i) {
    const IVagTrack& t = s_IVagTrack[i];
    if (!(t.flags & kFlagSetUp)) continue;
    if (t.state == 2) ready = i;
    if (t.state != 4 || !t.slot[0]) continue;
    const int64_t left = static_cast<int64_t>(t.slot[0]->ch_size) - t.slot[0]->played;
    if (left > most) {
      most = left;
      best = i;
    }
  }
  if (best < 0 && with_ready) best = ready;
  return best < 0 ? kNone : static_cast<uint8_t>(best);
}

// Arms the SPU2 interrupt on the master's first voice, near the end of the half it is playing, or
// acts as if it had fired when the voice is already past that point.
void _SetIntrMasterTrack() {
  if (s_IVagMng.master_track >= kTracks) return;
  const IVagTrack& m = s_IVagTrack[s_IVagMng.master_track];
  const IVagVoice* v = m.slot[0];
  if (!v || !HasVoice(*v)) return;
  const int h = m.half_size;
  // The flag names the half to fill next, so the voice is playing the other one: s is 1 while it
  // plays the second half.
  const int s = (m.flags & kFlagFirstHalf) ? 1 : 0;
  const uint32_t nax = IoGetAddr(0x2240u | static_cast<uint32_t>(v->voice) << 1 | v->core);
  int offset;
  // Normally the address is the last 16-byte block of the playing half: 4080 or 8176 with halves
  // of 4096. In the channel's final half it is the last block of data instead, since the voice
  // stops there: a ch_size of 10240 gives 10224 % 4096 = 2032.
  if (v->played < v->ch_size - h) {
    offset = (s + 1) * h - 16;
  } else {
    offset = s * h + iopdiv::ModS(v->ch_size - 16, h, s_div_master_half);
  }
  const int64_t base = v->spu_addr;
  const int64_t at = nax;
  // With s 1, an address low in the first half means the voice has already gone round. With s 0,
  // it has passed the chosen block. Arming now would miss this crossing and leave the refill late,
  // so the event is raised by hand.
  const bool passed = (s == 1 && at < base + h - 16) || (s == 0 && base + offset < at && at < base + 2 * h - 16);
  if (passed) {
    ReleaseHalfOnPlaying();
    s_ucIrqFlag = 1;
    iopk::SignalSema(s_IVagMng.wake_sema);
    return;
  }
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  IoSetSpu2IntrHandler(_Spu2IntrHandler, nullptr);
  // The address is written before the interrupt is enabled, so a stale address from the previous
  // arming cannot trigger it.
  IoSetAddr(0x1F00u | v->core, v->spu_addr + static_cast<uint32_t>(offset));
  IoSetCoreAttr(4u | v->core, 1);
  iopk::CpuResumeIntr(old);
}

void _WaitDmaTrans() { IoVoiceTransStatus(s_IVagMng.dma_channel, 1); }

// Stores the start time that _Wait2Ticks measures from, so it has to be called first.
void _GetSystemTime() {
  iopk::SysClock clock{};
  iopk::GetSystemTime(&clock);
  iopk::SysClock2USec(&clock, &s_IVagMng.time_sec, &s_IVagMng.time_usec);
}

void _Wait2Ticks() {
  // Outside an IOP thread time cannot move on while waiting.
  if (iopk::GetThreadId() <= 0) return;
  for (;;) {
    iopk::SysClock clock{};
    iopk::GetSystemTime(&clock);
    uint32_t sec = 0, usec = 0;
    iopk::SysClock2USec(&clock, &sec, &usec);
    // Signed 64-bit arithmetic takes care of the microseconds wrapping at a second: from 5 s
    // 999990 to 6 s 40 is 1000000 - 999950 = 50, which ends the wait.
    const int64_t passed = (static_cast<int64_t>(sec) - s_IVagMng.time_sec) * 1000000 +
                           (static_cast<int64_t>(usec) - s_IVagMng.time_usec);
    if (passed > 42) return;
    iopk::WaitNextEvent();
  }
}

namespace {

// Adds a slot's voice to a per-core mask; cores without SPU2 voices are dropped.
void AddToMask(uint32_t mask[2], const IVagVoice& v) {
  if (v.core > 1) {
    plat_log("ivag: _Operate: voice slot core %u (not 0 / 1), mask update dropped", static_cast<unsigned>(v.core));
    return;
  }
  if (HasVoice(v)) mask[v.core] |= 1u << v.voice;
}

// A track has two slots, so the count is kept within 0 to 2 before it is used as an index limit.
int Channels(int track, const IVagTrack& t) {
  if (t.channels <= 2) return std::max(t.channels, 0);
  plat_log("ivag: _Operate: track %d has %d channels, the pass stops after the second", track, t.channels);
  return 2;
}

}  // namespace

// Works in two steps: each track's operation updates its state and collects voice bits per core,
// then all key switches are written together. Tracks started in one pass therefore start together.
// An operation that does not fit the track's state stays pending for a later pass.
void _Operate(const OpRes* context) {
  uint32_t koff[2] = {}, kon[2] = {}, reverb[2] = {};
  uint32_t started = 0, ended = 0;
  for (int i = 0; i < kTracks; ++i) {
    IVagTrack& t = s_IVagTrack[i];
    if (!(t.flags & kFlagSetUp) && t.state == 0) {
      t.pending = kOpNone;
      s_IVagStatePack.state[i] = 0;
      s_IVagStatePack.entry[i][0] = -1;
      s_IVagStatePack.entry[i][1] = 0;
      continue;
    }
    switch (t.pending) {
      case kOpClose:
      case kOpEnd: {
        // A block may still be on its way into these slots' SPU2 memory, so the transfer has to
        // finish before they are released.
        _WaitDmaTrans();
        const int n = Channels(i, t);
        for (int c = 0; c < n; ++c) {
          // The voice bit is collected before ReleaseSlot, while the slot still describes the
          // voice.
          if (t.slot[c] && (t.slot[c]->flags & kSlotTaken)) AddToMask(koff, *t.slot[c]);
          ReleaseSlot(t.slot[c]);
        }
        // A close that follows an end finds no channels and does not release the slots a second
        // time.
        t.channels = 0;
        if (t.pending == kOpClose) {
          t.flags &= static_cast<uint8_t>(~kFlagSetUp);
          t.state = 0;
          s_IVagStatePack.state[i] = 0;
          s_IVagStatePack.entry[i][0] = -1;
          s_IVagStatePack.entry[i][1] = 0;
          // Without this the engine would go on pacing by a track that no longer plays.
          if (s_IVagMng.master_track == i) s_IVagMng.master_track = kNone;
        } else {
          t.held = 1;
          ended |= 1u << i;
          s_IVagStatePack.state[i] = 6;
        }
        t.pending = kOpNone;
        break;
      }
      case kOpPause: {
        _WaitDmaTrans();
        const int n = Channels(i, t);
        for (int c = 0; c < n; ++c) {
          if (!t.slot[c]) {
            plat_log("ivag: _Operate: pause of track %d with an empty slot %d", i, c);
            continue;
          }
          if (t.slot[c]->flags & kSlotTaken) AddToMask(koff, *t.slot[c]);
        }
        t.state = 5;
        t.held = 1;
        t.pending = kOpNone;
        s_IVagStatePack.state[i] = 5;
        break;
      }
      case kOpPlay: {
        // A play that comes while the track is still filling in state 2 keeps its pending mark and
        // takes effect once _AfterTransProc has moved the track to state 3.
        if (t.state != 5 && t.state != 3) break;
        const bool was_ready = t.state == 3;
        // On a first play the voice starts in the first half, so the next refill must go to the
        // second.
        if (was_ready) t.flags &= static_cast<uint8_t>(~kFlagFirstHalf);
        _WaitDmaTrans();
        const int n = Channels(i, t);
        for (int c = 0; c < n; ++c) {
          const IVagVoice* v = t.slot[c];
          if (!v || !(v->flags & kSlotTaken)) continue;
          AddToMask(kon, *v);
          if (!HasVoice(*v)) continue;
          int old = 0;
          iopk::CpuSuspendIntr(&old);
          WriteVolume(*v);
          // Pitch 4096 is 48000 Hz, so 44100 gives 3763. The product is taken in 64 bits before
          // the division.
          IoSetParam(VoiceId(2, *v), static_cast<uint16_t>(static_cast<int64_t>(t.rate) * 4096 / 48000));
          IoSetParam(VoiceId(3, *v), 0x80FF);
          IoSetParam(VoiceId(4, *v), 0xDFE0);
          // Starts in the half opposite to the one due for refill. After a pause this is the start
          // of the half that was playing, so part of it may be heard again.
          const uint32_t half = (t.flags & kFlagFirstHalf) ? static_cast<uint32_t>(t.half_size) : 0u;
          IoSetAddr(0x2040u | static_cast<uint32_t>(v->voice) << 1 | v->core, v->spu_addr + half);
          iopk::CpuResumeIntr(old);
          if (t.flags & kFlagReverb) reverb[v->core] |= 1u << v->voice;
        }
        // Only first plays are reported; a resume from pause does not set a bit.
        if (was_ready) started |= 1u << i;
        t.half_count = 0;
        t.state = 4;
        t.held = 0;
        t.pending = kOpNone;
        s_IVagStatePack.state[i] = 4;
        break;
      }
      // Lifts the hold so that a track in state 2 can be filled; no voice is keyed here.
      case kOpStart:
        if (t.state == 2) {
          t.held = 0;
          t.pending = kOpNone;
        }
        break;
      default: break;
    }
  }
  _GetSystemTime();
  int old = 0;
  // Interrupts stay off across both cores so that nothing comes between the key writes.
  iopk::CpuSuspendIntr(&old);
  for (uint32_t core = 0; core < 2; ++core) {
    if (koff[core]) IoSetSwitch(0x1600u | core, koff[core]);
  }
  for (uint32_t core = 0; core < 2; ++core) {
    if (kon[core]) IoSetSwitch(0x1500u | core, kon[core]);
  }
  for (uint32_t core = 0; core < 2; ++core) {
    if (!kon[core]) continue;
    for (uint32_t sw : {0x1B00u, 0x1900u}) {
      // Only the bits of voices just keyed on are replaced: 0x0F with kon 0x03 and reverb 0x01
      // becomes 0x0D. The other voices keep their reverb setting.
      IoSetSwitch(sw | core, (IoGetSwitch(sw | core) & ~kon[core]) | reverb[core]);
    }
  }
  iopk::CpuResumeIntr(old);
  if (started || ended) {
    uint32_t message[8] = {started, ended};
    for (int w = 0; w < 6; ++w) message[2 + w] = context ? context->word[w] : 0;
    IoCallRpc(message);
  }
  // Measured from the time stored before the key writes, so time spent on the message counts
  // towards the wait. In a thread, the next pass cannot write its switches until more than 42
  // microseconds after that stamp.
  _Wait2Ticks();
}

// Holds the operation lock for the whole batch of work after a wake-up, and ends when the
// semaphore wait fails. The flags, not the number of signals, decide what runs, so an extra
// wake-up does no harm.
void _ThreadProc(void*) {
  for (;;) {
    if (iopk::WaitSema(s_IVagMng.wake_sema) < 0) return;
    Lock(s_IVagMng.op_lock);
    // Both events may have come under one wake-up.
    for (bool again = true; again;) {
      again = false;
      if (s_IVagMng.trans_state == 2 && s_ucIrqFlag) {
        _IRQProc();
        again = true;
      }
      if (s_IVagMng.trans_state == 1 && s_ucTransFlag) {
        _AfterTransProc();
        again = true;
      }
    }
    Unlock(s_IVagMng.op_lock);
  }
}

// Puts the wrappers back on the real libraries and drops both events; the track and manager
// records are not touched here.
void ResetEngine() {
  g_io = nullptr;
  s_ucTransFlag = 0;
  s_ucIrqFlag = 0;
  for (iopdiv::Site* site : {&s_div_after_half, &s_div_after_nch, &s_div_read_interleave, &s_div_master_half})
    site->seen = false;
}

}  // namespace ivag
