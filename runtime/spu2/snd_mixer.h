// SPU2 mixer: 2 MB of sound memory and two cores of 24 voices mixed into 48 kHz stereo, sample by
// sample as the sound chip does it (ADPCM voices, envelopes, interpolation, reverb, transfers).
// Plain C-style module, not thread-safe: every call comes from the context that runs the IOP.
// It logs nothing; bad data and register values always give defined samples.
#pragma once
#include <cstdint>

struct SndMixer;

// Events: kind 1 = an IRQ address was hit (core whose IRQ address it was), kind 2 = a DMA transfer
// or AutoDMA feed of the core ended.
using SndMixerEventFn = void (*)(void* user, int kind, int core);
// Fills `dst` with the next `bytes` bytes of the core's AutoDMA source at IOP address `iop_addr`
// (the destination is zeroed beforehand; what cannot be supplied stays zero).
using SndMixerAdmaFn = void (*)(void* user, int core, uint32_t iop_addr, void* dst, uint32_t bytes);

enum : int { SND_INTERP_GAUSS = 0, SND_INTERP_CUBIC = 1, SND_INTERP_LINEAR = 2 };
enum : int { SND_EVENT_IRQ = 1, SND_EVENT_DMA_END = 2 };
// Voice phases.
enum : int { SND_PH_OFF = 0, SND_PH_ATTACK, SND_PH_DECAY, SND_PH_SUSTAIN, SND_PH_RELEASE };

// Voice value kinds (snd_mixer_voice_set / _get).
enum : int {
  SND_V_VOLL = 0, SND_V_VOLR, SND_V_PITCH, SND_V_ADSR1, SND_V_ADSR2,
  SND_V_ENVX,  // set: level as signed 16-bit; get: level
  SND_V_OUTL, SND_V_OUTR  // read only: current left and right output
};
// Voice address kinds.
enum : int { SND_VA_START = 0, SND_VA_LOOP = 1, SND_VA_NEXT = 2 };

// Core value kinds (snd_mixer_core_set / _get).
enum : int {
  SND_C_MVOLL = 0, SND_C_MVOLR, SND_C_EVOLL, SND_C_EVOLR, SND_C_AVOLL, SND_C_AVOLR,
  SND_C_BVOLL, SND_C_BVOLR,
  SND_C_COEF8 = 8,   // coefficients 8..17 are kinds 8..17
  SND_C_MMIX = 18, SND_C_ATTR = 19, SND_C_ADMA = 20,
  SND_C_MVOLXL = 21, SND_C_MVOLXR = 22, SND_C_STAT = 23  // read only
};
// Core address kinds: 0 IRQ, 1 transfer, 2 effect start, 3 effect end, 4..25 effect offsets.
enum : int { SND_CA_IRQ = 0, SND_CA_TSA, SND_CA_ESA, SND_CA_EEA, SND_CA_OFS4 = 4 };
// Core mask kinds.
enum : int { SND_M_PMON = 0, SND_M_NON, SND_M_VMIXL, SND_M_VMIXEL, SND_M_VMIXR, SND_M_VMIXER };

// The published gaussian interpolation table and the reverb's half-band filter.
extern const int16_t snd_mixer_gauss[512];
extern const int16_t snd_mixer_reverb_fir[39];

// Module.
SndMixer* snd_mixer_create();
void snd_mixer_destroy(SndMixer* m);
void snd_mixer_reset(SndMixer* m);
void snd_mixer_set_mode(SndMixer* m, int interpolation, int effect_enable);
void snd_mixer_set_callbacks(SndMixer* m, SndMixerEventFn event, SndMixerAdmaFn adma, void* user);
int16_t* snd_mixer_ram(SndMixer* m);
uint64_t snd_mixer_frames(const SndMixer* m);

// Voices (core: bit 0 only; voice 0..23, others ignored).
void snd_mixer_voice_set(SndMixer* m, int core, int voice, int kind, uint16_t value);
uint16_t snd_mixer_voice_get(const SndMixer* m, int core, int voice, int kind);
void snd_mixer_voice_addr_set(SndMixer* m, int core, int voice, int kind, uint32_t address);
uint32_t snd_mixer_voice_addr_get(const SndMixer* m, int core, int voice, int kind);
int snd_mixer_voice_phase(const SndMixer* m, int core, int voice);
void snd_mixer_key_on(SndMixer* m, int core, uint32_t mask);
void snd_mixer_key_off(SndMixer* m, int core, uint32_t mask);

// Seams (the program itself does not call them): one ADPCM block (8 halfwords) with the given
// predictor state (taken into 16 bits), and one envelope/sweep step. `step` is either a sweep
// register's step value k (0..3, which becomes 7 - k when the decrease and negative-phase flags
// are equal, else k - 8) or a step already signed by an envelope phase (4..7 for an increase,
// -8..-5 for a decrease), before shifting; the level is taken into 16 bits, the counter into
// 0..0xFFFF, the shift into 0..31.
void snd_mixer_adpcm_decode(const int16_t* block, int32_t* s1, int32_t* s2, int16_t out[28]);
void snd_mixer_env_step(int32_t* level, int32_t* counter, int shift, int step, int exponential,
                        int decrease, int negative_phase, int rate_max);
