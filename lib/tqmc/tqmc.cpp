#include "lib/tqmc/tqmc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "lib/sdk/sif.h"
#include "runtime/memcard/ps2mc.h"

McMngSt __MCMNG;

namespace {

const TqmcCard k_sce_card = {sceMcInit,  sceMcGetInfo, sceMcSync,  sceMcGetDir,
                             sceMcOpen,  sceMcClose,   sceMcSeek,  sceMcRead,
                             sceMcWrite, sceMcMkdir,   sceMcFormat};
const TqmcCard* g_card = &k_sce_card;

// Console results the library tells apart.
constexpr int MC_UNFORMATTED = -2;
constexpr int MC_FULL = -3;
constexpr int MC_DENIED = -5;
constexpr int MC_REPLACE_FAILED = -8;
constexpr int MC_SEEK_SET = 0;
constexpr int POLL = 1;
constexpr int RETRIES = 3;
constexpr int FAILED = -100;          // tqmc_FuncCheck's answer for a failure with a message
constexpr int CHECK_MISMATCH = -399;  // left in the info step by a block that fails its check

// The steps of the commands. A call step issues one console call, the step after it polls it.
enum Step : int {
  S_CHECK = 0,  // card check (commands 5, 6, 7) or the command's own first call
  S_SYNC,
  S_FCHK,
  S_FCHK_SYNC,
  S_OPEN,
  S_OPEN_SYNC,
  S_SEEK_END,
  S_SEEK_END_SYNC,
  S_ZERO,
  S_ZERO_SYNC,
  S_SEEK_START,
  S_SEEK_START_SYNC,
  S_PACK,
  S_WRITE,
  S_WRITE_SYNC,
  S_SIZE,
  S_SIZE_SYNC,
  S_MARK,
  S_MARK_SYNC,
  S_READ,
  S_READ_SYNC,
  S_CLOSE = 100,  // closing the file, after success or on the way out of a failure
  S_CLOSE_SYNC,
};

int fd = -1;  // the open card file
uint8_t* s_pWkBuff = nullptr;
int s_WkKByte = 0;
alignas(64) uint8_t rddata[TQMC_RDDATA_SIZE];
McDirEntry flchk;
const uint8_t k_zero_unit[TQMC_UNIT] = {};

// Per-command counters.
struct {
  uint32_t n;            // data size N
  uint64_t done;         // data bytes packed and written, or verified
  uint32_t blocks;       // blocks packed or verified
  uint64_t length;       // file length L
  uint64_t marker;       // offset of the end marker
  uint64_t pos;          // file position of the next read
  int pass_bytes;        // bytes of the pass being written or read
  uint64_t pass_data;    // data bytes packed into the pass being written
  uint32_t pass_blocks;  // blocks packed into it
  bool last;             // the pass being written holds the end marker
  bool exists;           // the file check found the file
  bool close_ok;         // the close ends a command that succeeded
  int close_mess;        // the message the command ends with once the file is closed
} g;

// The size word of the last data file read whole; 0 until one is.
uint32_t s_readSize;

// How the current tqmc_FuncCheck call ends the command: 0 still running, 1 done, -1 failed.
int g_end;
int g_end_result;

McMngSt& mng() { return __MCMNG; }

bool valid(int port, int slot) {
  return static_cast<unsigned>(port) < TQMC_PORTS && static_cast<unsigned>(slot) < TQMC_SLOTS;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The end marker of a file of n data bytes: behind the size field, the data and one check byte
// per block (n + 3 counts the blocks after block 0).
uint64_t marker_offset(uint64_t n) { return n + (n + 3) / TQMC_BLOCK_DATA + 5; }
// Its length: the marker's 32-byte unit ends the file.
uint64_t data_file_length(uint64_t n) {
  return (marker_offset(n) + TQMC_UNIT) / TQMC_UNIT * TQMC_UNIT;
}

void succeed(int mess) {
  // A read counts only once its file is closed: a close that fails fails the read.
  if (mng().func == TQMC_DATAREAD) s_readSize = g.n;
  mng().mess = mess;
  g_end = 1;
}

// Ends the command with mess; a file that is still open is closed first.
void fail(int mess) {
  McMngSt& m = mng();
  if (fd >= 0) {
    g.close_ok = false;
    g.close_mess = mess;
    m.retry = 0;
    m.step = S_CLOSE;
    return;
  }
  m.mess = mess;
  g_end = -1;
  g_end_result = FAILED;
}

// A refused call or a failed result: the call is made again from step `again` until the third
// failure, which ends the command with mess.
void retry(int again, int mess) {
  McMngSt& m = mng();
  if (++m.retry >= RETRIES) {
    m.retry = 0;
    fail(mess);
  } else {
    m.step = again;
  }
}

// The call of this step was issued (r is what it returned): on to its poll, or a failure.
void issued(int r, int mess) {
  McMngSt& m = mng();
  if (r == 0)
    ++m.step;
  else
    retry(m.step, mess);
}

// Polls the last call: false while it still runs, else true with its result. A poll with nothing
// pending counts as a failed call.
bool synced(int* res) {
  int cmd = 0, r = 0;
  const int s = g_card->sync(POLL, &cmd, &r);
  if (s == 0) return false;
  *res = s == 1 ? r : PS2MC_FAILED;
  return true;
}

// A call answered: the next step, and the retry count starts again.
void next(int step) {
  McMngSt& m = mng();
  m.retry = 0;
  m.step = step;
}

int _tqmc_OpenErrMess(int r) {
  if (r == MC_UNFORMATTED) return TQMC_MSG_UNFORMATTED;
  if (r == MC_FULL) return TQMC_MSG_OPEN_NO_SPACE;
  if (r <= PS2MC_NO_CARD) return TQMC_MSG_NO_CARD;
  return TQMC_MSG_CARD_ERROR;
}

// The message of a card check that ended with result r on the card as GetInfo left it; 0 for a
// usable card. not_ps2: the message for a card other than a PS2 card.
int check_message(int r, int not_ps2) {
  const McMngSt& m = mng();
  const int type = m.type[m.port][m.slot];
  if (r < 0) {
    if (r == -1) return type == TQMC_TYPE_OTHER ? TQMC_MSG_NO_CARD : TQMC_MSG_NEW_CARD;
    if (r == -2) return type == TQMC_TYPE_OTHER ? TQMC_MSG_NO_CARD : TQMC_MSG_NEW_UNFORMATTED;
    if (r == MC_DENIED || r <= PS2MC_NO_CARD) return TQMC_MSG_NO_CARD;
    return TQMC_MSG_CARD_ERROR;
  }
  if (type != TQMC_TYPE_PS2) return not_ps2;
  if (!m.format[m.port][m.slot]) return TQMC_MSG_UNFORMATTED;
  return TQMC_MSG_OK;
}

int get_info() {
  McMngSt& m = mng();
  const int p = m.port, s = m.slot;
  return g_card->get_info(p, s, &m.type[p][s], &m.free[p][s], &m.format[p][s]);
}

// One sub-step of the card check at the start of commands 5, 6 and 7: GetInfo up to three
// times while the card answers "same card". When the check is over the command goes on with
// next_step, or fails with the check's message.
void card_check(int not_ps2, int next_step) {
  McMngSt& m = mng();
  const int sub = m.info_step;
  int r = 0;
  if (sub % 2 == 0) {
    const int refused = get_info();
    if (!refused) {
      ++m.info_step;
      return;
    }
    if (sub < 4) {
      m.info_step += 2;
      return;
    }
    r = FAILED;
  } else {
    if (!synced(&r)) return;
    m.info[m.port][m.slot] = r;
    if (r == 0 && sub < 5) {
      ++m.info_step;
      return;
    }
  }
  const int mess = check_message(r, not_ps2);
  if (mess != TQMC_MSG_OK)
    fail(mess);
  else
    next(next_step);
}

// ---- commands without a file ----

void step_get_file_info() {
  McMngSt& m = mng();
  int r;
  if (m.step == S_CHECK) return issued(get_info(), TQMC_MSG_CARD_ERROR);
  if (!synced(&r)) return;
  // No card may still be settling.
  if (r < PS2MC_NO_CARD) return retry(S_CHECK, check_message(r, TQMC_MSG_NO_CARD));
  m.info[m.port][m.slot] = r;
  // Any card but a formatted PS2 card reads as unformatted, another device as no usable card.
  const int not_ps2 = m.type[m.port][m.slot] == TQMC_TYPE_OTHER ? TQMC_MSG_NO_CARD
                                                                  : TQMC_MSG_UNFORMATTED;
  const int mess = check_message(r, not_ps2);
  if (mess == TQMC_MSG_OK)
    succeed(mess);
  else
    fail(mess);
}

int dir_error(int r) { return r == MC_UNFORMATTED ? TQMC_MSG_UNFORMATTED : TQMC_MSG_CARD_ERROR; }

void step_get_dir() {
  McMngSt& m = mng();
  int r;
  if (m.step == S_CHECK)
    return issued(g_card->get_dir(m.port, m.slot, m.path, 0, m.size, m.buffer),
                  TQMC_MSG_CARD_ERROR);
  if (!synced(&r)) return;
  if (r < 0) return retry(S_CHECK, dir_error(r));
  m.dir_points = r;
  if (m.result) *m.result.get() = r;
  succeed(TQMC_MSG_OK);
}

void step_file_chk() {
  McMngSt& m = mng();
  int r;
  if (m.step == S_CHECK)
    return issued(g_card->get_dir(m.port, m.slot, m.path, 0, 1, &flchk), TQMC_MSG_CARD_ERROR);
  if (!synced(&r)) return;
  if (r < 0) return retry(S_CHECK, dir_error(r));
  succeed(r == 0 ? TQMC_MSG_FILE_ABSENT : TQMC_MSG_FILE_FOUND);
}

void step_mkdir() {
  McMngSt& m = mng();
  int r;
  if (m.step == S_CHECK) return issued(g_card->mkdir(m.port, m.slot, m.path), TQMC_MSG_CARD_ERROR);
  if (!synced(&r)) return;
  if (r != 0) return retry(S_CHECK, TQMC_MSG_CARD_ERROR);
  succeed(TQMC_MSG_OK);
}

void step_format() {
  McMngSt& m = mng();
  int r;
  if (m.step == S_CHECK) return issued(g_card->format(m.port, m.slot), TQMC_MSG_FORMAT_FAILED);
  if (!synced(&r)) return;
  if (r != 0) return retry(S_CHECK, TQMC_MSG_FORMAT_FAILED);
  succeed(TQMC_MSG_FORMAT_DONE);
}

// ---- the file commands' shared steps ----

// The file is closed: the command ends as decided before.
void step_close() {
  McMngSt& m = mng();
  const int fail_mess = m.func == TQMC_DATAREAD ? TQMC_MSG_READ_FAILED : TQMC_MSG_WRITE_FAILED;
  int r;
  if (m.step == S_CLOSE) {
    if (g_card->close(fd) == 0) {
      ++m.step;
      return;
    }
  } else {
    if (!synced(&r)) return;
    if (r >= 0) {
      fd = -1;
      m.retry = 0;
      if (g.close_ok)
        succeed(g.close_mess);
      else
        fail(g.close_mess);
      return;
    }
  }
  if (++m.retry < RETRIES) {
    m.step = S_CLOSE;
    return;
  }
  // The card will not close it: give the handle up rather than loop.
  fd = -1;
  m.retry = 0;
  fail(g.close_ok ? fail_mess : g.close_mess);
}

void close_then(int mess) {
  g.close_ok = true;
  g.close_mess = mess;
  next(S_CLOSE);
}

// Seeks to offset: the call in step `call`, its poll in the next; then step `then`.
void seek_step(int call, int offset, int then, int mess) {
  McMngSt& m = mng();
  int r;
  if (m.step == call) return issued(g_card->seek(fd, offset, MC_SEEK_SET), mess);
  if (!synced(&r)) return;
  if (r != offset) return retry(m.step - 1, mess);
  next(then);
}

// Polls the open: on to step `then` with the file, or the open error's message once the third
// try failed, a plain card error reading as `failed` (the read keeps -5 as a card error).
void open_synced(int failed, int then) {
  int r;
  if (!synced(&r)) return;
  if (r >= 0) {
    fd = r;
    return next(then);
  }
  const int mess = _tqmc_OpenErrMess(r);
  const bool denied = r == MC_DENIED && failed == TQMC_MSG_READ_FAILED;
  retry(S_OPEN, mess == TQMC_MSG_CARD_ERROR && !denied ? failed : mess);
}

// The write step's poll: r bytes of want were written.
bool written(int r, int want) {
  McMngSt& m = mng();
  if (r == MC_REPLACE_FAILED || (r >= 0 && r < want)) {
    fail(TQMC_MSG_WRITE_FAILED);
    return false;
  }
  if (r < 0) {
    retry(m.step - 1, TQMC_MSG_WRITE_FAILED);
    return false;
  }
  return true;
}

// ---- writing: game data in blocks (5) and raw bytes (7) ----

int pass_size() { return s_pWkBuff ? s_WkKByte * TQMC_BLOCK : TQMC_BLOCK; }
uint8_t* pass_buffer() { return s_pWkBuff ? s_pWkBuff : rddata; }

// Packs the next blocks into the pass buffer: a work buffer of k kilobytes holds k - 1 blocks,
// the internal buffer one, and either has room for the 32-byte unit of the end marker behind them.
void pack() {
  McMngSt& m = mng();
  const uint8_t* data = static_cast<const uint8_t*>(m.buffer.get());
  uint8_t* buf = pass_buffer();
  const uint32_t cap = s_pWkBuff ? static_cast<uint32_t>(s_WkKByte - 1) : 1;
  std::memset(buf, 0, s_pWkBuff ? static_cast<size_t>(pass_size()) : sizeof rddata);
  uint64_t d = g.done;
  size_t pos = 0;
  g.last = false;
  uint32_t b = 0;
  while (b < cap) {
    const bool first = g.blocks + b == 0;  // block 0 carries the size
    const uint64_t full = first ? TQMC_BLOCK0_DATA : TQMC_BLOCK_DATA;
    if (first) {
      for (int i = 0; i < 4; ++i) buf[pos + i] = static_cast<uint8_t>(g.n >> (8 * i));
      pos += 4;
    }
    const size_t len = static_cast<size_t>(std::min<uint64_t>(full, g.n - d));
    uint8_t sum = 0;
    for (size_t i = 0; i < len; ++i) {
      const uint8_t v = data[d + i];
      buf[pos + i] = v;
      sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(~v));
    }
    pos += len;
    buf[pos++] = sum;
    d += len;
    ++b;
    if (len < full || d == g.n) {
      // A full last block leaves the marker alone in the next 32-byte unit.
      buf[pos++] = 1;
      g.last = true;
      break;
    }
  }
  g.pass_bytes = static_cast<int>((pos + TQMC_UNIT - 1) / TQMC_UNIT * TQMC_UNIT);
  g.pass_data = d - g.done;
  g.pass_blocks = b;
}

void step_write() {
  McMngSt& m = mng();
  const bool data = m.func == TQMC_DATAWRITE;
  const int not_ps2 = data ? TQMC_MSG_NO_CARD : TQMC_MSG_WRITE_FAILED;
  int r;
  switch (m.step) {
    case S_CHECK:
      return card_check(not_ps2, S_FCHK);
    case S_FCHK:
      return issued(g_card->get_dir(m.port, m.slot, m.path, 0, 1, &flchk), TQMC_MSG_CARD_ERROR);
    case S_FCHK_SYNC: {
      if (!synced(&r)) return;
      if (r < 0 && r != PS2MC_FAILED) return retry(S_FCHK, dir_error(r));
      g.exists = r > 0;
      const uint64_t old = g.exists ? flchk.size : 0;
      const uint64_t have =
          static_cast<uint64_t>(std::max(m.free[m.port][m.slot], 0)) + ceil_div(old, TQMC_BLOCK);
      const uint64_t size = data ? g.length : static_cast<uint64_t>(g.n);
      const uint64_t need = ceil_div(size, TQMC_BLOCK);
      const uint64_t held = g.exists ? 0 : 2;  // the new entry's clusters
      if (!g.exists && have < 3) return fail(TQMC_MSG_NO_SPACE);
      // A seek to the length must fit the card call too.
      if (have - held < need || (data && g.length - TQMC_UNIT > INT_MAX))
        return fail(data ? TQMC_MSG_NO_SPACE : TQMC_MSG_WRITE_FAILED);
      return next(S_OPEN);
    }
    case S_OPEN:
      return issued(
          g_card->open(m.port, m.slot, m.path, g.exists ? PS2MC_RDWR : PS2MC_CREAT | PS2MC_RDWR),
          TQMC_MSG_WRITE_FAILED);
    case S_OPEN_SYNC:
      return open_synced(TQMC_MSG_WRITE_FAILED, data ? S_SEEK_END : S_WRITE);
    // Data files take their final length first.
    case S_SEEK_END:
    case S_SEEK_END_SYNC:
      return seek_step(S_SEEK_END, static_cast<int>(g.length - TQMC_UNIT), S_ZERO,
                       TQMC_MSG_WRITE_FAILED);
    case S_ZERO:
      return issued(g_card->write(fd, k_zero_unit, TQMC_UNIT), TQMC_MSG_WRITE_FAILED);
    case S_ZERO_SYNC:
      if (!synced(&r) || !written(r, TQMC_UNIT)) return;
      return next(S_SEEK_START);
    case S_SEEK_START:
    case S_SEEK_START_SYNC:
      return seek_step(S_SEEK_START, 0, S_PACK, TQMC_MSG_WRITE_FAILED);
    case S_PACK:
      pack();
      m.step = S_WRITE;
      [[fallthrough]];
    case S_WRITE:
      if (data)
        return issued(g_card->write(fd, pass_buffer(), g.pass_bytes), TQMC_MSG_WRITE_FAILED);
      if (g.done >= g.n) return close_then(TQMC_MSG_WRITE_DONE);
      g.pass_bytes = static_cast<int>(g.n - g.done);
      return issued(
          g_card->write(fd, static_cast<const uint8_t*>(m.buffer.get()) + g.done, g.pass_bytes),
          TQMC_MSG_WRITE_FAILED);
    case S_WRITE_SYNC:
      if (!synced(&r)) return;
      if (!data) {
        // Raw bytes: whatever was written counts, the rest goes in the next call.
        if (r == MC_REPLACE_FAILED) return fail(TQMC_MSG_WRITE_FAILED);
        if (r <= 0) return retry(S_WRITE, TQMC_MSG_WRITE_FAILED);
        g.done += static_cast<uint64_t>(std::min(r, g.pass_bytes));
        return next(S_WRITE);
      }
      if (!written(r, g.pass_bytes)) return;
      g.done += g.pass_data;
      g.blocks += g.pass_blocks;
      return g.last ? close_then(TQMC_MSG_WRITE_DONE) : next(S_PACK);
  }
  fail(TQMC_MSG_CARD_ERROR);
}

// ---- reading game data (6) ----

// Verifies the blocks of a pass of got bytes and copies their data; a short block ends the
// read, and so does the last of N bytes when they fill their block exactly.
void verify_pass(int got) {
  McMngSt& m = mng();
  const uint8_t* buf = pass_buffer();
  uint8_t* dst = static_cast<uint8_t*>(m.buffer.get());
  const uint64_t want = static_cast<uint64_t>(std::max(m.size, 0));
  size_t p = 0;
  for (;;) {
    const uint64_t full = g.blocks == 0 ? TQMC_BLOCK0_DATA : TQMC_BLOCK_DATA;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(full, g.n - g.done));
    if (p + len + 1 > static_cast<size_t>(got)) return fail(TQMC_MSG_READ_FAILED);  // cut short
    uint8_t sum = 0;
    for (size_t i = 0; i < len; ++i)
      sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(~buf[p + i]));
    if (sum != buf[p + len]) {
      m.info_step = CHECK_MISMATCH;
      return fail(TQMC_MSG_READ_FAILED);
    }
    if (g.done < want)
      std::memcpy(dst + g.done, buf + p,
                  static_cast<size_t>(std::min<uint64_t>(len, want - g.done)));
    g.done += len;
    ++g.blocks;
    p += len + 1;
    if (len < full || g.done == g.n) return close_then(TQMC_MSG_READ_DONE);
    if (p >= static_cast<size_t>(got)) return next(S_READ);
  }
}

