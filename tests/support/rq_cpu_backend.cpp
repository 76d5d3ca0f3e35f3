/*
 * Implements the render queue's backend table on plain heap memory, so that uploads, downloads,
 * copies and snapshots move real pixels while draws are merely counted. The functions share one
 * RqCpu state, which holds the targets, textures, vertex buffer and counters. Target and texture
 * ids are slot index plus one, leaving 0 for "none" or a failed call. Transfers check their
 * rectangle first, and a bad one raises the refused counter and moves nothing. rq_cpu_queue makes
 * a queue on this table, and tests then inspect its counters and pixels through rq_cpu and
 * rq_cpu_pixel.
 */
#include "tests/support/rq_cpu_backend.h"

#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_int.h"

namespace {

// Capacity of the vertex buffer in vertices, not bytes.
constexpr uint32_t RING = 65536;

RqCpu* st(void* s) { return static_cast<RqCpu*>(s); }

// Null for an id out of range or a slot not live, so callers must test the result. Id 1 is t[0]
// and id 64 is t[63].
RqCpuTarget* target(RqCpu* c, int32_t id) {
  if (id < 1 || id > RQ_CPU_TARGETS || !c->t[id - 1].live) return nullptr;
  return &c->t[id - 1];
}

// Rows run from first up to but not including end, so an empty range (end equal to first) is
// refused. A null target fails too, which lets callers pass the result of target() unchecked.
bool rows_ok(const RqCpuTarget* t, int32_t x, int32_t first, int32_t end, int32_t width) {
  return t && x >= 0 && first >= 0 && end > first && end <= t->height && width > 0 &&
         x + width <= t->width;
}

// Sets nothing up: the slot searches and the lazy vertex buffer rely on the state starting out
// zeroed.
int32_t init(void*, const RqOptions*) { return 1; }

// The counters survive; the slots, vertex buffer and snapshot id are cleared, so no freed pointer
// stays behind.
void shutdown(void* s) {
  RqCpu* c = st(s);
  for (RqCpuTarget& t : c->t) std::free(t.px);
  for (RqCpuTexture& x : c->tex) std::free(x.px);
  std::free(c->ring);
  std::memset(c->t, 0, sizeof c->t);
  std::memset(c->tex, 0, sizeof c->tex);
  c->ring = nullptr;
  c->snap = 0;
}

void enter(void* s) { st(s)->enters++; }
void leave(void* s) { st(s)->leaves++; }

uint32_t tex_create(void* s, int32_t width, int32_t height) {
  RqCpu* c = st(s);
  if (width < 1 || height < 1) {
    c->refused++;
    return 0;
  }
  // A null px marks a free slot, so the lowest free id is handed out and a destroyed texture's id
  // comes back into use. The new pixels start at zero.
  for (int i = 0; i < RQ_CPU_TEXTURES; i++)
    if (!c->tex[i].px) {
      c->tex[i].width = width;
      c->tex[i].height = height;
      c->tex[i].px = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
      return static_cast<uint32_t>(i + 1);
    }
  c->refused++;
  return 0;
}

void tex_destroy(void* s, uint32_t tex) {
  RqCpu* c = st(s);
  if (tex < 1 || tex > RQ_CPU_TEXTURES) return;
  std::free(c->tex[tex - 1].px);
  std::memset(&c->tex[tex - 1], 0, sizeof c->tex[0]);
}

// row is the source stride in pixels, not bytes, and may exceed width when the rectangle is cut
// from a wider image. In a texture 8 wide, x = 2 and y = 1 start writing at pixel 10.
void tex_update(void* s, uint32_t tex, int32_t x, int32_t y, int32_t width, int32_t height,
                const uint32_t* pixels, int32_t row) {
  RqCpu* c = st(s);
  RqCpuTexture* t = tex >= 1 && tex <= RQ_CPU_TEXTURES ? &c->tex[tex - 1] : nullptr;
  if (!t || !t->px || x < 0 || y < 0 || width < 1 || height < 1 || x + width > t->width ||
      y + height > t->height || row < width) {
    c->refused++;
    return;
  }
  c->tex_updates++;
  for (int32_t r = 0; r < height; r++)
    std::memcpy(t->px + static_cast<size_t>(y + r) * t->width + x,
                pixels + static_cast<size_t>(r) * row, static_cast<size_t>(width) * 4);
}

int32_t target_create(void* s, int32_t depth, int32_t width, int32_t height) {
  RqCpu* c = st(s);
  // Counts requests, including one refused because every slot is live.
  c->creates++;
  for (int i = 0; i < RQ_CPU_TARGETS; i++)
    if (!c->t[i].live) {
      c->t[i] = {1, depth, width, height,
                 static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width) * height, 4))};
      return i + 1;
    }
  c->refused++;
  return 0;
}

void target_destroy(void* s, int32_t id) {
  RqCpu* c = st(s);
  RqCpuTarget* t = target(c, id);
  // An id that is not live is ignored and counted neither as destroyed nor as refused.
  if (!t) return;
  c->destroys++;
  std::free(t->px);
  std::memset(t, 0, sizeof *t);
}

// The source is packed, with width pixels per row, and its first row belongs to target row first.
// With first = 2, end = 5 and width = 8 it holds 24 pixels, the amount added to up_px.
void target_upload(void* s, int32_t id, int32_t x, int32_t first, int32_t end, int32_t width,
                   const uint32_t* pixels) {
  RqCpu* c = st(s);
  RqCpuTarget* t = target(c, id);
  if (!rows_ok(t, x, first, end, width) || !pixels) {
    c->refused++;
    return;
  }
  c->uploads++;
  c->up_px += static_cast<uint64_t>(width) * (end - first);
  for (int32_t r = first; r < end; r++)
    std::memcpy(t->px + static_cast<size_t>(r) * t->width + x,
                pixels + static_cast<size_t>(r - first) * width, static_cast<size_t>(width) * 4);
}

