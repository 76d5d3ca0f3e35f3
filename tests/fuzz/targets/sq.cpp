// SQ sequence files as the IOP's MIDI sequencer plays them: the file placed in IOP memory and
// bound to a port (its chunks checked), each of its first MIDI blocks selected and played tick by
// tick with the output stream emptied as the synthesizer would.
#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/iop/midi/midi.h"
#include "tests/fuzz/fuzz.h"

namespace {
constexpr uint32_t kBase = 0x100000, kTable = 0x104000, kGroups = kTable + 20, kEntries = kTable + 64,
                   kOutputs = kTable + 128, kEnv = 0x104200, kBufs = 0x105000, kSq = 0x110000;
constexpr uint32_t kBufSize = 1032;

void w32(uint32_t a, uint32_t v) { std::memcpy(iopk::Ram() + a, &v, 4); }

// A sequencer port table as the front end builds it: two ports, three output streams.
bool start() {
  std::memset(iopk::Ram() + kBase, 0, iopk::kRamSize - kBase);
  midi::SetChMsgResolver(nullptr, nullptr);
  static char name[] = "Midi_Sequencer_Module";
  iopk::ModuleArgs a{};
  a.base = kBase;
  a.argc = 1;
  a.argv[0] = name;
  if (midi::ModuleStart(&a) != 0) return false;
  w32(kTable, 2);
  w32(kTable + 4, kGroups);
  w32(kGroups, 4);
  w32(kGroups + 4, kEntries);
  w32(kGroups + 8, 3);
  w32(kGroups + 12, kOutputs);
  for (uint32_t j = 0; j < 2; ++j) w32(kEntries + 16 * j + 12, kEnv + midi::kEnvSize * j);
  for (uint32_t i = 0; i < 3; ++i) {
    w32(kOutputs + 8 * i + 4, kBufs + kBufSize * i);
    w32(kBufs + kBufSize * i, kBufSize);
  }
  return midi::Init(kTable, 4167) == 0;
}
}  // namespace

FUZZ_TARGET(sq) {
  if (size > iopk::kRamSize - kSq || !start()) return 0;
  std::memcpy(iopk::Ram() + kSq, data, size);
  w32(kEntries + 4, kSq);
  if (midi::Load(kTable, 0) != 0) return 0;
  for (uint32_t block = 0; block < 3; ++block) {
    if (midi::SelectMidi(kTable, 0, block) != 0) continue;
    midi::MidiPlaySwitch(kTable, 0, 1);
    for (int k = 0; k < 200; ++k) {
      uint32_t flags = 0;
      std::memcpy(&flags, iopk::Ram() + kEnv + midi::kFlags, 4);
      if (!(flags & midi::kPlaying)) break;
      midi::ATick(kTable);
      for (uint32_t i = 0; i < 3; ++i) w32(kBufs + kBufSize * i + 4, 0);
    }
  }
  midi::Unload(kTable, 0);
  return 0;
}