void step_read() {
  McMngSt& m = mng();
  int r;
  switch (m.step) {
    case S_CHECK:
      return card_check(TQMC_MSG_NO_CARD, S_OPEN);
    case S_OPEN:
      return issued(g_card->open(m.port, m.slot, m.path, PS2MC_RDONLY), TQMC_MSG_READ_FAILED);
    case S_OPEN_SYNC:
      return open_synced(TQMC_MSG_READ_FAILED, S_SIZE);
    case S_SIZE:
      return issued(g_card->read(fd, rddata, 4), TQMC_MSG_READ_FAILED);
    case S_SIZE_SYNC:
      if (!synced(&r)) return;
      if (r < 0) return retry(S_SIZE, TQMC_MSG_READ_FAILED);
      if (r < 4) return fail(TQMC_MSG_READ_FAILED);
      g.n = static_cast<uint32_t>(rddata[0] | rddata[1] << 8 | rddata[2] << 16) |
            static_cast<uint32_t>(rddata[3]) << 24;
      g.length = data_file_length(g.n);
      g.marker = marker_offset(g.n);
      // The size comes from the card: a length that no card call can reach is a damaged file,
      // and so is one holding less than the read asked for (the rest would be left unread).
      if (g.length - TQMC_UNIT > INT_MAX) return fail(TQMC_MSG_READ_FAILED);
      if (g.n < static_cast<uint32_t>(std::max(m.size, 0))) return fail(TQMC_MSG_READ_FAILED);
      return next(S_SEEK_END);
    case S_SEEK_END:
    case S_SEEK_END_SYNC:
      return seek_step(S_SEEK_END, static_cast<int>(g.length - TQMC_UNIT), S_MARK,
                       TQMC_MSG_READ_FAILED);
    case S_MARK:
      return issued(g_card->read(fd, rddata, TQMC_UNIT), TQMC_MSG_READ_FAILED);
    case S_MARK_SYNC:
      if (!synced(&r)) return;
      if (r < 0) return retry(S_MARK, TQMC_MSG_READ_FAILED);
      // A file shorter than its size says, or without the marker, is cut or foreign.
      if (r < TQMC_UNIT || rddata[g.marker - (g.length - TQMC_UNIT)] != 1)
        return fail(TQMC_MSG_READ_FAILED);
      return next(S_SEEK_START);
    case S_SEEK_START:
    case S_SEEK_START_SYNC:
      g.pos = 4;
      return seek_step(S_SEEK_START, 4, S_READ, TQMC_MSG_READ_FAILED);
    case S_READ: {
      const uint64_t pass = static_cast<uint64_t>(pass_size() - (g.blocks == 0 ? 4 : 0));
      g.pass_bytes = static_cast<int>(std::min(pass, g.length - g.pos));
      return issued(g_card->read(fd, pass_buffer(), g.pass_bytes), TQMC_MSG_READ_FAILED);
    }
    case S_READ_SYNC:
      if (!synced(&r)) return;
      if (r < 0) return retry(S_READ, TQMC_MSG_READ_FAILED);
      g.pos += static_cast<uint64_t>(r);
      m.retry = 0;
      return verify_pass(std::min(r, g.pass_bytes));
  }
  fail(TQMC_MSG_CARD_ERROR);
}

