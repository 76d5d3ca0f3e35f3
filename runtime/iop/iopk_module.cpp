// IOP kernel: the IRX image reader, module start and the module records.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"

namespace iopk::core {

namespace {

constexpr uint32_t kElfHeader = 52;
constexpr uint32_t kPhEntryRead = 24;  // type .. memory size: the bytes read of each entry
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtIopModule = 0x70000080;
constexpr uint32_t kModInfoName = 0x1A;
constexpr int kNameMax = 31;

constexpr uint32_t kStartStack = 0x4000;
constexpr int kStartPriority = 8;
constexpr uint32_t kStartAttr = 0x2000000;
constexpr uint64_t kStartLimit = 10 * kCyclesPerSecond;
constexpr int kArgvSlots = 16;
constexpr int kMaxArgs = 14;      // besides the path
constexpr uint32_t kArgStrings = 0x40;

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Offsets and sizes come from disc files: every range is checked in 64 bits so that a sum cannot
// wrap past the end of the image.
bool fits(uint64_t offset, uint64_t size, uint64_t length) { return offset <= length && size <= length - offset; }

struct StartRecord {
  ModuleStart start;
  ModuleArgs args;
  int32_t result;
};

void start_proc(void* p) {
  auto* r = static_cast<StartRecord*>(p);
  r->result = r->start ? r->start(&r->args) : 0;
}

struct StartWatch {
  int id;
  const StartRecord* record;
};

// The start thread ended (dormant), or is no longer ours (deleted itself).
bool start_over(const StartWatch& w) {
  const Thread& t = g.threads[w.id];
  return !t.in_use || t.argument != w.record || t.state == THS_DORMANT;
}

void copy_name(char (&out)[32], const char* name) {
  std::memset(out, 0, sizeof out);
  if (name) std::strncpy(out, name, kNameMax);
}

// Writes the argument block at addr (limit bytes available): argv of IOP addresses at its start,
// the strings from 0x40; fills args' argc and argv. False when something was cut at the limit.
bool write_arguments(uint32_t addr, uint32_t limit, const char* path, const char* bytes, int length,
                     ModuleArgs& args) {
  uint8_t* block = static_cast<uint8_t*>(Ptr(addr));
  uint32_t argv[kArgvSlots] = {};
  uint32_t pos = kArgStrings;
  bool cut = false;
  // Copies n bytes of s and a NUL as the next argument; a string that does not fit is cut to
  // what does.
  auto add = [&](const char* s, size_t n) {
    if (pos >= limit) {
      cut = true;
      return false;
    }
    if (n + 1 > limit - pos) {
      n = limit - pos - 1;
      cut = true;
    }
    std::memcpy(block + pos, s, n);
    block[pos + n] = 0;
    argv[args.argc] = addr + pos;
    args.argv[args.argc] = reinterpret_cast<char*>(block + pos);
    ++args.argc;
    pos += static_cast<uint32_t>(n + 1);
    return !cut;
  };
  args.argc = 0;
  bool more = add(path, std::strlen(path));
  int taken = 0;
  size_t at = 0;
  size_t total = length > 0 ? static_cast<size_t>(length) : 0;
  while (more && bytes && at < total && taken < kMaxArgs) {
    size_t n = strnlen(bytes + at, total - at);
    more = add(bytes + at, n);
    at += n + 1;
    ++taken;
  }
  argv[args.argc] = 0;
  args.argv[args.argc] = nullptr;
  std::memcpy(block, argv, std::min<uint32_t>(sizeof argv, limit));
  return !cut;
}

}  // namespace

}  // namespace iopk::core

