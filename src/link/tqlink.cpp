// The link layer: kind -1 (one console), kind 0 through the hook_ilink operation table, kinds 1
// and 2 the modem with its packet protocol and frame synchronisation, kind 3 the network adaptor.
#include <algorithm>
#include <cstring>

#include "lib/sdk/host_answers.h"
#include "runtime/log/log.h"
#include "lib/sdk/gs.h"
#include "src/link/ilink.h"
#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/menu/mvs.h"

extern "C" {
// The adaptor, the network library and timer 1: routines this build does not carry.
[[noreturn]] void Ether_Init();
[[noreturn]] void Ether_Start();
[[noreturn]] void Ether_Stop();
[[noreturn]] void Ether_Term();
[[noreturn]] void Ether_Proc();
[[noreturn]] void Ether_CheckConnect();
[[noreturn]] void Ether_GetConnectedNum();
[[noreturn]] void Ether_GetSyncIndex();
[[noreturn]] void Ether_SendData();
[[noreturn]] void Ether_SendDataSize();
[[noreturn]] void Ether_RecvData();
[[noreturn]] void Ether_RecvDataSize();
[[noreturn]] void Ether_SyncInit();
[[noreturn]] void Ether_SyncProc();
[[noreturn]] void Ether_SyncSetData();
[[noreturn]] void Ether_SyncGetData();
[[noreturn]] void Ether_SyncTerm();
[[noreturn]] void tqcom_GetIfList();
[[noreturn]] void tqcom_CnfIfCtl();
[[noreturn]] void tqcom_CnfSetConf();
[[noreturn]] void tqcom_CnfUpInterface();
[[noreturn]] void tqcom_CnfDownInterface();
[[noreturn]] void tqcom_CnfWaitEvent();
[[noreturn]] void tqcom_CnfDeleteEvent();
[[noreturn]] void tqcom_CreateSocket();
[[noreturn]] void tqcom_InitSend();
[[noreturn]] void tqcom_InitRecv();
[[noreturn]] void tqcom_TermSend();
[[noreturn]] void tqcom_TermRecv();
[[noreturn]] void tqcom_AbortSocket();
[[noreturn]] void tqcom_CloseSocket();
[[noreturn]] void tqcom_Send();
[[noreturn]] void tqcom_Recv();
[[noreturn]] void tqcom_LeftRecvSize();
[[noreturn]] void tqcom_GetLeftIopMem();
[[noreturn]] void tqcom_Proc();
[[noreturn]] void init_timer1();
[[noreturn]] void get_timer1();
}

namespace {
// The adapters below give the tqcom and timer routines the signatures LinkModemOps expects. Their
// targets are declared noreturn, so the int functions need no return statement.
int u_get_if_list(int*, int) { tqcom_GetIfList(); }
int u_if_ctl(int, int, void*, int) { tqcom_CnfIfCtl(); }
int u_set_conf(const void*) { tqcom_CnfSetConf(); }
int u_set_priority(int, int, int) { tqcom_CnfIfCtl(); }
int u_up() { tqcom_CnfUpInterface(); }
int u_down() { tqcom_CnfDownInterface(); }
int u_wait_event() { tqcom_CnfWaitEvent(); }
int u_event() { tqcom_CnfWaitEvent(); }
int u_delete_event() { tqcom_CnfDeleteEvent(); }
int u_create_socket(int, const char*) { tqcom_CreateSocket(); }
int u_init_send(int) { tqcom_InitSend(); }
int u_init_recv(int) { tqcom_InitRecv(); }
int u_term_send(int) { tqcom_TermSend(); }
int u_term_recv(int) { tqcom_TermRecv(); }
int u_abort(int) { tqcom_AbortSocket(); }
int u_close(int) { tqcom_CloseSocket(); }
int u_send(int, const void*, int) { tqcom_Send(); }
int u_recv(int, void*, int) { tqcom_Recv(); }
int u_left_recv(int) { tqcom_LeftRecvSize(); }
int u_left_iop_mem() { tqcom_GetLeftIopMem(); }
void u_proc() { tqcom_Proc(); }
void u_timer_init() { init_timer1(); }
uint32_t u_timer_get() { get_timer1(); }
}  // namespace

// Filled by position, so the order here must follow the field order of LinkModemOps.
// link_state_reset() installs this table; modem code reaches it through ops(), so pointing
// state->ops at another table changes what the modem path drives.
const LinkModemOps link_modem_unported = {
    u_get_if_list, u_if_ctl,     u_set_conf,      u_set_priority, u_up,         u_down,
    u_wait_event,  u_event,      u_delete_event,  u_create_socket, u_init_send, u_init_recv,
    u_term_send,   u_term_recv,  u_abort,         u_close,        u_send,       u_recv,
    u_left_recv,   u_left_iop_mem, u_proc,        u_timer_init,   u_timer_get,
};

LinkStateSt g_linkState;

