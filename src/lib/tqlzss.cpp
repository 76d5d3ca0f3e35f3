/*
 * Decodes LZSS streams and unwraps the container that carries them. Gfz_Uncompress picks the
 * container kind by its magic and either copies the body or hands it to TqLZSSUncompress. The
 * decoder keeps no state between calls: the output written so far is itself the window that
 * references copy from. The declared size in the stream header bounds each write, and only an end
 * marker exactly at that size counts as success.
 */
#include "src/lib/tqlzss.h"

#include <cstring>

#include "runtime/log/log.h"

namespace {
constexpr uint32_t WINDOW = 4096;
constexpr uint32_t MAX_REF = 16;

// A group of eight tokens needs at most 16 input bytes and writes at most 128 output bytes.
constexpr uint32_t GROUP_IN = 16;
constexpr uint32_t GROUP_OUT = 8 * MAX_REF;

// Assembling from single bytes needs no alignment and ignores host byte order: 00 00 12 34 gives
// 4660.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int fail(const char* why, uint32_t at) {
  plat_log("tqlzss: %s at output byte %u", why, at);
  return -1;
}
// The fast group's 16-byte copies may have written bytes past the output so far: a stream that
// ends before its declared size is refused, so no caller takes those bytes for decoded ones.
int end_marker(const uint8_t* op, const uint8_t* oend, const uint8_t* o0) {
  if (op != oend) return fail("end marker before the declared size", uint32_t(op - o0));
  return int(op - o0);
}
}  // namespace

int TqLZSSGetUncompressSize(const void* data, uint32_t data_size) {
  if (!data || data_size < TQLZSS_HEADER) return -1;
  const uint32_t n = be32(static_cast<const uint8_t*>(data) + 4);
  // A larger value would turn negative as an int and be mistaken for the -1 of a failure.
  return n > 0x7FFFFFFFu ? -1 : static_cast<int>(n);
}

int TqLZSSUncompress(void* out, uint32_t out_size, const void* data, uint32_t data_size) {
  const int declared = TqLZSSGetUncompressSize(data, data_size);
  if (declared < 0 || !out) return fail("bad header", 0);
  const uint8_t* ip = static_cast<const uint8_t*>(data);
  const uint8_t* const iend = ip + data_size;
  uint8_t* const o0 = static_cast<uint8_t*>(out);
  if (uint32_t(declared) > out_size) return fail("declared size past the output", 0);
  uint8_t* const oend = o0 + declared;

  // The subtraction below cannot wrap, since TqLZSSGetUncompressSize has already refused data
  // shorter than the header.
  if (ip[11] == 1) {  // stored
    if (uint32_t(declared) > data_size - TQLZSS_HEADER) return fail("stored data cut", 0);
    std::memcpy(o0, ip + TQLZSS_HEADER, uint32_t(declared));
    return declared;
  }
  ip += TQLZSS_HEADER;
  uint8_t* op = o0;
  for (;;) {
    if (ip >= iend) return fail("input ends before the end marker", uint32_t(op - o0));
    // Flags are used from the lowest bit up: 0x05 makes the first and third tokens references and
    // the other six literals.
    const unsigned flags = *ip++;
    // Fast group: enough input and output for eight tokens, and the window is full, so every
    // reference lies inside the bytes already written.
    if (size_t(iend - ip) >= GROUP_IN && size_t(oend - op) >= GROUP_OUT && op - o0 >= WINDOW) {
      for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
        if (!(flags & bit)) {
          *op++ = *ip++;
          continue;
        }
        const unsigned b0 = ip[0], b1 = ip[1];
        ip += 2;
        // A zero low nibble is the end marker, so references have lengths 2 to 16.
        if (!(b1 & 15)) return end_marker(op, oend, o0);
        const unsigned len = (b1 & 15) + 1;
        // The 12-bit offset counts from the window's start, not back from op. Bytes FF F3 give
        // offset 4095 and length 4, so src is op - 1 and the last byte is repeated four times.
        const uint8_t* src = op - WINDOW + (b0 << 4 | b1 >> 4);
        if (op - src >= ptrdiff_t(MAX_REF)) {
          std::memcpy(op, src, MAX_REF);  // the group's room covers the full 16 bytes
        } else {
          // Source and destination overlap here; copying forward byte by byte lets later reads see
          // bytes just written, which memcpy does not guarantee.
          for (unsigned i = 0; i < len; ++i) op[i] = src[i];
        }
        op += len;
      }
      continue;
    }
    for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
      if (!(flags & bit)) {
        if (ip >= iend) return fail("input ends before the end marker", uint32_t(op - o0));
        if (op >= oend) return fail("stream writes past its size", uint32_t(op - o0));
        *op++ = *ip++;
        continue;
      }
      if (iend - ip < 2) return fail("input ends before the end marker", uint32_t(op - o0));
      const unsigned b0 = ip[0], b1 = ip[1];
      ip += 2;
      if (!(b1 & 15)) return end_marker(op, oend, o0);
      const unsigned len = (b1 & 15) + 1;
      const uint32_t pos = uint32_t(op - o0);
      // Until 4096 bytes are out, offsets count from the output's start: offset 2 means byte 2 at
      // pos 10, but byte 906 at pos 5000.
      const uint32_t base = pos >= WINDOW ? pos - WINDOW : 0;
      const uint32_t from = base + (b0 << 4 | b1 >> 4);
      if (from >= pos) return fail("reference to bytes not written yet", pos);
      if (len > size_t(oend - op)) return fail("stream writes past its size", pos);
      for (unsigned i = 0; i < len; ++i) op[i] = o0[from + i];
      op += len;
    }
  }
}

int Gfz_Uncompress(const void* container, uint32_t container_size, void* out, uint32_t out_size) {
  if (!container || container_size < GFZ_HEADER) {
    plat_log("gfz: container of %u bytes, below its header", container_size);
    return -1;
  }
  const uint8_t* c = static_cast<const uint8_t*>(container);
  // Nine bytes include the terminating zero, so a longer name with the same beginning does not
  // match.
  const bool lzs = std::memcmp(c, "tqliblzs", 9) == 0;
  const bool raw = std::memcmp(c, "rawdata", 8) == 0;
  if (!lzs && !raw) {
    plat_log("gfz: unknown container %.8s", reinterpret_cast<const char*>(c));
    return -1;
  }
  uint32_t total;
  // Host byte order, unlike the stream's size field. The total includes the header: 48 leaves a
  // body of 16.
  std::memcpy(&total, c + 16, 4);
  if (total < GFZ_HEADER || total > container_size) {
    plat_log("gfz: total size %u outside 32..%u", total, container_size);
    return -1;
  }
  const uint32_t body = total - GFZ_HEADER;
  if (lzs) return TqLZSSUncompress(out, out_size, c + GFZ_HEADER, body) < 0 ? -1 : 0;
  if (body > out_size) {
    plat_log("gfz: %u bytes of raw data, room for %u", body, out_size);
    return -1;
  }
  if (body) std::memcpy(out, c + GFZ_HEADER, body);
  return 0;
}
