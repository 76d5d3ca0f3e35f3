// Filling the game's data tables from the boot executable and the overlay files.
#include "runtime/boot/elfdata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "runtime/plat/gptr.h"

namespace {

constexpr uint32_t ELF_HEADER_SIZE = 52;
constexpr uint32_t PHDR_SIZE = 32;
constexpr uint32_t PT_LOAD = 1;

// Assembles the bytes by hand, lowest first, so the result depends neither on the host's byte
// order nor on the alignment of p: 34 12 00 00 gives 0x1234.
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Source bytes of a boot-executable row through the load segments, or nullptr.
const uint8_t* elf_find(const uint8_t* elf, uint32_t elf_size, uint32_t address, uint32_t length) {
  if (!elf || elf_size < ELF_HEADER_SIZE) return nullptr;
  if (elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F') return nullptr;
  // Only 32-bit little-endian files pass, the layout that the fixed offsets below and rd32 assume.
  if (elf[4] != 1 || elf[5] != 1) return nullptr;
  const uint32_t phoff = rd32(elf + 28);
  const uint32_t phentsize = rd16(elf + 42);
  const uint32_t phnum = rd16(elf + 44);
  if (phnum == 0) return nullptr;
  const uint64_t end = static_cast<uint64_t>(address) + length;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t at = static_cast<uint64_t>(phoff) + static_cast<uint64_t>(i) * phentsize;
    if (at + PHDR_SIZE > elf_size) return nullptr;
    const uint8_t* ph = elf + at;
    if (rd32(ph) != PT_LOAD) continue;
    const uint32_t offset = rd32(ph + 4);
    const uint32_t vaddr = rd32(ph + 8);
    const uint32_t filesz = rd32(ph + 16);
    // The whole row must lie in the bytes the segment has in the file. With vaddr 0x100000, offset
    // 0x1000 and filesz 0x2000, a row at 0x100010 of length 0x20 ends at 0x100030, inside
    // 0x102000, and its source is file offset 0x1010.
    if (vaddr > address || end > static_cast<uint64_t>(vaddr) + filesz) continue;
    const uint64_t file_off = static_cast<uint64_t>(address - vaddr) + offset;
    if (file_off + length > elf_size) return nullptr;
    return elf + file_off;
  }
  return nullptr;
}

ElfDataLoader g_loader = disc_load_file;

// Appends the note that a placeholder row carries no release data.
void note_placeholder(char* message, size_t size, const SpElfData& row) {
  if (!row.placeholder || !message || size == 0) return;
  // The message must already hold a terminated text; the note goes into the room left after it and
  // is cut if it is too long.
  const size_t used = std::strlen(message);
  std::snprintf(message + used, size - used, " (this build carries no table data for the release)");
}

}  // namespace

int elfdata_load(const uint8_t* elf, uint32_t elf_size, const SpElfData* rows, int count,
                 char* message, size_t message_size) {
  char scratch[8];
  if (!message || message_size == 0) {
    message = scratch;
    message_size = sizeof scratch;
  }
  message[0] = 0;
  const char* file_path = nullptr;
  uint8_t* file = nullptr;
  uint32_t file_size = 0;
  int failed = 0;

  for (int i = 0; i < count; ++i) {
    const SpElfData& row = rows[i];
    const uint8_t* src = nullptr;
    if (row.file) {
      // The last overlay file stays loaded, so consecutive rows of one file share a single load;
      // rows that alternate between files reload at each change.
      if (!file || !file_path || std::strcmp(file_path, row.file) != 0) {
        std::free(file);
        file_size = 0;
        file = g_loader(row.file, &file_size);
        file_path = file ? row.file : nullptr;
      }
      // Summed in 64 bits: src 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass
      // the size test.
      const uint64_t end = static_cast<uint64_t>(row.src) + row.length;
      if (file && end <= 0xFFFFFFFFu && end <= file_size) src = file + row.src;
      if (!src) {
        std::snprintf(message, message_size, "data table %s (%s+%#x+%#x) is not on the disc", row.name,
                      row.file, row.src, row.length);
        note_placeholder(message, message_size, row);
        failed = i + 1;
        break;
      }
    } else {
      src = elf_find(elf, elf_size, row.src, row.length);
      if (!src) {
        std::snprintf(message, message_size, "data table %s (%#x+%#x) is not in the boot ELF", row.name,
                      row.src, row.length);
        note_placeholder(message, message_size, row);
        failed = i + 1;
        break;
      }
    }
    // The check runs before the copy, so a failing row leaves its own dest unwritten while the
    // rows before it are already in place. A placeholder row stops here even if its crc matches.
    const uint32_t crc = disc_crc32(src, row.length);
    if (crc != row.crc || row.placeholder) {
      std::snprintf(message, message_size, "data table %s: crc %08x, expected %08x", row.name, crc, row.crc);
      note_placeholder(message, message_size, row);
      failed = i + 1;
      break;
    }
    if (row.length) std::memcpy(row.dest, src, row.length);
  }
  std::free(file);
  return failed;
}

void elfdata_set_loader_for_test(ElfDataLoader load) { g_loader = load ? load : disc_load_file; }

// Where a slot lies inside a table that elfdata_load fills, this must run after it, or the copy
// would overwrite the pointer word.
int elfdata_relocate(const SpElfReloc* rows, int count) {
  for (int i = 0; i < count; ++i)
    *rows[i].slot = gaddr(rows[i].value);
  return count;
}