namespace {
// The accessors below read this pointer on every call, so link_select() redirects the whole layer
// at once. A reference obtained from L(), M() or S() before a link_select() still refers to the
// earlier state.
LinkStateSt* s_cur = &g_linkState;

// Gives the default state its non-zero start values during static initialisation. It is defined
// after g_linkState, so it runs after that object has been initialised.
struct LinkStart {
  LinkStart() { link_state_reset(&g_linkState); }
} s_linkStart;

LinkStateSt& L() { return *s_cur; }
IlinkMngSt& M() { return s_cur->mng; }
IlinkSyncSt& S() { return s_cur->sync; }
const LinkModemOps& ops() { return *s_cur->ops.get(); }
int kind() { return s_cur->linkMode; }
bool modem() { return kind() == LINK_MODEM_CALL || kind() == LINK_MODEM_ANSWER; }
intptr_t ip(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The console print channel.
void con(const char* format, int a = 0, int b = 0) { ps2_scePrintf_dd(format, a, b); }

// The index is the driver number passed to tqlnk_LinkValidInterface() and also the bit number in
// the mask it returns for a negative driver. Entries are compared as prefixes, so trailing text in
// the interface's string does not matter.
const char* const k_driver_pattern[4] = {"ppp,ostmdm_s", "ppp,OMModem", "ppp,cxtmdm", "ppp,spduart"};

bool begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// strncpy leaves no terminator when the source fills the space, so the last byte is set by hand.
// size must be at least 1.
void copy_text(char* dst, size_t size, const char* src) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = '\0';
}

bool synchronising() { return S().active && (S().status & SYNC_CONNECTED); }

// Little-endian length in the first two header bytes: 0x34, 0x01 gives 0x134, or 308.
int header_length(const uint8_t* h) { return h[0] | h[1] << 8; }

// The frame slot of frame number f in the window, or null outside its 64 frames.
uint8_t* frame_slot(int f) {
  // Frames are addressed relative to the oldest one held: with baseFrame 10, frames 10 to 73 have
  // a slot. frameSize is 0 until tqlnk_LinkSyncInit() sets it, so before that every frame yields
  // null.
  const int k = f - S().baseFrame;
  if (k < 0 || k >= LNK_SYNC_FRAMES || S().frameSize <= 0) return nullptr;
  return L().window + k * S().frameSize;
}
// A slot holds one entry per player, back to back. Player 1 has no entry when the session was set
// up for one player, so callers must handle null even for a frame inside the window.
uint8_t* entry_of(int f, int player) {
  uint8_t* slot = frame_slot(f);
  if (!slot || player < 0 || player >= S().players) return nullptr;
  return slot + player * LNK_SYNC_ENTRY;
}

// The memset also wipes the buffer pointer, so it has to be set again last. playerNum and
// playerNumSet live in the same record and go back to 0 too.
void clear_sync() {
  std::memset(&S(), 0, sizeof S());
  std::memset(L().window, 0, sizeof L().window);
  S().sync_data_buf = L().window;
}

// Manager back to its start after a bring-up: queues and counters empty, nothing heard.
void mng_reset(int side) {
  // The sockets, conf, ifId, mdmStat and eventRegistered are left alone: bringup() and its caller
  // have already set them by the time this runs.
  IlinkMngSt& m = M();
  m.modemActive = 0;
  m.sendLen = m.recvLen = 0;
  m.ringWrite = m.ringRead = m.ringCount = 0;
  m.packetLen = m.pairFirstLen = m.pairWaiting = 0;
  m.linkState = LNK_SILENT;
  m.peerState = LNK_SILENT;
  m.peerSeq = 0;
  m.sendCalls = 0;
  m.sendSeq = 0;
  m.silence = 0;
  m.helloState = m.helloAck = 0;
  m.lastEvent = 0;
  m.dataPrepared = 0;
  // Packet numbers run from 0 to 255, so -1 matches none of them and means that nothing has been
  // received yet.
  m.lastDataSeq = -1;
  m.lastRxSeq = -1;
  m.index = side;
}

// Drops n bytes from the front of the send queue. The clamp makes an oversized request empty the
// queue and a zero request harmless; the ranges overlap, hence memmove.
void dequeue(int n) {
  IlinkMngSt& m = M();
  n = std::clamp(n, 0, m.sendLen);
  std::memmove(m.sendQueue, m.sendQueue + n, size_t(m.sendLen - n));
  m.sendLen -= n;
}

// ---- modem bring-up ----
int bringup() {
  IlinkMngSt& m = M();
  // Both failures clear initialised, so that tqlnk_LinkInit() can be tried again: -3 when no
  // driver is chosen, -4 when no interface matches it.
  if (L().driverID < 0) {
    m.initialised = 0;
    return -3;
  }
  const int id = tqlnk_LinkValidInterface(L().driverID);
  if (id <= 0) {
    m.initialised = 0;
    return -4;
  }
  m.ifId = id;
  // Has to follow tqlnk_LinkValidInterface(), which copies the vendor and product strings of the
  // matching interface into conf.
  ops().set_conf(&m.conf);
  ops().set_priority(id, int(0xC0000000u), 0);
  con("Set Priority start\n");
  ops().set_priority(id, int(0xC1000000u), 13);
  con("Set Priority end\n");
  // The event is registered once and survives further bring-ups; tqlnk_LinkTerm() deletes it and
  // clears the flag.
  if (!m.eventRegistered) {
    ops().wait_event();
    m.eventRegistered = 1;
  }
  if (m.sockRecv > 0) {
    uint8_t scratch[512];
    while (ops().left_recv(m.sockRecv) > 0)
      if (ops().recv(m.sockRecv, scratch, std::min(ops().left_recv(m.sockRecv), 512)) <= 0) break;
  }
  // The answering side becomes index 1 and the calling side index 0. The index selects the
  // player's own entry in each frame, and 1 - index the peer's, so the two consoles must differ.
  mng_reset(kind() == LINK_MODEM_ANSWER ? 1 : 0);
  clear_sync();
  ops().timer_init();
  return 1;
}

// The two sides get mirrored addresses: what is local to the answering console is the peer address
// of the calling one.
void fill_conf(int k) {
  LinkModemConf& c = M().conf;
  const bool answering = k == LINK_MODEM_ANSWER;
  copy_text(c.localAddress, sizeof c.localAddress, answering ? "172.16.255.101" : "172.16.255.102");
  copy_text(c.peerAddress, sizeof c.peerAddress, answering ? "172.16.255.102" : "172.16.255.101");
  copy_text(c.netmask, sizeof c.netmask, "255.255.255.0");
  if (!answering) {
    const size_t n = std::strlen(c.dial);
    // Appends four commas to the dial string. Five bytes are copied to bring the terminator along,
    // and the test keeps n + 5 within the array; a string too long for that is left unchanged.
    if (n + 4 < sizeof c.dial) std::memcpy(c.dial + n, ",,,,", 5);
  }
  c.ifWord[0] = c.ifWord[1] = 0x103;
  c.ifType = 2;
  c.answering = answering ? 1 : 0;
}

// ---- the modem step ----
int send_bytes(const void* data, int size) {
  if (M().sockSend <= 0) return -1;
  return ops().send(M().sockSend, data, size);
}

// The local entry of the next frame to send becomes the packet; an entry already behind the
// window is skipped, never read.
bool set_sync_data(uint8_t* p) {
  // The entry itself serves as the packet header. Bytes 3 to 5 and 8 to 11, written by
  // tqlnk_LinkSyncSetData(), travel as they are; length and type are stamped here, and
  // prepare_and_send() adds the sequence number and link state. False means that every frame set
  // so far has been handled.
  IlinkSyncSt& s = S();
  while (s.framesSent < s.framesSet) {
    const uint8_t* e = entry_of(s.framesSent, M().index);
    if (e) {
      std::memcpy(p, e, LNK_SYNC_ENTRY);
      p[0] = LNK_SYNC_ENTRY;
      p[1] = 0;
      p[7] = PKT_SYNC;
      ++s.framesSent;
      return true;
    }
    ++s.framesSent;
  }
  return false;
}

// Copies the head of the send queue behind the header but does not remove it; the caller dequeues
// once the packet is sent or stored. Only the low length byte is filled, so LNK_PAYLOAD must not
// exceed 255.
int set_param_data(uint8_t* p) {
  const int n = std::min(M().sendLen, LNK_PAYLOAD);
  std::memcpy(p + LNK_HEADER, M().sendQueue, size_t(n));
  p[0] = uint8_t(n);
  p[1] = 0;
  p[7] = PKT_DATA;
  return n;
}

// Advances the connection by at most one state per step while the link is silent. A failed socket
// creation leaves mdmStat unchanged, so the same state is tried again on the next step.
void setup_machine() {
  IlinkMngSt& m = M();
  const bool answering = m.index == 1;
  switch (m.mdmStat) {
    case 0:
      ops().down_interface();
      ops().up_interface();
      m.mdmStat = 1;
      break;
    case 1:
      // lastEvent keeps the latest non-zero event that mdm_proc() fetched, so an event that
      // arrived on an earlier step still counts.
      if (m.lastEvent == LNK_EVENT_UP) m.mdmStat = 2;
      break;
    case 2: {
      const int s = ops().create_socket(LNK_PORT_FIRST, m.conf.peerAddress);
      if (s <= 0) break;
      // The sides use the two ports in opposite roles: the answering console receives on the first
      // and sends on the second, the caller the other way round. Each sending socket thus faces a
      // receiving one.
      if (answering) {
        m.sockRecv = s;
        ops().init_recv(s);
      } else {
        m.sockSend = s;
        ops().init_send(s);
      }
      m.mdmStat = 3;
      break;
    }
    case 3: {
      const int s = ops().create_socket(LNK_PORT_SECOND, m.conf.peerAddress);
      if (s <= 0) break;
      if (answering) {
        m.sockSend = s;
        ops().init_send(s);
      } else {
        m.sockRecv = s;
        ops().init_recv(s);
      }
      m.mdmStat = 4;
      break;
    }
    default:
      // With both sockets open, a bare header goes out on every 30th step (sendCalls 30, 60, 90
      // and so on) until something is heard. It carries the silent state, and the peer's receive()
      // answers it by moving to LNK_HEARD.
      if (m.sendCalls % 30 == 0) send_bytes(m.packet, LNK_HEADER);
      break;
  }
}

// Prepares this step's packet and sends what is due.
void prepare_and_send() {
  // The packet is rebuilt from zero on each step. When connected, a synchronisation entry comes
  // first, then queued data, then a hello; a keepalive or idle type remains when none of these
  // applies.
  IlinkMngSt& m = M();
  uint8_t* p = m.packet;
  std::memset(p, 0, sizeof m.packet);
  p[7] = PKT_KEEPALIVE;
  ++m.sendCalls;
  int payload = 0;
  if (m.linkState == LNK_CONNECTED) {
    if (synchronising()) {
      if (!set_sync_data(p)) p[7] = PKT_IDLE;
    }
    if ((p[7] == PKT_KEEPALIVE || p[7] == PKT_IDLE) && m.sendLen > 0) payload = set_param_data(p);
    if ((p[7] == PKT_KEEPALIVE || p[7] == PKT_IDLE) && m.helloState) p[7] = PKT_HELLO;
  }
  // Both sides having heard each other completes the connection. This step alone announces
  // LNK_CONNECTING although linkState is already LNK_CONNECTED; the peer's receive() takes that
  // value as the signal to become connected itself.
  int carried = m.linkState;
  if (m.linkState == LNK_HEARD && m.peerState == LNK_HEARD) {
    m.linkState = LNK_CONNECTED;
    carried = LNK_CONNECTING;
  }
  // The state is stored as a signed byte because it can be negative; the receiver casts it back
  // through int8_t.
  p[6] = uint8_t(int8_t(carried));
  p[2] = m.sendSeq;
  if (m.linkState == LNK_SILENT) {
    setup_machine();
    return;
  }
  const uint8_t type = p[7];
  const int len = LNK_HEADER + payload;
  if (!synchronising()) {
    if (type == PKT_DATA) {
      // Outside synchronisation a data packet takes two steps: the first only sets the flag, the
      // second sends. Nothing was dequeued in between, so the packet is built again and may carry
      // bytes queued meanwhile.
      if (!m.dataPrepared) {
        m.dataPrepared = 1;
        return;
      }
      m.dataPrepared = 0;
      send_bytes(p, len);
      dequeue(payload);
      ++m.sendSeq;
      ++S().framesSent;
    } else if (type == PKT_HELLO || carried == LNK_HEARD || carried == LNK_CONNECTING) {
      send_bytes(p, LNK_HEADER);
      ++m.sendSeq;
    }
    return;
  }
  // While synchronising packets go in pairs. A waiting first half that nothing sendable follows
  // goes out with this idle packet as its partner, so that it is never held back for ever.
  const bool sendable = type == PKT_SYNC || type == PKT_DATA || type == PKT_HELLO;
  if (!m.pairWaiting) {
    if (!sendable) return;
    std::memcpy(m.pairFirst, p, size_t(len));
    m.pairFirstLen = len;
    m.pairWaiting = 1;
    // The first half now lives in pairFirst, so its bytes can leave the queue at once. It also
    // uses up a sequence number, which gives the two halves consecutive numbers, for example 5 and
    // 6.
    dequeue(payload);
    ++m.sendSeq;
    return;
  }
  // Both halves go out in one send. The second may be an idle header without payload; it takes a
  // number all the same, and sequence_ok() on the other side records it, so the next entry still
  // follows on.
  uint8_t both[2 * LNK_PACKET_BYTES];
  std::memcpy(both, m.pairFirst, size_t(m.pairFirstLen));
  std::memcpy(both + m.pairFirstLen, p, size_t(len));
  send_bytes(both, m.pairFirstLen + len);
  dequeue(payload);
  ++m.sendSeq;
  m.pairWaiting = 0;
}

// A received synchronisation entry becomes the peer's entry of the next frame to receive; one
// for a frame outside the window is dropped.
void store_entry(const uint8_t* h) {
  // The frame is given by the local count of received entries, not by anything in the header. This
  // relies on entries arriving in order and without loss, which sequence_ok() checks.
  IlinkSyncSt& s = S();
  if (!s.active) return;
  uint8_t* e = entry_of(s.framesRecv, 1 - M().index);
  if (!frame_slot(s.framesRecv)) {
    plat_log("link: dropped a synchronisation entry for frame %d outside the window from %d", s.framesRecv,
             s.baseFrame);
    return;
  }
  // e is null when the window holds a single player; the frame is still counted as received.
  if (e) std::memcpy(e, h, LNK_SYNC_ENTRY);
  ++s.framesRecv;
}

// Sequence numbers of what the peer sends while this console synchronises: consecutive. False
// (link state -1) on a gap.
bool sequence_ok(const uint8_t* h) {
  IlinkMngSt& m = M();
  // Headers sent during connection setup pass without being recorded, so they do not disturb the
  // count.
  const bool keepalive = h[7] == PKT_KEEPALIVE && int8_t(h[6]) == LNK_SILENT;
  if (keepalive) return true;
  // Only synchronisation packets are checked, but other packets also update lastRxSeq. After
  // tqlnk_LinkSyncInit() has set it to -1, any first number is accepted. The mask handles the
  // wrap: 255 is followed by 0.
  if (synchronising() && h[7] == PKT_SYNC && m.lastRxSeq >= 0) {
    const int want = (m.lastRxSeq + 1) & 0xFF;
    if (h[2] != want) {
      con(">< >< >< [ Packet No. Error, %d != %d ] >< >< ><\n", h[2], want);
      m.linkState = LNK_ERROR;
      return false;
    }
  }
  m.lastRxSeq = h[2];
  return true;
}

// Reads what waits on the receive socket. -1 on a failed read or a sequence gap.
int receive() {
  IlinkMngSt& m = M();
  if (m.sockSend <= 0 || m.sockRecv <= 0) return 0;
  const int sock = m.sockRecv;
  // An error state lasts until the next call, which turns it back into silence without reading;
  // prepare_and_send() then goes through setup_machine() again.
  if (m.linkState == LNK_ERROR) {
    m.linkState = LNK_SILENT;
    ops().proc();
    return 0;
  }
  uint8_t h[LNK_HEADER];
  // Reads at most one ring's worth of headers per call and only when a full header is waiting.
  // With the ring full, further packets stay in the socket until update_rx() has made room.
  for (int k = 0; k < LNK_RING_SLOTS && m.ringCount < LNK_RING_SLOTS && ops().left_recv(sock) >= LNK_HEADER; ++k) {
    if (ops().recv(sock, h, LNK_HEADER) != LNK_HEADER) {
      m.linkState = LNK_ERROR;
      return -1;
    }
    const int len = header_length(h);
    if (len > LNK_PAYLOAD) {
      plat_log("link: dropped a packet header with a %d-byte payload", len);
      continue;
    }
    // The first header heard only moves the link to LNK_HEARD. The loop ends there, so that
    // prepare_and_send() can report the new state on the next step before more is read.
    if (m.linkState == LNK_SILENT) {
      std::memcpy(m.ring[m.ringWrite], h, LNK_HEADER);
      m.ringWrite = (m.ringWrite + 1) % LNK_RING_SLOTS;
      ++m.ringCount;
      m.linkState = LNK_HEARD;
      break;
    }
    if (!sequence_ok(h)) return -1;
    if (h[7] == PKT_DATA) {
      m.peerState = int8_t(h[6]);
      m.peerSeq = h[2];
      uint8_t scratch[LNK_PAYLOAD];
      // A packet with the same number as the last stored one is a repeat. Its payload, like one
      // that does not fit, is still read into scratch, because otherwise the next read would take
      // payload bytes for a header.
      const bool repeat = h[2] == m.lastDataSeq;
      const bool room = m.recvLen + len <= LNK_RECV_BYTES;
      if (!repeat && !room) plat_log("link: dropped %d bytes of lobby data: the receive buffer is full", len);
      uint8_t* to = repeat || !room ? scratch : m.recvBuf + m.recvLen;
      const int r = len ? ops().recv(sock, to, len) : 0;
      if (r != len) {
        con("Data recv error, ret = %d( size = %d )\n", r, len);
      } else if (!repeat && room) {
        m.recvLen += len;
        m.lastDataSeq = h[2];
      }
    } else if (int8_t(h[6]) == LNK_CONNECTING) {
      // The peer has just connected.
      m.linkState = LNK_CONNECTED;
      m.peerState = LNK_CONNECTED;
      m.peerSeq = h[2];
    } else {
      // Nothing more is read for these packets. A synchronisation packet gives its entry size in
      // byte 0, but the entry is the header itself.
      std::memcpy(m.ring[m.ringWrite], h, LNK_HEADER);
      m.ringWrite = (m.ringWrite + 1) % LNK_RING_SLOTS;
      ++m.ringCount;
    }
  }
  ops().proc();
  return 0;
}

// Handles the queued headers in order.
void update_rx() {
  // peerState ends up as the state carried by the last queued header. A hello sets helloAck, which
  // releases the first frame in tqlnk_LinkSyncProc().
  IlinkMngSt& m = M();
  while (m.ringCount > 0) {
    const uint8_t* h = m.ring[m.ringRead];
    m.ringRead = (m.ringRead + 1) % LNK_RING_SLOTS;
    --m.ringCount;
    m.peerState = int8_t(h[6]);
    m.peerSeq = h[2];
    if (h[7] == PKT_HELLO) m.helloAck = 1;
    if (h[7] == PKT_SYNC) store_entry(h);
  }
}

// One modem step: fetch the event, wait for the timer, send, then receive. Sending comes first, so
// a state learned from the peer is answered on the following step. Returns the link state, or -1
// on an error.
int mdm_proc() {
  IlinkMngSt& m = M();
  if (!m.modemActive) return m.linkState;
  // Zero means no new event and keeps the old one. An error event therefore makes each later step
  // fail until another event replaces it or mng_reset() clears it.
  if (const int ev = ops().event()) m.lastEvent = ev;
  if (m.lastEvent == 2 || m.lastEvent == 4 || m.lastEvent == 5) {
    con("Modem Error : %d\n", m.lastEvent);
    m.linkState = LNK_ERROR;
    return -1;
  }
  // Paces the link: calls that come before the timer has passed LNK_TIMER1_TICKS change nothing
  // but the event, so callers may poll freely.
  if (ops().timer_get() <= uint32_t(LNK_TIMER1_TICKS)) return m.linkState;
  clear_timer1();
  prepare_and_send();
  // peerState stays silent until a header reports otherwise. After LNK_SILENCE_STEPS such steps in
  // a row the link falls back to silent and setup resumes.
  if (m.peerState == LNK_SILENT) {
    if (++m.silence >= LNK_SILENCE_STEPS) {
      m.silence = 0;
      m.linkState = LNK_SILENT;
    }
  } else {
    m.silence = 0;
  }
  if (receive() < 0) return -1;
  update_rx();
  return m.linkState;
}

// Drops the oldest frame: with baseFrame 10, frame 11 moves to the first slot and a zeroed slot
// opens for frame 74. Entry pointers taken before the call then refer to the following frame.
void slide() {
  IlinkSyncSt& s = S();
  const size_t frame = size_t(s.frameSize);
  std::memmove(L().window, L().window + frame, frame * (LNK_SYNC_FRAMES - 1));
  std::memset(L().window + frame * (LNK_SYNC_FRAMES - 1), 0, frame);
  ++s.baseFrame;
}
}  // namespace

