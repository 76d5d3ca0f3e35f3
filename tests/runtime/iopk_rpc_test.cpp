// IOP kernel RPC and module-start scenarios, run on both backends: each gives a fixed event log,
// the same on both. The EE side is the host code of each scenario with recorders in the hooks.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "tests/runtime/iopk_scenario.h"

namespace {

using iopk_scenario::ev;
using iopk_scenario::spawn;

constexpr uint32_t kSid = 0x101A;
constexpr uint32_t kEeSid = 0x102A;

iopk::RpcQueue g_queue;
iopk::RpcServer g_server;
iopk::RpcClient g_client;
char* g_rbuf = nullptr;   // the server's receive buffer (IOP memory)
char* g_reply = nullptr;  // its reply (IOP memory)

unsigned long long now() { return static_cast<unsigned long long>(iopk::Now()); }

char* iop_block(uint32_t size) { return static_cast<char*>(iopk::Ptr(iopk::AllocSysMemory(0, size, 0))); }

// Answers with "re:" and the text received.
void* echo(int fno, void* data, int size) {
  ev("handler fno %x size %d data %s", fno, size, static_cast<const char*>(data));
  std::snprintf(g_reply, 16, "re:%s", static_cast<const char*>(data));
  return g_reply;
}

// Never answers.
void* stuck(int fno, void*, int) {
  ev("handler fno %x sleeps", fno);
  iopk::SleepThread();
  return nullptr;
}

// Answers with nothing, at once.
void* quiet(int, void*, int) { return g_reply; }

// server_thread reads this when it first runs, so start_server has to set it before StartModule.
iopk::RpcHandler g_handler = echo;

void server_thread(void*) {
  iopk::SifInitRpc(0);
  // The queue is tied to the calling thread's id, so this must run in the same thread that goes on
  // to SifRpcLoop.
  iopk::SifSetRpcQueue(&g_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_server, kSid, g_handler, g_rbuf, nullptr, nullptr, &g_queue);
  ev("serving");
  iopk::SifRpcLoop(&g_queue);
}

// A module whose start makes the server thread (priority 25) and returns at once.
int server_module(const iopk::ModuleArgs*) {
  g_rbuf = iop_block(64);
  g_reply = iop_block(16);
  spawn(server_thread, 25);
  ev("module started");
  return 0;
}

void start_server(iopk::RpcHandler handler) {
  g_handler = handler;
  int result = -1;
  // StartModule returns as soon as server_module has returned, before the server thread has run:
  // the logs have "start" above "serving". WaitServer then lets that thread run and register, so
  // an RpcCall belongs after it.
  int index = iopk::StartModule("srv", "host0:srv.irx", 0x100, nullptr, 0, server_module, nullptr, nullptr, &result);
  ev("start %d result %d", index, result);
  ev("wait server %d", iopk::WaitServer(kSid));
}

// --- EE->IOP ---

void sc_round_trip() {
  ev("wait server %d", iopk::WaitServer(kSid));  // no module yet: at once
  start_server(echo);
  char recv[16] = {};
  // Eight bytes are exactly "re:hello" without its zero; the zeroed recv ends the string. The
  // second call asks for 9 bytes and so takes the terminator too.
  ev("call %d", iopk::RpcCall(kSid, 3, "hello", 6, recv, 8));
  ev("recv %s", recv);
  ev("call %d", iopk::RpcCall(kSid, 4, "again", 6, recv, 9));
  ev("recv %s", recv);
  ev("unknown %d", iopk::RpcCall(0x4444, 1, "x", 2, recv, 4));
}
// The arguments of ev are evaluated before its line is written, so whatever a call logs stands
// above the line with its result: "handler fno 3" comes before "call 0".
const char kRoundTrip[] =
    "0@0 wait server 0\n"
    "1@0 module started\n"
    "0@0 start 0 result 0\n"
    "2@0 serving\n"
    "0@0 wait server 1\n"
    "2@0 handler fno 3 size 6 data hello\n"
    "0@0 call 0\n"
    "0@0 recv re:hello\n"
    "2@0 handler fno 4 size 6 data again\n"
    "0@0 call 0\n"
    "0@0 recv re:again\n"
    "0@0 unknown -1\n";

void sc_time_out() {
  start_server(stuck);
  // 20000000 us is 737280000 cycles at 36.864 per us, well past the time-out at 368640000, so the
  // thread list still shows this delay. It gets id 1, free again once the module's start thread
  // has ended.
  spawn([](void*) { iopk::DelayThread(20000000); }, 30);  // another live thread, in a delay
  char recv[8];
  // A known fill: finding it unchanged shows that a timed-out call leaves the receive buffer
  // alone. RpcCall returns 0 here as well, so its result does not tell a time-out from an answer.
  std::memset(recv, 'k', sizeof recv);
  ev("call %d", iopk::RpcCall(kSid, 7, "x", 2, recv, 8));
  ev("recv %.8s", recv);
}
const char kTimeOut[] =
    "1@0 module started\n"
    "0@0 start 0 result 0\n"
    "2@0 serving\n"
    "0@0 wait server 1\n"
    "2@0 handler fno 7 sleeps\n"
    "0@368640000 log iopk: RPC 0000101a fno 7 timed out\n"
    "0@368640000 log iopk: threads at T 368640000 (cur 0, intr 0/0, irq pending 0)\n"
    "0@368640000 log    1 st  4 prio  30 wait delay/0\n"
    "0@368640000 log    2 st  4 prio  25 wait sleep/0\n"
    "0@368640000 call 0\n"
    "0@368640000 recv kkkkkkkk\n";

void sc_repeats() {
  start_server(quiet);
  char recv[4];
  // The first call sets the key and the other 63 repeat it, which leaves the clock at 0. Call 65
  // is the 64th repeat and moves time on to 12288, when the first mixing tick is due.
  for (int i = 1; i <= 64; ++i) iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  ev("64 calls, now %llu", now());
  iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  ev("65th, now %llu", now());
  // The jump starts the count again: 64 more identical calls make the next one.
  for (int i = 1; i <= 63; ++i) iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  ev("63 more, now %llu", now());
  iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  ev("64th more, now %llu", now());
  // 63 repeats are one short of a jump. The "other" call then drops that count, so the last "poll"
  // is a first call again and the clock stays at 24576.
  for (int i = 1; i <= 63; ++i) iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  iopk::RpcCall(kSid, 2, "other", 6, recv, 4);  // another key starts the count again
  iopk::RpcCall(kSid, 2, "poll", 5, recv, 4);
  ev("63, another and one, now %llu", now());
}
const char kRepeats[] =
    "1@0 module started\n"
    "0@0 start 0 result 0\n"
    "2@0 serving\n"
    "0@0 wait server 1\n"
    "0@0 64 calls, now 0\n"
    "0@12288 65th, now 12288\n"
    "0@12288 63 more, now 12288\n"
    "0@24576 64th more, now 24576\n"
    "0@24576 63, another and one, now 24576\n";

// --- IOP->EE ---

int ee_has(void*, uint32_t sid) { return sid == kEeSid; }
void ee_posted(void*, uint32_t sid) { ev("posted %x", sid); }

void ee_hooks() {
  iopk::Hooks h{};
  h.ee_has_server = ee_has;
  h.ee_rpc_posted = ee_posted;
  iopk::SetHooks(&h);
}

void sc_ee_blocking() {
  ee_hooks();
  spawn(
      [](void*) {
        // Binding to a sid that ee_has denies still returns, but leaves server at 0. The same
        // client can be bound again, and then gets a non-zero server.
        iopk::SifBindRpc(&g_client, 0x2222, 0);
        ev("bind 2222 server %x", g_client.server);
        iopk::SifBindRpc(&g_client, kEeSid, 0);
        ev("bind 102a server %x", g_client.server);
        char* buf = iop_block(32);
        std::strcpy(buf, "ask");
        // One buffer serves both ways: 16 bytes go out, and the 4-byte reply lands over "ask" with
        // no terminator. Mode 0 holds the thread here until EeRpcComplete.
        int r = iopk::SifCallRpc(&g_client, 0x30000005, 0, buf, 16, buf, 4, nullptr, nullptr);
        ev("returned %d reply %.4s", r, buf);
      },
      20);
  iopk::Advance(10);
  iopk::EeRpcRequest req{};
  ev("stat %d next %d", iopk::SifCheckStatRpc(&g_client), iopk::EeRpcNext(kEeSid, &req));
  ev("slot %d sid %x fno %x mode %u sizes %u/%u send %s", req.slot, req.sid, req.fno, req.mode, req.send_size,
     req.recv_size, static_cast<const char*>(req.send));
  // Completion goes by the slot that EeRpcNext filled in. The client reads as idle at once, but
  // the thread itself goes on only in the next Advance, still at time 10.
  iopk::EeRpcComplete(req.slot, "done");
  ev("stat %d next %d", iopk::SifCheckStatRpc(&g_client), iopk::EeRpcNext(kEeSid, nullptr));
  iopk::Advance(20);
}
const char kEeBlocking[] =
    "1@0 bind 2222 server 0\n"
    "1@0 bind 102a server 22a0\n"
    "1@0 posted 102a\n"
    "0@10 stat 1 next 1\n"
    "0@10 slot 0 sid 102a fno 30000005 mode 0 sizes 16/4 send ask\n"
    "0@10 stat 0 next 0\n"
    "1@10 returned 0 reply done\n";

void sc_ee_no_wait() {
  ee_hooks();
  spawn(
      [](void*) {
        iopk::SifBindRpc(&g_client, kEeSid, 0);
        int r = iopk::SifCallRpc(&g_client, 1, iopk::kSifNoWait, nullptr, 0, nullptr, 0,
                                 [](void* a) { ev("end callback %s", static_cast<const char*>(a)); },
                                 const_cast<char*>("arg"));
        ev("returned %d", r);
      },
      20);
  iopk::Advance(10);
  // Slot 0, as this is the first request since the reset. Completing does not run the callback
  // itself: that happens in the next Advance, with tid 0, so "completed" is logged first.
  iopk::EeRpcComplete(0, nullptr);
  ev("completed");
  iopk::Advance(11);
}
const char kEeNoWait[] =
    "1@0 posted 102a\n"
    "1@0 returned 0\n"
    "0@10 completed\n"
    "0@10 end callback arg\n";

void sc_ee_refusals() {
  iopk::Hooks h{};
  h.ee_has_server = ee_has;  // no posted hook: those lines are not what this is about
  iopk::SetHooks(&h);
  spawn(
      [](void*) {
        iopk::SifBindRpc(&g_client, 0x2222, 0);
        ev("unknown %d", iopk::SifCallRpc(&g_client, 1, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
        iopk::SifBindRpc(&g_client, kEeSid, 0);
        // These 16 requests take up every slot, and none is completed while the thread runs, so
        // the next call gets -1.
        for (int i = 0; i < 16; ++i) iopk::SifCallRpc(&g_client, i, 1, nullptr, 0, nullptr, 0, nullptr, nullptr);
        ev("17th %d", iopk::SifCallRpc(&g_client, 16, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
      },
      20);
  iopk::Advance(10);
  // This gives one slot back, which the host call below needs: with a full queue it would get -1
  // like the 17th.
  iopk::EeRpcComplete(3, nullptr);
  iopk::EeRpcComplete(3, nullptr);   // no longer in use: ignored
  iopk::EeRpcComplete(16, nullptr);  // not a slot
  iopk::EeRpcRequest req{};
  ev("next %d slot %d fno %u", iopk::EeRpcNext(kEeSid, &req), req.slot, req.fno);
  // Outside a thread a blocking call is refused after it is posted.
  ev("host call %d", iopk::SifCallRpc(&g_client, 99, 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
  // Still 1: the refusal skips only the wait, and the posted request stays open.
  ev("stat %d", iopk::SifCheckStatRpc(&g_client));
}
const char kEeRefusals[] =
    "1@0 log iopk: SifCallRpc to unknown EE server 00002222\n"
    "1@0 unknown -1\n"
    "1@0 log iopk: IOP->EE request queue full\n"
    "1@0 17th -1\n"
    "0@10 next 1 slot 0 fno 0\n"
    "0@10 log iopk: blocking call (eerpc) outside an IOP thread ignored\n"
    "0@10 host call 0\n"
    "0@10 stat 1\n";

// --- Module start ---

void sc_start_blocks() {
  int result = -1;
  uint32_t base = 0;
  int index = iopk::StartModule(
      "blocker", "host0:blocker.irx", 0x1000, nullptr, 0,
      [](const iopk::ModuleArgs* a) {
        ev("start argc %d %s", a->argc, a->argv[0]);
        // Nothing wakes this thread. StartModule gives up at 368640000 cycles, ten seconds of IOP
        // time, but still hands back index, base and a result of 0. "contexts 0" shows that the
        // stuck start thread is gone.
        iopk::SleepThread();
        ev("never");
        return 5;
      },
      nullptr, &base, &result);
  ev("index %d base %x result %d contexts %d", index, base, result, iopk::core::context_count());
  // A module without a name is found by its path. The 2-byte argument "x" becomes argv[1], after
  // the path in argv[0]. The unfinished module keeps index 0 and its memory, so this one gets
  // index 1 and a base above 0x10000 + 0x1000.
  index = iopk::StartModule(nullptr, "host0:second.irx", 0x100, "x", 2,
                            [](const iopk::ModuleArgs* a) {
                              ev("second index %d argc %d %s", a->index, a->argc, a->argv[1]);
                              return 7;
                            },
                            nullptr, &base, &result);
  ev("index %d base %x result %d", index, base, result);
  ev("bases %x %x %x", iopk::ModuleBase("blocker"), iopk::ModuleBase("host0:second.irx"), iopk::ModuleBase("none"));
}
const char kStartBlocks[] =
    "1@0 start argc 1 host0:blocker.irx\n"
    "0@368640000 log iopk: host0:blocker.irx: module_start did not finish\n"
    "0@368640000 index 0 base 10000 result 0 contexts 0\n"
    "1@368640000 second index 1 argc 2 x\n"
    "0@368640000 index 1 base 11200 result 7\n"
    "0@368640000 bases 10000 11200 0\n";

void sc_start_inside() {
  // With the server up, the -1 from RpcCall can only come from calling inside an IOP thread, not
  // from an unknown sid.
  start_server(echo);
  spawn(
      [](void*) {
        ev("start %d", iopk::StartModule("in", "in.irx", 0x100, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
        ev("call %d", iopk::RpcCall(kSid, 1, nullptr, 0, nullptr, 0));
      },
      10);
  iopk::Advance(10);
}
const char kStartInside[] =
    "1@0 module started\n"
    "0@0 start 0 result 0\n"
    "2@0 serving\n"
    "0@0 wait server 1\n"
    "1@0 log iopk: StartModule from inside the IOP ignored\n"
    "1@0 start -1\n"
    "1@0 log iopk: host entry from inside the IOP ignored\n"
    "1@0 call -1\n";

// Tests pick entries by position and take their names from the first field, so names must be
// unique and use only letters, digits and underscores, as gtest requires.
const iopk_scenario::Scenario kScenarios[] = {
    {"RoundTrip", sc_round_trip, kRoundTrip},     {"TimeOut", sc_time_out, kTimeOut},
    {"Repeats", sc_repeats, kRepeats},            {"EeBlocking", sc_ee_blocking, kEeBlocking},
    {"EeNoWait", sc_ee_no_wait, kEeNoWait},       {"EeRefusals", sc_ee_refusals, kEeRefusals},
    {"StartBlocks", sc_start_blocks, kStartBlocks}, {"StartInside", sc_start_inside, kStartInside},
};

class IopkRpcScenario : public iopk_scenario::BackendTest {};

TEST_P(IopkRpcScenario, GivesItsEventLog) { check(kScenarios); }

INSTANTIATE_TEST_SUITE_P(Backends, IopkRpcScenario, iopk_scenario::params(kScenarios), iopk_scenario::names(kScenarios));

}  // namespace
