// Track files, the buffer layout in sound memory and the loading of one half.
#include <cstring>

#include "runtime/iop/mvag/mvag.h"
#include "runtime/iop/mvag/mvag_int.h"
#include "runtime/log/log.h"

namespace mvag {

namespace {

// Finds, reads and loads the tracks' data, and lays out their double buffers in sound memory.
// ReadPreloadFile first learns the size and whether there is a VAG header; from then on
// ReadHalfBufferFile fills the send buffer and LoadTrack sends it to sound memory or, for EE
// tracks, to EE memory. The tracks share that one send buffer, so a half has to be sent before the
// next read overwrites it. The access mode decides whether cd.lsn is a disc sector (1) or a
// descriptor (3), and read positions count 2048-byte sectors.
constexpr int kSector = 2048;

int head_len(int head) {
  if (head > 64) {
    g_diag.once(kDiagHead, "head longer than 64 bytes taken as 64");
    return 64;
  }
  return head < 0 ? 0 : head;
}

// The send buffer bounds every write: a length is cut to what lies between `offset` and its end.
void zero_send(int offset, int length) {
  if (!s_pucSendBuf || offset < 0 || length <= 0 || offset >= s_iSendBufBytes) return;
  if (length > s_iSendBufBytes - offset) length = s_iSendBufBytes - offset;
  std::memset(s_pucSendBuf + offset, 0, static_cast<size_t>(length));
}

// Sectors that fit in the send buffer from `offset`.
int fit_sectors(int offset, int count) {
  if (!s_pucSendBuf || offset < 0 || offset >= s_iSendBufBytes) return 0;
  const int room = (s_iSendBufBytes - offset) / kSector;
  return count < room ? count : room;
}

}  // namespace

void File_SetMode(uint8_t mode) {
  if (!s_fmCur) s_fmCur = mode;
}
uint8_t File_GetMode() { return s_fmCur; }
void __CdSync() { IoCdSync(0); }

void __SetFileSize(File* f, int size) {
  f->size = size;
  // The count rounds up and the tail is the used part of the last sector: 5000 bytes give 3
  // sectors and a tail of 904.
  f->sectors = size > 0 ? (size + kSector - 1) / kSector : 0;
  f->tail_bytes = size > 0 ? size % kSector : 0;
}

// Mode 1 stores only the path and sizes; File_GetLocation searches the disc later if the size is
// not positive. Mode 3 opens at once, and a failed open leaves a negative cd.lsn, which
// File_ReadSector treats as closed.
int File_Open(File* f, const char* path, int sector_offset, int size) {
  std::memset(f->path, 0, sizeof f->path);
  std::strncpy(f->path, path ? path : "", sizeof f->path - 1);
  __SetFileSize(f, size);
  f->sector_offset = sector_offset;
  switch (s_fmCur) {
    case 1:
      return 1;
    case 3: {
      const int fd = IoOpen(f->path, 1);
      f->cd.lsn = static_cast<uint32_t>(fd);
      return fd >= 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

int File_OpenSector(File* f, int first_sector, int sector_offset, int size) {
  f->first_sector = first_sector;
  f->sector_offset = sector_offset;
  // The offset is folded in here, so disc reads add only the position within the track.
  f->cd.lsn = static_cast<uint32_t>(first_sector + sector_offset);
  f->cd.size = static_cast<uint32_t>(size);
  __SetFileSize(f, size);
  f->path[0] = 0;
  return 1;
}

int File_Close(File* f) {
  switch (s_fmCur) {
    case 1:
      return 1;
    case 3:
      if (static_cast<int32_t>(f->cd.lsn) >= 0) IoClose(static_cast<int32_t>(f->cd.lsn));
      // The -1 makes a second close skip IoClose and tells File_ReadSector to reopen.
      f->cd.lsn = static_cast<uint32_t>(-1);
      return 1;
    default:
      return 0;
  }
}

// Gives 1 on success and 0 on failure. A count of zero or less succeeds with the buffer unchanged,
// which covers fit_sectors finding no room.
int File_ReadSector(File* f, void* buffer, int position, int count) {
  if (count <= 0) return 1;
  if (s_fmCur == 1) {
    IoCdRead(f->cd.lsn + static_cast<uint32_t>(position), static_cast<uint32_t>(count), buffer, s_rmode);
    __CdSync();
    return 1;
  }
  // Stopping closes a track's file; playing it again reopens it by its path.
  if (static_cast<int32_t>(f->cd.lsn) < 0 && f->path[0]) f->cd.lsn = static_cast<uint32_t>(IoOpen(f->path, 1));
  const int fd = static_cast<int32_t>(f->cd.lsn);
  if (fd < 0) return 0;
  if (IoLseek(fd, (position + f->sector_offset) * kSector, 0) < 0) return 0;
  return IoRead(fd, buffer, static_cast<uint32_t>(count * kSector)) < 0 ? 0 : 1;
}

int File_GetLocation(File* f) {
  // A known size ends the lookup, so the disc search or the seeks run only while the size is not
  // positive.
  if (f->size > 0) return f->size;
  if (s_fmCur == 1) {
    const char* colon = std::strchr(f->path, ':');
    // Drops a device prefix: "cdrom0:\A.VAG;1" is searched as "\A.VAG;1".
    const char* name = colon ? colon + 1 : f->path;
    if (!IoCdSearchFile(&f->cd, name)) {
      Log("<File_GetLocation> ! can not find file : %s\n", f->path);
      return -1;
    }
    __SetFileSize(f, static_cast<int32_t>(f->cd.size));
    return f->size;
  }
  if (s_fmCur == 3) {
    const int fd = static_cast<int32_t>(f->cd.lsn);
    IoLseek(fd, 0, 0);
    // Seeking to the end gives the size; a negative result yields zero sectors and is refused by
    // ReadPreloadFile.
    const int end = IoLseek(fd, 0, 2);
    IoLseek(fd, 0, 0);
    __SetFileSize(f, end);
    return f->size;
  }
  return -1;
}

void SetupBuffer(int tracks, int buffer_size, uint32_t spu_addr, int from_start) {
  const int given = tracks;
  if (tracks > kTracks) {
    plat_log("mvag: %d tracks asked for, 16 used", given);
    tracks = kTracks;
  }
  if (tracks < 0) tracks = 0;
  if (buffer_size < 4096) buffer_size = 4096;
  // Multiples of 4096 make each half a whole number of sectors: 10000 becomes 8192, with halves of
  // 4096 bytes and 2 sectors per read.
  buffer_size &= ~4095;
  // The send buffer holds one half: a start cannot widen the halves past it.
  if (s_iSendBufBytes && buffer_size / 2 > s_iSendBufBytes) buffer_size = s_iSendBufBytes * 2;
  s_iBuffSize = buffer_size;
  s_iHalfBuffSize = buffer_size / 2;
  s_iReadSector = buffer_size / 4096;
  s_iMstTrTransSize = s_iHalfBuffSize;
  s_iMaxTr = tracks;
  // Without from_start, spu_addr is the end of the area and the buffers are laid out below it.
  const uint32_t base = from_start ? spu_addr : spu_addr - static_cast<uint32_t>(given * buffer_size);
  // The file, the EE settings and the partner are left as they were; only playback state and the
  // buffer address are reset.
  for (int i = 0; i < tracks; ++i) {
    Track& t = s_trTable[i];
    t.voice = i;
    t.vol_l = t.vol_r = 0;
    t.loop = t.void_auto_play = t.key_request = 0;
    t.on_memory = t.status = 0;
    t.read_pos = t.played = t.read_count = t.head = t.tail_cut = t.loaded = 0;
    t.spu_addr = base + static_cast<uint32_t>(i * buffer_size);
  }
  if (!logging()) return;
  Log("*** tqsdmtvag buffer setup info ********************************************\n");
  Log("  SPU2 memory 0x000000 - 0x1FFFFF\n");
  if (from_start) Log("  start 0x%06x\n", spu_addr);
  for (int i = 0; i < tracks; ++i) {
    const uint32_t a = s_trTable[i].spu_addr;
    Log("  +----------------------------+\n");
    Log("  | 0x%06x %8u %5uK | [%d]\n", a, a, a / 1024, i);
  }
  Log("  +----------------------------+\n");
  if (!from_start) Log("  end 0x%06x\n", spu_addr);
  Log("****************************************************************************\n");
}

// Reads the first sector into the shared send buffer to look for the VAG mark, so whatever the
// buffer held is lost. A failure gives 0 and the callers leave the track's status alone.
int ReadPreloadFile(int tr) {
  Track* t = TrAt(tr);
  File* f = &t->file;
  if (File_GetLocation(f) <= 0) {
    if (logging()) Log("<ReadPreloadFile> [%d] get location failed.\n", tr);
    return 0;
  }
  if (!s_pucSendBuf || !File_ReadSector(f, s_pucSendBuf, 0, fit_sectors(0, 1))) {
    if (logging()) Log("<ReadPreloadFile> [%d] read failed.\n", tr);
    return 0;
  }
  const uint8_t* b = s_pucSendBuf;
  const bool vag = b[0] == 'V' && b[1] == 'A' && b[2] == 'G';
  t->head = vag ? 0x40 : 0;
  t->tail_cut = vag ? 0x10 : 0;
  // Drops a last sector that holds nothing but part of the 16 cut bytes. A VAG of 4106 bytes has 3
  // sectors and a tail of 10; it becomes 2 sectors, 4090 bytes and a tail of 2042, with nothing
  // left to cut.
  if (f->tail_bytes <= t->tail_cut) {
    f->sectors -= 1;
    f->size -= t->tail_cut;
    f->tail_bytes = f->size % kSector;
    t->tail_cut = 0;
  }
  const int32_t q = iopdiv::DivS(f->sectors, s_iReadSector, s_divCount);
  const int32_t r = iopdiv::ModS(f->sectors, s_iReadSector, s_divRest);
  // Counts half-buffer reads, rounded up: 5 sectors at 2 per read make 3. TrackAdvancePlayTime
  // ends the track against this number.
  t->read_count = q + (r != 0 ? 1 : 0);
  if (logging())
    Log("<ReadPreloadFile> [%d] fd=%d, sector=%d, filesize=%d, head=%d(%02x %02x %02x), tail=%d\n", tr,
        static_cast<int32_t>(f->cd.lsn), f->sectors, f->size, t->head, b[0], b[1], b[2], t->tail_cut);
  return 1;
}

// Reads the next half into the send buffer and gives the bytes to send; callers take zero or less
// as the end of the track. It moves read_pos on, so each call must be followed by sending what it
// read.
int ReadHalfBufferFile(int tr) {
  Track* t = TrAt(tr);
  File* f = &t->file;
  Track* partner = nullptr;
  if (t->ee_track && t->partner != -1) {
    if (t->partner >= 0 && t->partner < kTracks) {
      partner = &s_trTable[t->partner];
      t->read_pos = partner->read_pos;
      if (t->read_pos >= f->sectors) return 0;
    } else {
      g_diag.once(kDiagPartner, "EE track partner outside the table taken as none");
    }
  }
  if (!s_pucSendBuf) return 0;
  const int old = t->read_pos;
  File_ReadSector(f, s_pucSendBuf, t->read_pos, fit_sectors(0, s_iReadSector));
  t->read_pos += s_iReadSector;
  int result = s_iHalfBuffSize;
  if (t->read_pos >= f->sectors) {
    if (logging())
      Log("! read tail ! [%d] sec=%d/%d, byte=%d/%d, size=%d\n", tr, t->read_pos, f->sectors, f->tail_bytes,
          kSector, f->size);
    // The whole file fits in one half, so no further reads are needed.
    if (f->size <= s_iHalfBuffSize && !t->ee_track) t->on_memory = 1;
    // Whole sectors before the last plus the trimmed tail. With 4096-byte halves, a 7000-byte VAG
    // has 4 sectors and a tail of 856; its second read starts at sector 2 and gives 856 - 16 +
    // 2048 = 2888 bytes.
    const int valid = f->tail_bytes - t->tail_cut + kSector * (f->sectors - 1 - old);
    result = valid;
    if (f->size > s_iHalfBuffSize && !t->on_memory) {
      result = s_iHalfBuffSize;
      const int fill = s_iHalfBuffSize - valid;
      // Wraps within the half when at least one sector is free. Zeros pad the gap so that whole
      // sectors end exactly at the half's end: with 8192-byte halves and 3600 valid bytes, 4592
      // are free, 496 are padding, and sectors 0 and 1 land at 4096.
      if (t->loop && fill >= kSector) {
        t->read_pos = 0;
        const int head = head_len(t->head);
        const int pad = fill % kSector;
        zero_send(valid, head + pad);
        const int at = valid + pad;
        const int n = fit_sectors(at, fill / kSector);
        File_ReadSector(f, s_pucSendBuf + at, 0, n);
        // Must follow the read, which has just put the file header at this place.
        zero_send(at, head);
        t->read_pos = n;
        if (logging())
          Log("... repeat - read_byte=%d/%d, read_tail=%d/%d\n", valid, s_iHalfBuffSize, n * kSector, fill);
      } else {
        zero_send(valid, fill);
        if (t->loop) t->read_pos = 0;
      }
    }
  }
  // The header is not sound data, so a voice gets zeros in its place; EE tracks receive it
  // unchanged.
  if (old == 0 && !t->ee_track) zero_send(0, head_len(t->head));
  if (partner) partner->read_pos = t->read_pos;
  if (logging())
    Log("read file ... side=%d [%d] sec=%d/%d, byte=%d/%d, size=%d, voice=%d, time=%d/%d, loop=%d\n", s_iBusSide,
        tr, t->read_pos, f->sectors, result, s_iHalfBuffSize, f->size, t->voice, t->played, t->read_count, t->loop);
  return result;
}

// Writes the flag byte of each 16-byte ADPCM block: 4 marks the loop start, 2 repeat, 1 the end.
// Kind 0 is the first half, 1 the second, 2 a piece that is both. Kind 2 with loop set and 4096
// bytes gives 6 in the first block, 2 in the middle ones and 3 in the last.
void SetLoopFlag(int kind, int size, int loop) {
  if (!s_pucSendBuf) return;
  if (size > s_iSendBufBytes) size = s_iSendBufBytes;
  for (int at = 0; at + 16 <= size; at += 16) s_pucSendBuf[at + 1] = loop ? 2 : 0;
  if (size >= 16) {
    if (kind != 1) s_pucSendBuf[1] |= 4;
    // Less than one block carries no end flag: its place would lie before the buffer.
    if (kind != 0) s_pucSendBuf[size - 16 + 1] += 1;
  }
  IoFlushDcache();
}

void MakeSilentBuffer() { zero_send(0, s_iHalfBuffSize); }

int LoadTrack(int tr, int half, int size) {
  Track* t = TrAt(tr);
  if (!s_pucSendBuf) return 0;
  if (size > s_iSendBufBytes) size = s_iSendBufBytes;
  if (size < 0) size = 0;
  if (t->ee_track) {
    if (!t->ee_addr) return 0;
    IoFlushDcache();
    s_sdd = iopk::SifDmaData{s_pucSendBuf, t->ee_addr, static_cast<uint32_t>(size), 0};
    const uint32_t before[8] = {0, t->ee_addr, static_cast<uint32_t>(size), 0, 0, 0, 0, 0};
    IoCallRpc(0x100u | static_cast<uint32_t>(tr), before);
    int old = 0;
    // The SIF DMA request has to be queued with interrupts off.
    iopk::CpuSuspendIntr(&old);
    const uint32_t id = IoSifSetDma(&s_sdd, 1);
    iopk::CpuResumeIntr(old);
    if (!id) Log("sceSifSetDma failed.\n");
    while (id && IoSifDmaStat(id) >= 0) iopk::WaitNextEvent();
    const uint32_t after[8] = {1, t->ee_addr, static_cast<uint32_t>(size), 0, 0, 0, 0, 0};
    IoCallRpc(0x100u | static_cast<uint32_t>(tr), after);
    return 0;
  }
  const bool fixed_master = s_iMode == 1 && tr == s_iMasterTr;
  if (t->file.size > s_iHalfBuffSize || fixed_master) {
    // While data remains, the voice must jump from the end of half 1 back to half 0, whatever the
    // track's own setting. Only the last load uses t->loop, so that a track without it stops
    // there.
    const int loop = (t->on_memory || t->read_pos >= t->file.sectors) ? t->loop : 1;
    SetLoopFlag(half, size, loop);
  } else {
    SetLoopFlag(2, size, t->loop);
  }
  IoVoiceTrans(0, 0, iopk::Addr(s_pucSendBuf), t->spu_addr + static_cast<uint32_t>(half * s_iHalfBuffSize),
               static_cast<uint32_t>(size));
  return 1;
}

}  // namespace mvag