LinkStateSt* link_current() { return s_cur; }
// The state is not copied or owned here, so it must outlive its selection. Null selects the
// built-in state again.
void link_select(LinkStateSt* state) { s_cur = state ? state : &g_linkState; }

void link_state_reset(LinkStateSt* state) {
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  state->linkMode = LINK_NONE;
  state->driverID = -1;
  state->reg = 50;
  state->sff = 1;
  state->ops = &link_modem_unported;
  state->mng.lastDataSeq = -1;
  state->mng.lastRxSeq = -1;
  state->sync.sync_data_buf = state->window;
}

// Clears only the manager and synchronisation records. The link mode, driver, operation table,
// pacing values and window bytes stay; with frameSize at 0 the old window bytes cannot be reached
// through frame_slot().
void link_records_clear(LinkStateSt* state) {
  std::memset(static_cast<void*>(&state->mng), 0, sizeof state->mng);
  std::memset(static_cast<void*>(&state->sync), 0, sizeof state->sync);
  state->mng.lastDataSeq = -1;
  state->mng.lastRxSeq = -1;
  state->sync.sync_data_buf = state->window;
}

int clear_timer1() {
  L().timer1Count = 0;
  return 1;
}

int tqlnk_LinkInit(int k) {
  L().linkMode = k;
  // The mode is stored even when the call is refused, so -1 selects the one-console kind while
  // returning -1.
  if (k < 0 || k > LINK_ETHER) return -1;
  if (k == LINK_ILINK) return int(tqilk_IlinkInit(0, 0, 0, 0, 0, 0));
  if (k == LINK_ETHER) Ether_Init();
  IlinkMngSt& m = M();
  if (m.initialised) return -1;
  m.initialised = 1;
  m.sockSend = m.sockRecv = 0;
  m.mdmStat = 0;
  // The answering side starts from an empty configuration. The calling side keeps its own, because
  // the dial string must have been filled in beforehand; without one the result is -2.
  if (k == LINK_MODEM_ANSWER) std::memset(&m.conf, 0, sizeof m.conf);
  if (k == LINK_MODEM_CALL && !m.conf.dial[0]) {
    m.initialised = 0;
    return -2;
  }
  fill_conf(k);
  return bringup();
}