namespace iopk {

using namespace core;

int ParseIrx(const void* image, size_t length, IrxInfo* out) {
  const auto* b = static_cast<const uint8_t*>(image);
  if (!b || length < kElfHeader) return -1;
  if (b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') return -1;
  const uint64_t phoff = rd32(b + 0x1C);
  const uint64_t phentsize = rd16(b + 0x2A);
  const uint32_t phnum = rd16(b + 0x2C);
  if (phnum == 0 || phentsize < kPhEntryRead) return -1;
  IrxInfo info{};
  bool have_info = false;
  bool have_load = false;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + i * phentsize;
    if (!fits(at, phentsize, length)) return -1;
    const uint8_t* ph = b + at;
    const uint32_t type = rd32(ph);
    const uint64_t offset = rd32(ph + 4);
    if (type == kPtIopModule) {
      if (!fits(offset, kModInfoName + 1, length)) return -1;
      const uint8_t* mi = b + offset;
      info.entry = rd32(mi + 0x04);
      info.gp = rd32(mi + 0x08);
      info.text_size = rd32(mi + 0x0C);
      info.data_size = rd32(mi + 0x10);
      info.bss_size = rd32(mi + 0x14);
      std::memset(info.name, 0, sizeof info.name);
      const uint64_t room = length - (offset + kModInfoName);
      for (uint64_t k = 0; k < room && k < kNameMax && mi[kModInfoName + k]; ++k)
        info.name[k] = static_cast<char>(mi[kModInfoName + k]);
      have_info = true;
    } else if (type == kPtLoad && !have_load) {
      info.load_address = rd32(ph + 8);
      info.load_memory_size = rd32(ph + 0x14);
      have_load = info.load_memory_size != 0;
    }
  }
  if (!have_info) return -1;
  const uint64_t sections = uint64_t(info.text_size) + info.data_size + info.bss_size;
  const uint64_t loaded = uint64_t(info.load_address) + info.load_memory_size;
  const uint64_t size = sections > loaded ? sections : loaded;
  if (size > UINT32_MAX) return -1;  // no 32-bit memory size: not a module that can be placed
  info.memory_size = static_cast<uint32_t>(size);
  if (out) *out = info;
  return 0;
}

int StartModule(const char* name, const char* path, uint32_t memory_size, const char* args, int arg_length,
                ModuleStart start, void* user, uint32_t* base_out, int* result_out) {
  if (inside_iop()) {
    plat_log("iopk: StartModule from inside the IOP ignored");
    return -1;
  }
  const char* shown = path ? path : "";
  uint32_t base = AllocSysMemory(0, memory_size, 0);
  if (!base) {
    plat_log("iopk: no memory for %s (%x)", shown, memory_size);
    return -1;
  }
  std::memset(Ptr(base), 0, memory_size);

  const int index = g.module_count;
  if (g.module_count < kModules) {
    ModuleRecord& m = g.modules[g.module_count++];
    copy_name(m.name, name ? name : shown);
    m.base = base;
    m.size = memory_size;
  }

  StartRecord rec{};
  rec.start = start;
  rec.args.index = index;
  rec.args.base = base;
  rec.args.size = memory_size;
  rec.args.user = user;
  const uint64_t arg_bytes = arg_length > 0 ? uint64_t(arg_length) : 0;
  const uint64_t want = (std::strlen(shown) + arg_bytes + 256 + 255) & ~uint64_t{255};
  const uint32_t block = want <= UINT32_MAX ? AllocSysMemory(0, static_cast<uint32_t>(want), 0) : 0;
  // Without a block the arguments go to address 0, and never past the reserved 64 KB there.
  const uint32_t limit = block ? static_cast<uint32_t>(want) : kReservedLow;
  if (!write_arguments(block, limit, shown, args, arg_length, rec.args))
    plat_log("iopk: %s: module arguments cut at the reserved 64 KB", shown);

  ThreadParam tp{kStartAttr, 0, start_proc, kStartStack, kStartPriority};
  const int id = CreateThread(&tp);
  if (id <= 0) return -1;
  StartThread(id, &rec);
  StartWatch watch{id, &rec};
  run_until(
      g.now + kStartLimit,
      [](void* w) {
        host_wait_step();
        return start_over(*static_cast<StartWatch*>(w)) ? 1 : 0;
      },
      &watch);

  Thread& t = g.threads[id];
  const bool ours = t.in_use && t.argument == &rec;
  const bool finished = !ours || t.state == THS_DORMANT;
  if (!finished) plat_log("iopk: %s: module_start did not finish", shown);
  if (ours) release_thread(t);  // a start function still blocked is abandoned
  reap();
  if (base_out) *base_out = base;
  if (result_out) *result_out = finished ? rec.result : 0;
  return index;
}

uint32_t ModuleBase(const char* name) {
  if (!name) return 0;
  char want[32];
  copy_name(want, name);
  for (int i = g.module_count - 1; i >= 0; --i)
    if (std::strcmp(g.modules[i].name, want) == 0) return g.modules[i].base;
  return 0;
}

}  // namespace iopk
