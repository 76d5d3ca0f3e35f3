/*
 * Reads a display list the way the hardware would and turns it into a list of events that tests
 * can query. Walker::walk() first follows the DMA chain and flattens it into words, leaving a
 * marker where a labelled packet is called, then decodes those words as VIF commands and the GIF
 * data inside them. The markers are merged back in by word position, so calls and commands come
 * out in stream order. Labels must be set before the walk, since they decide which calls are
 * entered. The Walk methods only filter or print the events.
 */
#include "tests/support/dl_walker.h"

#include <cstdio>
#include <cstring>

namespace dlw {

namespace {

// A word of the flattened stream with the address it was read from, for error messages and
// data_addr; ref is true when a ref, refs or refe tag pointed to it rather than carrying it
// inline.
struct Word {
  uint32_t value, addr;
  bool ref;
};

// Words per UNPACK vector by VN and VL (V4-5 packs one vector in 16 bits).
uint32_t unpack_bits(uint32_t vn, uint32_t vl) {
  const uint32_t size[4] = {32, 16, 8, 5};
  return (vn + 1) * size[vl];
}

// A check of range and alignment only: it turns away null and small values, the upper half of the
// address space and addresses off a word boundary.
bool readable(uint32_t address) { return address >= 0x1000 && address < 0x80000000u && !(address & 3); }

// DMA tags hold 32-bit addresses that are used here as host pointers, so packets must lie in the
// low 4 GB.
const uint32_t* at(uint32_t address) { return reinterpret_cast<const uint32_t*>(uintptr_t(address)); }

}  // namespace

std::vector<std::string> Walk::calls() const {
  std::vector<std::string> out;
  for (const Event& e : events)
    if (e.kind == Ev::Call) out.push_back(e.label);
  return out;
}

// The pointers lead into this Walk's events, so the Walk must outlive them and stay unchanged.
std::vector<const Event*> Walk::of(Ev kind) const {
  std::vector<const Event*> out;
  for (const Event& e : events)
    if (e.kind == kind) out.push_back(&e);
  return out;
}

std::vector<uint64_t> Walk::regs(uint32_t reg) const {
  std::vector<uint64_t> out;
  for (const Event& e : events)
    if (e.kind == Ev::Reg && e.reg == reg) out.push_back(e.value);
  return out;
}

std::vector<const Event*> Walk::unpacks(uint32_t addr) const {
  std::vector<const Event*> out;
  for (const Event& e : events)
    if (e.kind == Ev::Unpack && e.addr == addr) out.push_back(&e);
  return out;
}

std::vector<std::string> Walk::trace() const {
  std::vector<std::string> out;
  char b[64];
  for (const Event& e : events) {
    switch (e.kind) {
      case Ev::Call: out.push_back("call:" + e.label); break;
      case Ev::Unpack: std::snprintf(b, sizeof b, "unpack:%#x", e.addr), out.push_back(b); break;
      case Ev::Reg:
        std::snprintf(b, sizeof b, "reg:%#x=%#llx", e.reg, static_cast<unsigned long long>(e.value));
        out.push_back(b);
        break;
      case Ev::Mscal: std::snprintf(b, sizeof b, "mscal:%#x", e.addr), out.push_back(b); break;
      case Ev::Mscalf: std::snprintf(b, sizeof b, "mscalf:%#x", e.addr), out.push_back(b); break;
      case Ev::Mscnt: out.push_back("mscnt"); break;
      // Other events, such as microprogram uploads, are left out of the trace.
      default: break;
    }
  }
  return out;
}

void Walker::label(const void* packet, const std::string& name) {
  label(uint32_t(reinterpret_cast<uintptr_t>(packet)), name);
}
void Walker::label(uint32_t address, const std::string& name) { labels_[address] = name; }

Walk Walker::walk(const void* start, uint32_t max_tags) const {
  return walk(uint32_t(reinterpret_cast<uintptr_t>(start)), max_tags);
}

// A bad tag address or the step limit leaves the loop, and the words gathered so far are still
// decoded; a bad ref address or a third nested call returns at once without events. ok needs both
// a proper end of the chain and a stream that decodes.
Walk Walker::walk(uint32_t start, uint32_t max_tags) const {
  Walk w;
  // 1. The DMA chain, flattened into the words VIF1 receives; named calls become markers.
  std::vector<Word> words;
  std::vector<std::pair<size_t, Event>> marks;  // events placed before words[index]
  uint32_t tadr = start, stack[2];
  int sp = 0;
  char msg[96];
  auto fail = [&](const char* what, uint32_t a) {
    std::snprintf(msg, sizeof msg, "%s at %#x", what, a);
    w.error = msg;
  };
  auto copy = [&](uint32_t from, uint32_t qwc, bool ref) {
    for (uint32_t i = 0; i < 4 * qwc; ++i) words.push_back({at(from)[i], from + 4 * i, ref});
  };
  for (;;) {
    if (w.tags++ >= max_tags) {
      fail("step limit", tadr);
      break;
    }
    if (!readable(tadr) || (tadr & 15)) {
      fail("bad address", tadr);
      break;
    }
    const uint32_t t0 = at(tadr)[0], addr = at(tadr)[1];
    // For example, 0x60000002 is id 6, ret, with 2 quadwords of data after the tag.
    const uint32_t id = (t0 >> 28) & 7, qwc = t0 & 0xFFFF;
    const uint32_t data = tadr + 16;
    auto need = [&](uint32_t a) {
      if (!readable(a) || (a & 15)) {
        fail("bad address", a);
        return false;
      }
      return true;
    };
    bool stop = false;
    switch (id) {
      case 0:  // refe
        if (!need(addr)) return w;
        copy(addr, qwc, true);
        w.end = tadr + 16, w.ok = true, stop = true;
        break;
      case 1:  // cnt
        copy(data, qwc, false);
        tadr = data + 16 * qwc;
        break;
      case 2:  // next
        copy(data, qwc, false);
        tadr = addr;
        break;
      case 3:  // ref
      case 4:  // refs
        if (!need(addr)) return w;
        copy(addr, qwc, true);
        tadr = data;
        break;
      case 5: {  // call
        copy(data, qwc, false);
        const uint32_t back = data + 16 * qwc;
        // A labelled packet is not entered or even checked for a readable address: the walk notes
        // it after the call's own data and goes on behind the tag.
        auto it = labels_.find(addr);
        if (it != labels_.end()) {
          Event e;
          e.kind = Ev::Call;
          e.addr = addr;
          e.label = it->second;
          marks.push_back({words.size(), e});
          tadr = back;
          break;
        }
        // The DMA controller has room for two return addresses, so a third nested call is an
        // error.
        if (sp >= 2) {
          fail("call stack overflow", tadr);
          return w;
        }
        stack[sp++] = back;
        tadr = addr;
        break;
      }
      case 6:  // ret
        copy(data, qwc, false);
        // With nothing to return to, ret ends the chain, so a packet that ends in ret can be
        // walked alone.
        if (sp == 0) {
          w.end = data + 16 * qwc, w.ok = true, stop = true;
        } else {
          tadr = stack[--sp];
        }
        break;
      case 7:  // end
        copy(data, qwc, false);
        w.end = data + 16 * qwc, w.ok = true, stop = true;
        break;
    }
    if (stop) break;
  }
  // 2. The VIF stream.
  size_t i = 0, m = 0;
  // Runs only between commands, so a marker that falls inside a command's data comes out after
  // that command.
  auto flush_marks = [&](size_t upto) {
    while (m < marks.size() && marks[m].first <= upto) w.events.push_back(marks[m++].second);
  };
  auto bad = [&](const char* what) {
    if (w.error.empty()) fail(what, i < words.size() ? words[i].addr : 0);
    w.ok = false;
  };
  while (i < words.size()) {
    flush_marks(i);
    const uint32_t code = words[i].value;
    const uint32_t cmd = (code >> 24) & 0x7F, num = (code >> 16) & 0xFF, imm = code & 0xFFFF;
    ++i;
    Event e;
    e.code = code;
    if (cmd >= 0x60) {
      const uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
      // The count has 8 bits, and 0 stands for 256.
      const uint32_t n = num ? num : 256;
      // Rounded up to whole words: 3 vectors of three 16-bit values are 144 bits, hence 5 words.
      const uint32_t nwords = (n * unpack_bits(vn, vl) + 31) / 32;
      if (i + nwords > words.size()) return bad("unpack data past the chain"), w;
      e.kind = Ev::Unpack;
      // An immediate of 0x8010 gives address 0x10 with the relative flag, bit 15, set.
      e.addr = imm & 0x3FF;
      e.num = n;
      e.relative = (imm & 0x8000) != 0;
      e.data_addr = nwords ? words[i].addr : 0;
      e.referenced = nwords != 0;
      for (uint32_t k = 0; k < nwords; ++k) {
        e.data.push_back(words[i + k].value);
        e.referenced = e.referenced && words[i + k].ref;
      }
      i += nwords;
      w.events.push_back(e);
      continue;
    }
    switch (cmd) {
      case 0x14: e.kind = Ev::Mscal, e.addr = imm; break;
      case 0x15: e.kind = Ev::Mscalf, e.addr = imm; break;
      case 0x17: e.kind = Ev::Mscnt; break;
      // These commands carry operand words, which must be stepped over or they would be read as
      // commands.
      case 0x20: i += 1; break;
      case 0x30: case 0x31: i += 4; break;
      case 0x4A: e.kind = Ev::Mpg, i += 2 * (num ? num : 256); break;
      case 0x50:
      case 0x51: {
        // An immediate of 0 stands for 65536 quadwords.
        const uint32_t qwc = imm ? imm : 65536;
        if (i + 4 * qwc > words.size()) return bad("direct data past the chain"), w;
        w.events.push_back(e);
        // GIF packets: A+D writes are listed, other data skipped.
        size_t q = i;
        const size_t endq = i + 4 * qwc;
        while (q + 4 <= endq) {
          const uint64_t tag = uint64_t(words[q].value) | uint64_t(words[q + 1].value) << 32;
          const uint64_t regs = uint64_t(words[q + 2].value) | uint64_t(words[q + 3].value) << 32;
          q += 4;
          const uint32_t nloop = tag & 0x7FFF, flg = (tag >> 58) & 3;
          // A register count of 0 stands for 16.
          const uint32_t nreg = ((tag >> 60) & 0xF) ? uint32_t((tag >> 60) & 0xF) : 16;
          // Packed data takes one quadword per register. Descriptor 0xE is A+D: the value is in
          // the first two words and the register number in the third.
          if (flg == 0) {
            for (uint32_t l = 0; l < nloop && q + 4 <= endq; ++l)
              for (uint32_t r = 0; r < nreg && q + 4 <= endq; ++r, q += 4)
                if (((regs >> (4 * r)) & 0xF) == 0xE) {
                  Event g;
                  g.kind = Ev::Reg;
                  g.reg = words[q + 2].value & 0xFF;
                  g.value = uint64_t(words[q].value) | uint64_t(words[q + 1].value) << 32;
                  w.events.push_back(g);
                }
          } else if (flg == 1) {
            // Register lists pack two 64-bit values to a quadword, rounded up: 3 loops of 3
            // registers are 9 values, so 5 quadwords or 20 words.
            q += 2 * ((size_t(nloop) * nreg + 1) / 2) * 2;
          } else {
            q += 4 * size_t(nloop);
          }
        }
        // Decoding goes on right after the direct data, whatever the tags inside added up to.
        i = endq;
        continue;
      }
      default: break;
    }
    w.events.push_back(e);
  }
  // Places the calls that come after the last command.
  flush_marks(words.size());
  return w;
}

}  // namespace dlw
