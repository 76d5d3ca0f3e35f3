// The EE sound and stream libraries against the real SIF entry points, sound host, IOP kernel and
// tqsd base module: recording handlers stand where the IOP sound modules will register (slots
// 3, 4, 5 and 10) and answer what a test scripts. Console output of the libraries is captured.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqfx {

// One call that reached a recorder.
struct Call {
  int slot;
  uint32_t command;
  int size;                   // the size the IOP received
  std::vector<uint8_t> data;  // the received bytes
  uint32_t word(int i) const;
};

// Reply bytes for a call (4 bytes of zero when no responder is set).
using Responder = std::function<std::vector<uint8_t>(const Call&)>;

// Kernel, SIF layer, sound host, the Sound_Device_Library and tqsd modules, the recorders in
// slots 3, 4, 5 and 10; the EE main thread at priority 64 so that callback threads run when
// started.
void start();
void stop();
// A test module serving 0x4010 as the stream reader will; its calls are recorded with slot
// kStreamServer.
constexpr int kStreamServer = -1;
void start_stream_server();

std::vector<Call>& calls();
// Calls of one slot, in order.
std::vector<Call> calls_of(int slot);
// Commands of one slot, in order.
std::vector<uint32_t> commands(int slot);
// One EE-side RPC call as the SIF layer passed it to the sound host.
struct EeCall {
  uint32_t sid;
  uint32_t fno;
  uint32_t ssize;
  uint32_t rsize;
  uint32_t s0;  // first sent word (0 when fewer than 4 bytes were sent)
};
std::vector<EeCall>& ee_calls();
// The EE calls with that function number.
int ee_count(uint32_t fno);

// Scripted answer for (slot, command); a plain word or bytes.
void respond(int slot, uint32_t command, Responder fn);
void reply(int slot, uint32_t command, int32_t word);
std::vector<uint8_t> words(std::initializer_list<uint32_t> w);

// What the synthesizer module answers for bank and sequence loading: its transfer buffer and SE
// packet area (allocated in IOP memory and returned), the piece copy and the SPU2 transfer result.
struct SynthAreas {
  uint32_t trans;
  uint32_t area;
};
SynthAreas answer_synth_transfers();

// A copy of bytes in low memory, where game data lies (sources of SIF DMA must be).
class Low {
 public:
  explicit Low(const std::vector<uint8_t>& bytes);
  ~Low();
  Low(const Low&) = delete;
  Low& operator=(const Low&) = delete;
  uint8_t* p;

 private:
  size_t size_;
};

// Captures what the libraries print to the console (standard output).
class Console {
 public:
  Console();
  ~Console();
  // Everything printed so far (ends the capture; a new one starts).
  std::string take();

 private:
  bool on_ = false;
};

}  // namespace tqfx
