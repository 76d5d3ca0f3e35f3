// The link layer's state: one record holding the link kind, the modem manager, the frame
// synchronisation record and its window, so that a test can hold two consoles and switch between
// them. The modem's socket, interface and timer calls go through one table.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int LNK_QUEUE_BYTES = 32768;
constexpr int LNK_RECV_BYTES = 32768;
constexpr int LNK_RING_SLOTS = 64;
constexpr int LNK_RING_SLOT_BYTES = 256;
constexpr int LNK_HEADER = 12;
constexpr int LNK_PAYLOAD = 52;
constexpr int LNK_PACKET_BYTES = LNK_HEADER + LNK_PAYLOAD;
constexpr int LNK_SYNC_FRAMES = 64;
constexpr int LNK_SYNC_PLAYERS = 5;
constexpr int LNK_SYNC_ENTRY = 12;
constexpr int LNK_WINDOW_BYTES = 81920;
constexpr int LNK_SILENCE_STEPS = 150;
constexpr int LNK_SYNC_TIMEOUT_CALLS = 150;
constexpr int LNK_TIMER1_TICKS = 78124;  // the modem sends once timer 1 passes this
constexpr int LNK_PORT_FIRST = 5555;
constexpr int LNK_PORT_SECOND = 5556;
constexpr int LNK_SFF_DISARMED = 999;

// Packet types (header byte 7).
enum : uint8_t { PKT_KEEPALIVE = 1, PKT_IDLE = 2, PKT_SYNC = 3, PKT_DATA = 4, PKT_HELLO = 5 };
// Interface events the library reports.
enum : int { LNK_EVENT_UP = 3 };

// The modem's outside calls. Socket ids are above 0; counts are bytes; negative is failure.
struct LinkModemOps {
  int (*get_if_list)(int* ids, int max);                     // interface ids, their count
  int (*if_ctl)(int id, int code, void* out, int size);      // one interface value
  int (*set_conf)(const void* conf);                         // applies the configuration
  int (*set_priority)(int id, int code, int value);
  int (*up_interface)();
  int (*down_interface)();
  int (*wait_event)();                                       // registers for the events
  int (*event)();                                            // the latest event, 0 none
  int (*delete_event)();
  int (*create_socket)(int port, const char* peer_address);
  int (*init_send)(int socket);
  int (*init_recv)(int socket);
  int (*term_send)(int socket);
  int (*term_recv)(int socket);
  int (*abort_socket)(int socket);
  int (*close_socket)(int socket);
  int (*send)(int socket, const void* data, int size);
  int (*recv)(int socket, void* out, int size);
  int (*left_recv)(int socket);                              // bytes waiting
  int (*left_iop_mem)();
  void (*proc)();                                            // the library's own step
  void (*timer_init)();
  uint32_t (*timer_get)();
};
// The production table: every entry is a routine this build does not carry.
extern const LinkModemOps link_modem_unported;

// The modem configuration (the network library's interface record). The account fields stay
// empty: no account is built into the program.
struct LinkModemConf {
  char authName[64];
  char authPassword[64];
  char loginName[64];
  char loginPassword[64];
  char localAddress[16];
  char netmask[16];
  char peerAddress[16];
  char dial[128];
  char vendor[256];
  char product[256];
  int32_t ifWord[2];
  int32_t ifType;
  uint16_t answering;
  uint16_t r;
};

struct IlinkMngSt {
  uint8_t sendQueue[LNK_QUEUE_BYTES];
  int32_t sendLen;
  uint8_t recvBuf[LNK_RECV_BYTES];
  int32_t recvLen;
  uint8_t ring[LNK_RING_SLOTS][LNK_RING_SLOT_BYTES];
  int32_t ringWrite, ringRead, ringCount;
  // The packet being prepared, and the first of a pair waiting behind it.
  uint8_t packet[LNK_PACKET_BYTES];
  int32_t packetLen;
  uint8_t pairFirst[LNK_PACKET_BYTES];
  int32_t pairFirstLen;
  int32_t pairWaiting;
  int32_t linkState;
  int32_t peerState;
  int32_t peerSeq;
  int32_t sendCalls;
  uint8_t sendSeq;
  uint8_t r1[3];
  int32_t silence;
  int32_t modemActive;
  int32_t helloState;
  int32_t helloAck;
  int32_t lastEvent;
  int32_t index;  // 0 calling side, 1 answering side
  int32_t liveMonitor, onLook, forceConnect, checkAliveOff;
  // Set-up and sockets.
  int32_t initialised;
  int32_t mdmStat;
  int32_t eventRegistered;
  int32_t sockSend, sockRecv;
  int32_t ifId;
  int32_t dataPrepared;  // a data packet goes on every second preparation
  int32_t lastDataSeq;
  int32_t lastRxSeq;     // -1 none: the sequence check while synchronising
  LinkModemConf conf;
};

struct IlinkSyncSt {
  int32_t entrySize, frameSize, windowSize;
  int32_t baseFrame, framesSet, framesGot, framesSent, framesRecv;
  int32_t calls, waits;
  gptr<uint8_t> sync_data_buf;  // the window: 64 frames from the base frame
  int32_t active;
  int32_t status;
  int32_t running;
  int32_t players;
  int32_t timeout, flags;
  int32_t lag;
  int32_t firstFrame;
  int32_t playerNum, playerNumSet;
};

// Everything one console's link layer keeps.
struct LinkStateSt {
  int32_t linkMode;
  int32_t driverID;  // the modem driver, -1 none (never chosen in this build)
  IlinkMngSt mng;
  IlinkSyncSt sync;
  // The synchronisation step's counters that outlive one synchronisation run.
  int32_t reg;
  int32_t sff;
  int32_t rBack;
  int32_t cnt1, cnt2;
  uint32_t timer1Count;
  gptr<const LinkModemOps> ops;
  uint8_t window[LNK_WINDOW_BYTES];
};

extern LinkStateSt g_linkState;
// The console whose state the layer works on (g_linkState unless a test switched).
LinkStateSt* link_current();
void link_select(LinkStateSt* state);
// Puts a state back to load: kind -1, no driver, production table, counters at their start.
void link_state_reset(LinkStateSt* state);
// Empties the manager and synchronisation records as at load (a new lobby); the kind, the
// driver, the table and the synchronisation step's lasting counters stay.
void link_records_clear(LinkStateSt* state);