// Queues a command: 1 while one runs, -1 for a port or slot the console does not have.
int queue(int func, int port, int slot) {
  McMngSt& m = mng();
  if (m.func) return 1;
  if (!valid(port, slot)) return -1;
  m.port = port;
  m.slot = slot;
  m.func = func;
  m.step = S_CHECK;
  m.info_step = 0;
  m.retry = 0;
  m.path = nullptr;
  m.buffer = nullptr;
  m.size = 0;
  m.result = nullptr;
  g = {};
  return 0;
}

int queue_file(int func, int port, int slot, const char* path, const void* data, int size,
               int mess) {
  const int r = queue(func, port, slot);
  if (r) return r;
  McMngSt& m = mng();
  m.path = path;
  m.buffer = const_cast<void*>(data);
  m.size = size;
  if (mess >= 0) m.mess = mess;
  g.n = static_cast<uint32_t>(std::max(size, 0));
  g.length = data_file_length(g.n);
  return 0;
}

}  // namespace

int tqmc_Init() {
  const int r = g_card->init();
  if (r) return r;
  McMngSt& m = mng();
  m.func = 0;
  m.step = 0;
  std::memset(m.info, 0, sizeof m.info);
  return 0;
}

int tqmc_GetFileInfo(int port, int slot) { return queue(TQMC_GETFILEINFO, port, slot); }