int tqlnk_LinkStart() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkStart(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_Start();
  if (!modem()) return -1;
  // Until this flag is set, mdm_proc() returns the link state without sending or receiving.
  M().modemActive = 1;
  clear_timer1();
  return 1;
}

int tqlnk_LinkStop() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkStop(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_Stop();
  // Only the stepping stops. The sockets, queues and link state are kept, so tqlnk_LinkStart() can
  // carry on from there.
  M().modemActive = 0;
  clear_timer1();
  return 1;
}

int tqlnk_LinkTerm() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkTerm(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) return 1;
  if (!modem()) return -1;
  IlinkMngSt& m = M();
  if (!m.initialised) return -1;
  m.initialised = 0;
  if (m.sockSend > 0 && m.sockRecv > 0) {
    ops().abort_socket(m.sockSend);
    ops().abort_socket(m.sockRecv);
    ops().close_socket(m.sockSend);
    ops().close_socket(m.sockRecv);
    ops().term_send(m.sockSend);
    ops().term_recv(m.sockRecv);
  }
  m.sockSend = m.sockRecv = 0;
  ops().delete_event();
  m.eventRegistered = 0;
  ops().down_interface();
  // Wipes the addresses and dial string, then reads the device's vendor and product back, so the
  // configuration stored below holds only those two. A later outgoing call needs its dial string
  // set again.
  std::memset(&m.conf, 0, sizeof m.conf);
  if (m.ifId > 0) {
    ops().if_ctl(m.ifId, 2, m.conf.vendor, sizeof m.conf.vendor);
    ops().if_ctl(m.ifId, 3, m.conf.product, sizeof m.conf.product);
    m.conf.vendor[sizeof m.conf.vendor - 1] = m.conf.product[sizeof m.conf.product - 1] = '\0';
  }
  ops().set_conf(&m.conf);
  con("IOP MEM = %d\n", ops().left_iop_mem());
  return 1;
}