// Reads from column 0 and packs the rows into out, which must hold width * (end - first) pixels.
// On refusal out is left untouched and the result is 0.
int32_t target_download(void* s, int32_t id, int32_t first, int32_t end, int32_t width,
                        uint32_t* out) {
  RqCpu* c = st(s);
  RqCpuTarget* t = target(c, id);
  if (!rows_ok(t, 0, first, end, width) || !out) {
    c->refused++;
    return 0;
  }
  c->downloads++;
  c->down_px += static_cast<uint64_t>(width) * (end - first);
  for (int32_t r = first; r < end; r++)
    std::memcpy(out + static_cast<size_t>(r - first) * width,
                t->px + static_cast<size_t>(r) * t->width, static_cast<size_t>(width) * 4);
  return 1;
}

// As the OpenGL backend: a plain copy between targets of one kind; colour into depth takes the
// masked 32-bit value; depth into colour writes the value, keeping alpha when asked.
void target_copy(void* s, int32_t dst, int32_t src, int32_t first, int32_t end, int32_t width,
                 uint32_t zmask, int32_t keep_alpha) {
  RqCpu* c = st(s);
  RqCpuTarget* d = target(c, dst);
  RqCpuTarget* f = target(c, src);
  if (dst == src || !rows_ok(d, 0, first, end, width) || !rows_ok(f, 0, first, end, width)) {
    c->refused++;
    return;
  }
  c->copies++;
  for (int32_t r = first; r < end; r++)
    for (int32_t x = 0; x < width; x++) {
      // Into depth, 0xFF123456 under zmask 0x00FFFFFF is stored as 0x00123456. Into colour with
      // keep_alpha, 0x00445566 over 0x80112233 gives 0x80445566.
      const uint32_t v = f->px[static_cast<size_t>(r) * f->width + x];
      uint32_t& o = d->px[static_cast<size_t>(r) * d->width + x];
      if (d->depth == f->depth)
        o = v;
      else if (d->depth)
        o = v & zmask;
      else
        o = keep_alpha ? (o & 0xFF000000u) | (v & 0xFFFFFFu) : v;
    }
}

// Copies the top left width x height corner of a colour target; depth targets are refused. The
// returned id holds until the next snapshot.
uint32_t target_snapshot(void* s, int32_t id, int32_t width, int32_t height) {
  RqCpu* c = st(s);
  RqCpuTarget* t = target(c, id);
  if (!t || t->depth || width < 1 || height < 1 || width > t->width || height > t->height) {
    c->refused++;
    return 0;
  }
  c->snapshots++;
  // Freeing the old snapshot first makes its slot available again, so the new one may get the same
  // id with other contents.
  if (c->snap) tex_destroy(s, c->snap);
  c->snap = tex_create(s, width, height);
  if (c->snap) tex_update(s, c->snap, 0, 0, width, height, t->px, t->width);
  return c->snap;
}

// Each call hands out the same buffer from index 0, overwriting earlier vertices, which is
// harmless here because draw never reads them. A request for 70000 is cut to 65536, so the caller
// must go by count.
RqGpuVert* vtx_alloc(void* s, uint32_t wanted, uint32_t* first, uint32_t* count) {
  RqCpu* c = st(s);
  if (!c->ring) c->ring = static_cast<RqGpuVert*>(std::calloc(RING, sizeof(RqGpuVert)));
  *first = 0;
  *count = wanted < RING ? wanted : RING;
  return c->ring;
}

// The batch is not looked at, so target pixels change through uploads and copies but not through
// draws.
void draw(void* s, const RqBatch*) { st(s)->draws++; }

// Reports no picture: size 0 x 0 and result 0.
int32_t display(void*, const RqDisplayIn*, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  return 0;
}

void read_output(void*, uint32_t*, int32_t, int32_t, int32_t) {}
void blit_output(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t) {}
int32_t summary(void*, char*, int32_t) { return 0; }

}  // namespace

// The entries are positional and must keep the field order of RqBackend. The last one is the size
// of the state that st() casts to.
const RqBackend rq_backend_cpu = {
    init,        shutdown,        enter,           leave,     tex_create, tex_destroy,
    tex_update,  target_create,   target_destroy,  target_upload, target_download,
    target_copy, target_snapshot, vtx_alloc,       draw,      display,    read_output,
    blit_output, summary,         nullptr,         nullptr,   nullptr,    nullptr,
    nullptr,     sizeof(RqCpu),
};

// The table has to be installed before rq_create runs. Options other than scale stay zero.
Rq* rq_cpu_queue(int32_t scale) {
  RqOptions o{};
  o.scale = scale;
  rq_backend_install(&rq_backend_cpu);
  Rq* rq = rq_create(&o);
  rq_backend_install(nullptr);
  return rq;
}

// The cast is unchecked, so the queue must have been made on this backend.
RqCpu* rq_cpu(Rq* rq) { return st(rq->be_state); }

// A result of 0 can also be a real pixel, since new targets start zeroed.
uint32_t rq_cpu_pixel(Rq* rq, int32_t id, int32_t x, int32_t y) {
  RqCpuTarget* t = target(rq_cpu(rq), id);
  if (!t || x < 0 || y < 0 || x >= t->width || y >= t->height) return 0;
  return t->px[static_cast<size_t>(y) * t->width + x];
}