int tqmc_GetDir(int port, int slot, const char* pattern, void* table, int max, int* out) {
  const int r = queue_file(TQMC_GETDIR, port, slot, pattern, table, max, -1);
  if (!r) mng().result = out;
  return r;
}

int tqmc_DataWrite(int port, int slot, const char* path, const void* data, int size) {
  return queue_file(TQMC_DATAWRITE, port, slot, path, data, size, TQMC_MSG_WRITING);
}

int tqmc_DataRead(int port, int slot, const char* path, void* destination, int size) {
  if (!mng().func && valid(port, slot)) s_readSize = 0;
  return queue_file(TQMC_DATAREAD, port, slot, path, destination, size, TQMC_MSG_READING);
}

int tqmc_IconWrite(int port, int slot, const char* path, const void* data, int size) {
  return queue_file(TQMC_ICONWRITE, port, slot, path, data, size, TQMC_MSG_WRITING);
}

int tqmc_Format(int port, int slot) {
  const int r = queue(TQMC_FORMAT, port, slot);
  if (!r) mng().mess = TQMC_MSG_FORMATTING;
  return r;
}

int tqmc_MkDir(int port, int slot, const char* path) {
  return queue_file(TQMC_MKDIR, port, slot, path, nullptr, 0, -1);
}

int tqmc_FileChk(int port, int slot, const char* path) {
  return queue_file(TQMC_FILECHK, port, slot, path, nullptr, 0, -1);
}