int tqlnk_LinkDestroy() {
  if (kind() == LINK_ILINK) tqilk_IlinkDestroy(0, 0, 0, 0, 0, 0);
  if (kind() == LINK_ETHER) Ether_Term();
  return 0;
}

int tqlnk_LinkReset() {
  if (kind() == LINK_ILINK) tqilk_IlinkReset(0, 0, 0, 0, 0, 0);
  return 0;
}

int tqlnk_LinkProc() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkProc(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_Proc();
  if (!modem()) return -1;
  return mdm_proc();
}

// Returns 1 when connected, 0 when not and -1 on an error. The peer may still be at LNK_HEARD,
// since the side that connects first has yet to hear that the other followed.
int tqlnk_LinkCheckConnect(int wait, int arg) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkCheckConnect(wait, arg, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_CheckConnect();
  // One console (kind -1) runs the same step: its modem never starts, so it answers 0. A wait
  // ends with an inactive modem too, whose state no further step can change.
  IlinkMngSt& m = M();
  for (;;) {
    if (mdm_proc() < 0) return -1;
    if (m.linkState == LNK_CONNECTED && (m.peerState == LNK_HEARD || m.peerState == LNK_CONNECTED)) return 1;
    if (!wait || !m.modemActive) break;
  }
  if (m.linkState == LNK_ERROR || m.linkState == LNK_SILENT) return 0;
  // A link that is only part of the way there gets up to ten more vertical syncs, with one step
  // after each, before the answer is 0.
  for (int k = 0; k < 10; ++k) {
    sceGsSyncV(0);
    if (mdm_proc() < 0) return -1;
    if (m.linkState == LNK_CONNECTED && (m.peerState == LNK_HEARD || m.peerState == LNK_CONNECTED)) return 1;
  }
  return 0;
}

