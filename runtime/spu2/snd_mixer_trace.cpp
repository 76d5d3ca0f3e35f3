// The SPU2 mixer's trace: installing a trace function, the trace file writer and the replay of
// one record. The calls report themselves (snd_mixer.cpp, snd_mixer_run.cpp).
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/spu2/snd_mixer.h"
#include "runtime/spu2/snd_mixer_int.h"

namespace {

void put_file(void* user, const SndMixerTraceRec* rec, const void* data) {
  FILE* f = static_cast<FILE*>(user);
  uint8_t head[16];
  auto put32 = [&head](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  head[0] = rec->op;
  head[1] = rec->core;
  head[2] = head[3] = 0;
  put32(4, rec->a);
  put32(8, rec->b);
  put32(12, data ? rec->bytes : 0);
  std::fwrite(head, 1, sizeof head, f);
  if (data && rec->bytes) std::fwrite(data, 1, rec->bytes, f);
}

}  // namespace

void snd_mixer_set_trace(SndMixer* m, SndMixerTraceFn fn, void* user) {
  m->trace = fn;
  m->trace_user = fn ? user : nullptr;
}

int snd_mixer_trace_to_file(SndMixer* m, const char* path) {
  FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return 0;
  // Fully buffered; the C library flushes it at exit.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  static const uint8_t kHead[12] = {'Y', 'R', 'B', 'O', 'M', 'I', 'X', 'T', 1, 0, 0, 0};
  std::fwrite(kHead, 1, sizeof kHead, f);
  snd_mixer_set_trace(m, put_file, f);
  return 1;
}

void snd_mixer_trace_replay(SndMixer* m, const SndMixerTraceRec* r, const void* data, int16_t* out) {
  const int core = r->core & 1, voice = static_cast<int>(r->a & 0xFF), vkind = static_cast<int>(r->a >> 8);
  const int kind = static_cast<int>(r->a);
  switch (r->op) {
    case SND_T_VOICE: snd_mixer_voice_set(m, core, voice, vkind, static_cast<uint16_t>(r->b)); break;
    case SND_T_VOICE_ADDR: snd_mixer_voice_addr_set(m, core, voice, vkind, r->b); break;
    case SND_T_KEY_ON: snd_mixer_key_on(m, core, r->b); break;
    case SND_T_KEY_OFF: snd_mixer_key_off(m, core, r->b); break;
    case SND_T_CORE: snd_mixer_core_set(m, core, kind, static_cast<uint16_t>(r->b)); break;
    case SND_T_CORE_ADDR: snd_mixer_core_addr_set(m, core, kind, r->b); break;
    case SND_T_CORE_MASK: snd_mixer_core_mask_set(m, core, kind, r->b); break;
    case SND_T_ENDX_CLEAR: snd_mixer_endx_clear(m, core, r->b); break;
    case SND_T_IRQINFO: snd_mixer_irqinfo_set(m, static_cast<uint16_t>(r->b)); break;
    case SND_T_PORT_WRITE: {
      // One halfword at a time: the data need not be aligned.
      const uint8_t* p = static_cast<const uint8_t*>(data);
      for (uint32_t i = 0; p && i + 1 < r->bytes; i += 2) {
        uint16_t h;
        std::memcpy(&h, p + i, 2);
        snd_mixer_port_write(m, core, &h, 1);
      }
      break;
    }
    case SND_T_PORT_READ: snd_mixer_port_read(m, core); break;
    case SND_T_DMA_WRITE:
      if (data) snd_mixer_dma_write(m, core, data, r->bytes);
      break;
    case SND_T_DMA_READ: {
      // Into a buffer of the read's size: only what it does to the mixer matters here.
      std::vector<uint8_t> sink(r->b);
      snd_mixer_dma_read(m, core, sink.data(), r->b);
      break;
    }
    case SND_T_ADMA_START: snd_mixer_adma_start(m, core, r->a, r->b); break;
    case SND_T_SERVICE: snd_mixer_service(m); break;
    case SND_T_DMA_COMPLETE: snd_mixer_dma_complete(m, core); break;
    case SND_T_MIX: snd_mixer_mix(m, out, static_cast<int>(r->b)); break;
    case SND_T_MODE: snd_mixer_set_mode(m, static_cast<int>(r->a), static_cast<int>(r->b)); break;
    case SND_T_RESET: snd_mixer_reset(m); break;
    default: break;  // SND_T_ADMA_DATA goes to the replayer's AutoDMA callback
  }
}