int tqmc_FuncCheck() {
  McMngSt& m = mng();
  if (!m.func) return 0;
  g_end = 0;
  g_end_result = FAILED;
  if (m.step >= S_CLOSE) {
    step_close();
  } else {
    switch (m.func) {
      case TQMC_GETFILEINFO:
        step_get_file_info();
        break;
      case TQMC_GETDIR:
        step_get_dir();
        break;
      case TQMC_DATAWRITE:
      case TQMC_ICONWRITE:
        step_write();
        break;
      case TQMC_DATAREAD:
        step_read();
        break;
      case TQMC_FORMAT:
        step_format();
        break;
      case TQMC_MKDIR:
        step_mkdir();
        break;
      case TQMC_FILECHK:
        step_file_chk();
        break;
      default:
        m.mess = TQMC_MSG_CARD_ERROR;
        g_end = -1;
        g_end_result = -m.func;
    }
  }
  if (!g_end) return m.func;
  m.func = 0;
  m.step = 0;
  m.retry = 0;
  return g_end > 0 ? 0 : g_end_result;
}

int tqmc_SetWorkBuffer(void* buffer, int kilobytes) {
  if (mng().func) return 1;
  // A pass is one card call, whose length is an int.
  if (buffer && (kilobytes < 2 || kilobytes > INT_MAX / TQMC_BLOCK)) return -1;
  s_pWkBuff = static_cast<uint8_t*>(buffer);
  s_WkKByte = buffer ? kilobytes : 0;
  return 0;
}