int tqlnk_LinkSendData(const void* data, int size) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSendData(ip(data), size, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SendData();
  IlinkMngSt& m = M();
  // All or nothing: a block that does not fit is refused whole. Accepted bytes are only queued;
  // prepare_and_send() later sends them in pieces of at most LNK_PAYLOAD, so block boundaries are
  // not preserved.
  if (size < 0 || m.sendLen + size > LNK_QUEUE_BYTES) return -1;
  std::memcpy(m.sendQueue + m.sendLen, data, size_t(size));
  m.sendLen += size;
  return 1;
}

int tqlnk_LinkSendDataSize() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSendDataSize(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SendDataSize();
  return M().sendLen;
}

int tqlnk_LinkRecvDataSize(int peer) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkRecvDataSize(peer, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_RecvDataSize();
  return M().recvLen;
}

int tqlnk_LinkRecvData(void* buffer, int peer, int size) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkRecvData(ip(buffer), peer, size, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_RecvData();
  IlinkMngSt& m = M();
  // Asking for more than has arrived fails and takes nothing. After a successful read the
  // remaining bytes move to the front, which frees room for receive().
  if (size < 0 || m.recvLen < size) return -1;
  std::memcpy(buffer, m.recvBuf, size_t(size));
  std::memmove(m.recvBuf, m.recvBuf + size, size_t(m.recvLen - size));
  m.recvLen -= size;
  return 1;
}