// Which vector forms mix, for every mixer (a test seam: every form gives the same samples).
// SND_SIMD_AUTO chooses the widest the processor has, as the first snd_mixer_create does; a form
// the processor lacks is refused. Returns the previous setting, or -1 when refused.
enum : int { SND_SIMD_AUTO = 0, SND_SIMD_SSE2 = 1, SND_SIMD_AVX2 = 2, SND_SIMD_AVX512 = 3 };
int snd_mixer_simd(int which);
int snd_mixer_simd_supported(int which);  // 1 when the processor has that form

// Cores.
void snd_mixer_core_set(SndMixer* m, int core, int kind, uint16_t value);
uint16_t snd_mixer_core_get(const SndMixer* m, int core, int kind);
void snd_mixer_core_addr_set(SndMixer* m, int core, int kind, uint32_t address);
uint32_t snd_mixer_core_addr_get(const SndMixer* m, int core, int kind);
void snd_mixer_core_mask_set(SndMixer* m, int core, int kind, uint32_t mask);
uint32_t snd_mixer_core_mask_get(const SndMixer* m, int core, int kind);
uint32_t snd_mixer_endx(const SndMixer* m, int core);
void snd_mixer_endx_clear(SndMixer* m, int core, uint32_t mask);
uint16_t snd_mixer_irqinfo(const SndMixer* m);
void snd_mixer_irqinfo_set(SndMixer* m, uint16_t value);
int snd_mixer_irq_pending_mask(const SndMixer* m);

// Transfers. DMA copies at once; the transfer ends (event kind 2) at the next snd_mixer_service.
void snd_mixer_port_write(SndMixer* m, int core, const uint16_t* halfwords, int count);
uint16_t snd_mixer_port_read(SndMixer* m, int core);
void snd_mixer_dma_write(SndMixer* m, int core, const void* src, uint32_t bytes);
void snd_mixer_dma_read(SndMixer* m, int core, void* dst, uint32_t bytes);
void snd_mixer_adma_start(SndMixer* m, int core, uint32_t iop_addr, uint32_t bytes);
// Ends the pending transfers; returns the mask of cores whose DMA ended (bit 0 core 0).
int snd_mixer_service(SndMixer* m);
void snd_mixer_dma_complete(SndMixer* m, int core);
int snd_mixer_dma_pending(const SndMixer* m, int core);
int snd_mixer_dma_busy(const SndMixer* m, int core);
uint32_t snd_mixer_adma_remaining(const SndMixer* m, int core);

// Mixes n frames; `out` (or null) receives n interleaved left/right 16-bit pairs, the layout the
// sound host's mix tap passes on.
void snd_mixer_mix(SndMixer* m, int16_t* out, int n);

// The mixer's trace (a benchmark seam): every call that changes a mixer, reported before it takes
// effect, with its arguments and the bytes a DMA write or a port write brings; an AutoDMA
// refill's bytes are reported as SND_T_ADMA_DATA once the callback has filled them. Replayed in
// order on a fresh mixer (snd_mixer_trace_replay), it gives the same samples.
enum : int {
  SND_T_VOICE = 1,   // voice_set: core, a = voice | kind << 8, b = value
  SND_T_VOICE_ADDR,  // voice_addr_set: core, a = voice | kind << 8, b = address
  SND_T_KEY_ON,      // core, b = mask
  SND_T_KEY_OFF,     // core, b = mask
  SND_T_CORE,        // core_set: core, a = kind, b = value
  SND_T_CORE_ADDR,   // core_addr_set: core, a = kind, b = address
  SND_T_CORE_MASK,   // core_mask_set: core, a = kind, b = mask
  SND_T_ENDX_CLEAR,  // core, b = mask
  SND_T_IRQINFO,     // b = value
  SND_T_PORT_WRITE,  // core, data: the halfwords
  SND_T_PORT_READ,   // core
  SND_T_DMA_WRITE,   // core, data: the bytes
  SND_T_DMA_READ,    // core, b = bytes
  SND_T_ADMA_START,  // core, a = IOP address, b = bytes
  SND_T_SERVICE,
  SND_T_DMA_COMPLETE,  // core
  SND_T_MIX,           // b = frames
  SND_T_ADMA_DATA,     // core, data: what the refill's callback filled in
  SND_T_MODE,          // a = interpolation, b = effect output enable
  SND_T_RESET
};
struct SndMixerTraceRec {
  uint8_t op, core;
  uint16_t zero;
  uint32_t a, b, bytes;  // bytes: length of the data that goes with the record
};
using SndMixerTraceFn = void (*)(void* user, const SndMixerTraceRec* rec, const void* data);
void snd_mixer_set_trace(SndMixer* m, SndMixerTraceFn fn, void* user);
// Writes the mixer's trace to a file: "YRBOMIXT", a u32 format number 1, then each record (16
// bytes, little-endian) followed by its data. Returns 0 when the file cannot be made.
int snd_mixer_trace_to_file(SndMixer* m, const char* path);
// Replays one record on `m` (whose AutoDMA callback and user the replayer has set to deliver the
// trace's SND_T_ADMA_DATA records in order); a mix goes to `out` (room for b frames) or nowhere.
void snd_mixer_trace_replay(SndMixer* m, const SndMixerTraceRec* rec, const void* data, int16_t* out);