int tqmc_MessageCheck() { return mng().mess; }
int tqmc_GetReadSize() { return static_cast<int>(std::min<uint32_t>(s_readSize, INT_MAX)); }
int tqmc_GetDirPoints() { return mng().dir_points; }

int tqmc_GetMemoryCardType(int port, int slot) {
  return valid(port, slot) ? mng().type[port][slot] : TQMC_TYPE_NONE;
}

int tqmc_GetInfoCode(int port, int slot) {
  return valid(port, slot) ? mng().info[port][slot] : PS2MC_NO_CARD;
}

int tqmc_GetFreeMemory(int port, int slot) {
  McMngSt& m = mng();
  const int type = tqmc_GetMemoryCardType(port, slot);
  const int free = valid(port, slot) ? m.free[port][slot] : 0;
  if (type == TQMC_TYPE_NONE && free == 0) {
    m.mess = TQMC_MSG_NO_CARD;
    return -1;
  }
  if (free > 2) {
    m.mess = TQMC_MSG_OK;
    return free - 2;
  }
  m.mess = TQMC_MSG_OPEN_NO_SPACE;
  return 0;
}

int tqmc_GetCardInfo(int port, int slot) {
  McMngSt& m = mng();
  const int type = tqmc_GetMemoryCardType(port, slot);
  const int info = tqmc_GetInfoCode(port, slot);
  m.mess = TQMC_MSG_NO_CARD;
  if (type == TQMC_TYPE_PS1) return -1;
  if (info <= -3) return -2;
  if (type != TQMC_TYPE_PS2 && type != TQMC_TYPE_OTHER) return -5;
  static const int k_mess[3] = {TQMC_MSG_OK, TQMC_MSG_NEW_CARD, TQMC_MSG_UNFORMATTED};
  if (type == TQMC_TYPE_OTHER || info > 0) return -6;
  m.mess = k_mess[-info];
  return -info;
}

const TqmcCard& tqmc_default_card() { return k_sce_card; }

void tqmc_reset(const TqmcCard* card) {
  g_card = card ? card : &k_sce_card;
  std::memset(&__MCMNG, 0, sizeof __MCMNG);
  fd = -1;
  s_pWkBuff = nullptr;
  s_WkKByte = 0;
  std::memset(rddata, 0, sizeof rddata);
  std::memset(&flchk, 0, sizeof flchk);
  g = {};
  s_readSize = 0;
  g_end = 0;
  g_end_result = 0;
}