int tqlnk_GetConnectedNum() {
  if (kind() == LINK_ILINK) return int(tqilk_GetConnectedNum(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_GetConnectedNum();
  return -1;
}

int tqlnk_GetIndex() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncIndex(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_GetSyncIndex();
  // The modem kinds get 0 here on both sides; tqlnk_LinkSyncIndex() is the call that tells the two
  // consoles apart.
  return 0;
}

int tqlnk_LinkSyncIndex() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncIndex(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_GetSyncIndex();
  return M().index;
}

int tqlnk_SetPlayerNum(int n) {
  // Kept in the synchronisation record but separate from players, which sizes the window.
  // clear_sync() resets it, so for the modem kinds a later tqlnk_LinkSyncInit() discards the
  // value.
  S().playerNum = n;
  S().playerNumSet = 1;
  return 1;
}
int tqlnk_GetPlayerNum() { return S().playerNum; }

int tqlnk_SetForceConnect() {
  if (!M().forceConnect) M().forceConnect = 1;
  return M().forceConnect;
}
int tqlnk_GetForceConnect() { return M().forceConnect; }
void tqlnk_SetLiveMonitor(int n) { M().liveMonitor = n; }
void tqlnk_SetOnLook(int n) { M().onLook = n; }

int tqlnk_SetCheckAlive(int on) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSetCheckAlive(on, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) {
    // Stored inverted: 1 gives 0 and any other value gives 1. The inverted value is also what is
    // returned.
    M().checkAliveOff = on != 1 ? 1 : 0;
    return M().checkAliveOff;
  }
  return 0;
}

int tqlnk_GetLinkMode() { return kind(); }
void tqlnk_InitLinkMode() { L().linkMode = LINK_NONE; }

// Works in two ways. For drivers 0 to 3 it returns the id of a matching interface and saves its
// vendor and product in conf, or -1. For a negative driver it returns a mask of the patterns
// found: patterns 2 and 3 give 4 + 8 = 12, and none gives 0.
int tqlnk_LinkValidInterface(int driver) {
  int ids[16];
  // The count is limited to the array size, so the loop stays inside ids whatever the operation
  // reports.
  const int n = std::min(ops().get_if_list(ids, 16), 16);
  if (n <= 0) return driver < 0 ? 0 : -1;
  int bits = 0;
  for (int i = 0; i < n; ++i) {
    const int id = ids[i];
    if (id <= 0) continue;
    uint8_t code0[9];
    ops().if_ctl(id, 0, code0, sizeof code0);
    char text[256] = {};
    const int r = ops().if_ctl(id, 1, text, sizeof text);
    if (r < 0) {
      con("  vendor = error[%d]\n", r);
      continue;
    }
    text[sizeof text - 1] = '\0';
    if (driver >= 0 && driver <= 3) {
      if (begins(text, k_driver_pattern[driver])) {
        LinkModemConf& c = M().conf;
        ops().if_ctl(id, 2, c.vendor, sizeof c.vendor);
        ops().if_ctl(id, 3, c.product, sizeof c.product);
        c.vendor[sizeof c.vendor - 1] = c.product[sizeof c.product - 1] = '\0';
        return id;
      }
      if (driver == 3) return -1;
    } else {
      for (int p = 0; p < 4; ++p)
        if (begins(text, k_driver_pattern[p])) bits |= 1 << p;
    }
  }
  return driver < 0 ? bits : -1;
}

int tqlnk_LinkSyncInit(int players, int size, int timeout, int flags, int mode) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncInit(players, size, timeout, flags, mode, 0));
  if (kind() == LINK_ETHER) Ether_SyncInit();
  clear_sync();
  IlinkSyncSt& s = S();
  // The clamp keeps a frame within the size the window is built for. The size argument is not used
  // for the modem kinds: an entry always takes LNK_SYNC_ENTRY bytes.
  s.players = std::clamp(players, 1, LNK_SYNC_PLAYERS);
  s.entrySize = LNK_SYNC_ENTRY;
  s.frameSize = s.players * LNK_SYNC_ENTRY;
  s.windowSize = s.players * LNK_SYNC_ENTRY * LNK_SYNC_FRAMES;
  s.status = M().linkState == LNK_CONNECTED && M().peerState == LNK_CONNECTED ? SYNC_CONNECTED : SYNC_NOT_CONNECTED;
  s.timeout = timeout;
  s.flags = flags;
  s.lag = 1;
  L().reg = 50;
  s.active = 1;
  s.firstFrame = 1;
  // A first half left over from an earlier session must not be sent with a new entry, and the
  // peer's numbering is picked up afresh from its next packet.
  M().pairWaiting = 0;
  M().pairFirstLen = 0;
  M().lastRxSeq = -1;
  return 1;
}

int tqlnk_LinkSyncStart() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncStart(0, 0, 0, 0, 0, 0));
  S().waits = 0;
  // running only enables the timeout count in tqlnk_LinkSyncProc(). Setting firstFrame makes that
  // function check for the peer's hello again before it reports frames.
  S().running = 1;
  S().firstFrame = 1;
  return 1;
}

int tqlnk_LinkSyncStop() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncStop(0, 0, 0, 0, 0, 0));
  S().running = 0;
  return 1;
}

int tqlnk_LinkSyncTerm() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncTerm(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SyncTerm();
  // Frames set but not yet sent get one more modem step, not a loop until they are gone. If that
  // step fails, synchronisation stays active.
  if (S().framesSet != S().framesSent) {
    if (!modem()) return -1;
    if (mdm_proc() < 0) return -1;
  }
  S().active = 0;
  S().status = 0;
  M().helloState = 0;
  return 1;
}

int tqlnk_LinkSyncSetData(const void* pad) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncSetData(ip(pad), 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SyncSetData();
  IlinkSyncSt& s = S();
  // Refuses a frame beyond the window: with baseFrame 10, frame 74 has to wait until
  // tqlnk_LinkSyncProc() slides. The SYNC_ROOM bit tells the caller in advance.
  if (!s.active || !frame_slot(s.framesSet)) return -1;
  if (uint8_t* e = entry_of(s.framesSet, M().index)) {
    // The low bytes of the three counters travel with the pad data. The pacing in
    // tqlnk_LinkSyncProc() reads them back later to see how far ahead this console was when it set
    // the frame.
    e[3] = uint8_t(s.framesRecv);
    e[4] = uint8_t(s.framesSet);
    e[5] = uint8_t(s.framesGot);
    std::memcpy(e + 8, pad, 4);
  }
  ++s.framesSet;
  return 1;
}

int tqlnk_LinkSyncGetData(void* out) {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncGetData(ip(out), 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SyncGetData();
  IlinkSyncSt& s = S();
  const uint8_t* slot = frame_slot(s.framesGot);
  if (!s.active || !slot) return -1;
  // Writes four bytes per player, so out needs 8 bytes for two players. Whether the peer's entry
  // has arrived is not tested here; callers should wait for SYNC_READY.
  for (int p = 0; p < s.players; ++p) std::memcpy(static_cast<uint8_t*>(out) + 4 * p, slot + p * LNK_SYNC_ENTRY + 8, 4);
  ++s.framesGot;
  return 1;
}

int tqlnk_LinkSyncProc() {
  if (kind() == LINK_ILINK) return int(tqilk_IlinkSyncProc(0, 0, 0, 0, 0, 0));
  if (kind() == LINK_ETHER) Ether_SyncProc();
  IlinkSyncSt& s = S();
  IlinkMngSt& m = M();
  LinkStateSt& l = L();
  // Works out the status bits and slides the window but does no sending or receiving; for the
  // modem kinds tqlnk_LinkProc() has to be called as well.
  ++s.calls;
  if (!s.active) return 0;
  if (!(m.linkState == LNK_CONNECTED && (m.peerState == LNK_HEARD || m.peerState == LNK_CONNECTED))) {
    s.status = SYNC_NOT_CONNECTED;
    return s.status;
  }
  s.status = SYNC_CONNECTED;
  // helloState makes prepare_and_send() send hellos. Until one has come back from the peer, the
  // status shows the connection alone, with neither SYNC_READY nor SYNC_ROOM.
  if (s.firstFrame) {
    m.helloState = 1;
    if (!m.helloAck) return s.status;
    s.firstFrame = 0;
  }
  if (s.framesGot > s.framesSet) con("ERROR GET FRAME OVER SET FRAME !!!! %d %d\n", s.framesGot, s.framesSet);
  // Slides at most one frame per call, and only past frames already taken by
  // tqlnk_LinkSyncGetData(). It comes before the room test below, so a freed slot counts at once.
  if (s.framesGot > s.baseFrame) slide();
  // With a lag of 1 the peer must be two frames beyond the last one taken: framesRecv 7 and
  // framesGot 4 give 2, which is ready, while framesRecv 5 gives 0, which is not.
  const int ahead = s.framesRecv - s.framesGot - s.lag;
  const bool ready = ahead > 0 && s.framesGot < s.framesSet;
  if (ready) {
    s.status |= SYNC_READY;
    s.waits = 0;
  } else if (s.running && ++s.waits >= LNK_SYNC_TIMEOUT_CALLS) {
    s.status |= SYNC_TIMEOUT;
    con("IlinkSyncProc timeout.( MySyncStat = %d )\n", m.linkState);
    s.waits = 0;
  }
  if (++l.cnt2 >= 120) {
    l.cnt2 = 0;
    // The early returns from here on leave out SYNC_ROOM and so hold the caller back for one call.
    // This one applies on every 120th count when 8 or more frames are waiting.
    if (ready && ahead >= 8) return s.status;
  }
  if (++l.cnt1 >= 300) {
    l.cnt1 = 0;
    const uint8_t* own = entry_of(s.framesGot, m.index);
    const uint8_t* other = entry_of(s.framesGot, 1 - m.index);
    // On every 300th count, holds back when this console had received fewer frames than the peer
    // had at the time both set this frame.
    if (ready && own && other && own[3] < other[3]) return s.status;
  }
  if (s.framesRecv > 0) {
    const uint8_t* e = entry_of(s.framesGot, m.index);
    const int d = l.reg / 10;
    // Frames set minus frames taken when this entry was written: 12 set and 7 taken give 5.
    const int lead = e ? int(e[4]) - int(e[5]) : 0;
    // The larger the lead, the shorter the countdown in sff. With reg at 50, d is 5: a lead of 10
    // exceeds 9 and cuts sff to 2, so two more calls count down and the third withholds SYNC_ROOM.
    // A countdown that is already shorter is kept.
    if (lead > d + 6) {
      if (l.sff >= 2) l.sff = 1;
    } else if (lead > d + 4) {
      if (l.sff >= 3) l.sff = 2;
    } else if (lead > d + 2) {
      if (l.sff >= 4) l.sff = 3;
    } else if (lead > d) {
      if (l.sff >= 5) l.sff = 4;
    }
    if (l.sff > 0) {
      // A long run without a withheld call lowers reg by 5, which tightens the thresholds. With d
      // at 5 that takes (16 - 5) * 300 = 3300 counted calls.
      if (l.rBack >= (16 - d) * 300) {
        l.rBack = 0;
        l.reg -= 5;
      } else {
        ++l.rBack;
      }
      if (l.sff != LNK_SFF_DISARMED) --l.sff;
    } else {
      l.sff = LNK_SFF_DISARMED;
      // Each withheld call raises reg by one, so a larger lead is gradually tolerated; the limit
      // of 75 keeps d at 7 or below.
      l.reg = std::min(l.reg + 1, 75);
      l.rBack = 0;
      return s.status;
    }
  }
  // Room requires that the next frame to set still has a slot and that no more than 63 set frames
  // are waiting to be taken.
  if (s.framesSet <= s.baseFrame + 63 && s.framesSet - s.framesGot <= 63) s.status |= SYNC_ROOM;
  return s.status;
}
