// Synthesizer module: all state lives in the module's IOP memory block and is reached only through
// the accessors below, by IOP address.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopmem.h"
#include "runtime/iop/sd.h"

namespace hsyn {

// Offsets inside the module block.
constexpr uint32_t kBlockSize = 0xF152;
constexpr uint32_t kOffLfoWave = 46880;
constexpr uint32_t kOffRand = 47280;
constexpr uint32_t kOffLogRing = 47296;
constexpr uint32_t kOffWork = 47376;
constexpr uint32_t kOffVoices = 47520;
constexpr uint32_t kOffWaitLists = 61728;
constexpr uint32_t kVoiceSize = 296;
constexpr int kVoicesPerCore = 24;

// Work area offsets (from W).
namespace w {
constexpr uint32_t kFree = 0, kTick = 16, kNoise = 24, kKeyOn = 32, kReserved = 48, kPlaying = 64,
                   kStatBuf = 80, kEnvChecked = 84, kKeyOff = 88, kDry = 96, kResList = 112, kLastCore = 128,
                   kLastVoice = 129, kSeLimit = 130, kSeInUse = 14368, kFreeCount = 14376, kEffMix = 14384,
                   kMono = 14400, kMidiInUse = 14401;
}
// Voice record fields.
namespace v {
constexpr uint32_t kCore = 0, kChan = 8, kFlags = 16, kEnv = 18, kPrio = 20, kBend = 40, kPorta = 56,
                   kCoreNo = 64, kIndex = 65, kId = 68, kGrace = 75, kExprPreset = 85, kPanPreset = 86, kKind = 87,
                   kSeBank = 88, kPortVol = 92, kChannel = 96, kRecs = 92, kRamps = 200, kSegGains = 284;
}
// Port environment and channel fields.
constexpr uint32_t kEnvChannels = 24, kEnvBanks = 920, kChannelSize = 56, kBankSlotSize = 28;

extern uint32_t g_base;
uint32_t Base();
uint32_t W();  // IOP address of the work area

// IOP memory accessors: addresses masked to 21 bits; an access that would run past the end of IOP
// memory reads 0 and writes nothing.
using namespace iopmem;  // Rd8 … Wr32

int32_t Rand();
uint32_t VoiceAddr(int core, int index);

// Circular doubly linked lists by IOP address; a channel head at H is linked as a voice at H - 8.
// Nodes are voice addresses; lo is the link offset (0 core link, 8 channel link).
void ListInit(uint32_t head, uint32_t lo = 0);
bool ListEmpty(uint32_t head, uint32_t lo = 0);
void ListInsertFront(uint32_t head, uint32_t node, uint32_t lo = 0);
void ListInsertTail(uint32_t head, uint32_t node, uint32_t lo = 0);
void ListUnlink(uint32_t node, uint32_t lo = 0);
// Node address of channel list l (0 A keyed, 1 B pedal-held, 2 C released) of a channel.
inline uint32_t ChanHead(uint32_t channel, uint32_t l) { return channel + 8 * l - 8; }
// Walk bound: a list holds at most the 48 voices; a longer walk or a node that is not a voice of
// the core stops with one log line.
constexpr int kWalkMax = 48;
bool IsVoice(uint32_t node, int core);  // core -1: any core
// Voices of a core list from head to tail, in order; -1 when the list is damaged.
int WalkOrder(uint32_t head, int core, uint32_t* out, int max, uint32_t lo = 0);

// Register operation table for tests: replaces the SPU2 register library while installed. The
// first four are always called; an absent later one does nothing and yields 0.
struct SdOps {
  void* user;
  void (*set_param)(void* user, uint32_t id, uint16_t value);
  uint16_t (*get_param)(void* user, uint32_t id);
  void (*set_switch)(void* user, uint32_t id, uint32_t value);
  uint32_t (*get_switch)(void* user, uint32_t id);
  int (*set_core_attr)(void* user, uint32_t id, uint32_t value);
  int (*set_effect)(void* user, int core, const sd::EffectAttr* attr);
  int (*get_effect)(void* user, int core, sd::EffectAttr* attr);
  int (*voice_trans)(void* user, int channel, uint32_t mode, uint32_t iop, uint32_t spu, uint32_t size);
  int (*trans_status)(void* user, int channel, int wait);
  void (*set_addr)(void* user, uint32_t id, uint32_t address);
};
extern const SdOps* g_sdMock;

// Every SPU2 access: a log-ring entry, the table or the library, the entry completed.
void SdSetParam(uint32_t id, uint16_t value);
uint16_t SdGetParam(uint32_t id);
void SdSetSwitch(uint32_t id, uint32_t value);
uint32_t SdGetSwitch(uint32_t id);
void SdSetAddr(uint32_t id, uint32_t address);
int SdSetCoreAttr(uint32_t id, uint32_t value);
uint16_t SdNote2Pitch(uint16_t base_note, uint16_t note, int16_t fine);
uint16_t SdPitch2Note(uint16_t base_note, uint16_t base_fine, uint16_t pitch);
int SdVoiceTrans(int channel, uint32_t iop, uint32_t spu, uint32_t size);
int SdTransStatus(int channel);
int SdSetEffect(int core, const sd::EffectAttr* attr);
int SdGetEffect(int core, sd::EffectAttr* attr);

// Diagnostics and test seams.
struct StubCall {
  uint32_t id, a, b, c, voice;
};
struct StubView {
  uint32_t shape_evals, last_wrap, calls;
};
struct View {
  uint8_t free0, free1, last_key_on, unused;
  uint32_t reserved[2], status_buffer, tick, env_checked;
  uint32_t mix[2][4];  // dry left, dry right, effect left, effect right
};
static_assert(sizeof(View) == 56);
struct InEvent {
  uint32_t kind, port, env, channel, v[4];
};
using InputTrace = void (*)(void* user, const InEvent* event);
int SetLogRing(uint32_t address);
uint32_t LogBegin(uint32_t kind, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0);
void LogDone(uint32_t entry, uint32_t result);
void StubReset();
void StubClearCalls();
void GetStubView(StubView* out);
int GetStubCalls(StubCall* out, int count);
int M4Log(uint32_t id, uint32_t voice, uint32_t a, uint32_t b, uint32_t c);
void StubSetShape(int32_t value);
void StubShapeOff();
bool StubShapeOn();
int32_t ShapeMockEval(uint32_t lfo, int wrapped);
void SetInputTrace(InputTrace fn, void* user);
void TraceInput(const InEvent* event);
void GetView(View* out);
// list: 0 free, 1 reserved, 2 key-on wait, other playing; voice indices from the head; -1 when damaged.
int ListOrder(int list, int core, uint8_t* out, int max);
int ParseSeCalls();
void ParseSeReset();
void ParseSeCount();

extern const uint8_t kEffectMode[16];

int ModuleStart(const iopk::ModuleArgs* args);
int Init(uint32_t port_table, uint32_t tick_us);
void PoolInit();
void ChannelInit(uint32_t channel, uint32_t port_env);
int SetReservVoice(const uint32_t mask[2]);
int GetReservVoice(uint32_t out[2]);
int PortLookup(uint32_t port_table, uint32_t port, uint32_t* env, uint32_t* env_vol);
int SetVolume(uint32_t port_table, uint32_t port, uint16_t volume);
int GetVolume(uint32_t port_table, uint32_t port);
int AllNoteOff(uint32_t port_table, uint32_t port);
int AllSoundOff(uint32_t port_table, uint32_t port);
int ResetAllControler(uint32_t port_table, uint32_t port);
int SetVoiceStatBuffer(uint32_t address);
void StatusWrite(uint32_t voice, uint8_t and_mask, uint8_t or_bits);
int ResetBankSlot(uint32_t port_table, uint32_t port, uint32_t slot);
int SetEffectAttr(uint32_t record);
void NrpnEffectType(uint8_t low, uint8_t value);
void NrpnEffectParam(uint8_t low, uint8_t value);
int GetChStat(uint32_t port_table, uint32_t port, uint32_t out);
int SetOutputMode(int mode);
int GetOutputMode();
int SESetMaxVoices(uint32_t n);
int MSGetVoiceStateByID(uint32_t port_table, uint32_t port, uint32_t id, uint32_t out, int count);
int MSGetVoiceEnvByID(uint32_t port_table, uint32_t port, uint32_t id, uint32_t out, int count);

// HD sound banks.
constexpr uint32_t kTagScei = 0x53434549, kTagVers = 0x56657273;
// Head, Prog, Sset, Smpl, Vagi, Setb: the order of the bank slot's addresses.
constexpr uint32_t kChunkTags[6] = {0x48656164, 0x50726F67, 0x53736574, 0x536D706C, 0x56616769, 0x53657462};
int Load(uint32_t port_table, uint32_t port, uint32_t body_spu, uint32_t hd, uint32_t slot);
int VoiceTrans(int16_t channel, uint32_t iop, uint32_t spu, uint32_t size);
// Entry of an indexed chunk, 0 when the index is above the largest or the entry is absent.
uint32_t ChunkEntry(uint32_t chunk, uint32_t index);
// VAG entry of a sample; 0 with noise set for an index above the Vagi range; 0 to skip the sample.
uint32_t BankVag(uint32_t slot, uint32_t sample, bool* noise);
// Calls hit for every (split, sample set, sample, VAG entry) a note sounds, in order; hit returns
// false to stop. Returns the number of hits.
using BankHit = bool (*)(void* user, uint32_t split, uint32_t sset, uint32_t sample, uint32_t vag);
int WalkBank(uint32_t slot, uint32_t prog, int note, int velocity, BankHit hit, void* user);
// Sound record of entry `index` of a Setb set for a note, 0 when the set, the entry or the note
// is absent.
uint32_t SetbRecord(uint32_t slot, uint32_t set, uint32_t index, int note);

// Voice pool.
constexpr uint8_t kCoreSel[2] = {0x10, 0x20};
uint32_t AllocVoice(uint8_t outputs_core);
uint32_t StealPlayingKind(int priority, uint8_t outputs_core, int kind_filter);
uint32_t StealPendingKind(int priority, uint8_t outputs_core, int midi_only);
bool Reap();
// Reads a playing voice's envelope level (0x7FFF for a held voice within its grace count, which is
// updated) and tells whether the voice has died; ends are the core's end flags.
bool JudgeVoice(uint32_t voice, uint32_t ends, uint16_t* level);
// Both ramps and the pan segment idle, the segment's gains full.
void IdleRamps(uint32_t voice);
void Kill(uint32_t voice);
// Sets the voice's bit in its core's key-off mask.
void KeyOffBit(uint32_t voice);
void ReleaseVoice(uint32_t voice);
void ReleaseKill(uint32_t voice);
int StealChannel(uint32_t env_vol, int priority);
void KillGroup(uint32_t channel, uint8_t group);
void AllSoundOffCh(uint32_t channel);
uint32_t StealPlaying(int priority, uint8_t outputs_core);
uint32_t StealPending(int priority, uint8_t outputs_core);
uint32_t StealPendingSe(int priority, uint8_t outputs_core);
uint32_t StealPlayingSe(int priority, uint8_t outputs_core, int restrict_kind, int se);
// Nodes of a list (head to tail, or tail to head) into out; stops with a log line at a damaged list.
int Collect(uint32_t head, uint32_t lo, int core, bool from_tail, uint32_t out[kWalkMax]);
// Calls fn for every voice of a channel's lists A, B and C, each walked from its front.
template <class Fn>
void EachChanVoice(uint32_t channel, Fn fn) {
  for (uint32_t l = 0; l < 3; ++l) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(channel, l), 8, -1, false, list);
    for (int i = 0; i < n; ++i) fn(list[i]);
  }
}

// Channel operations.
// Starts a voice for each split and sample of the channel's program the note sounds; 0 when it
// stops early (no program, or the port's voice limit with nothing to steal).
int NoteOn(uint32_t env, uint32_t channel, int port, int note, int velocity, uint32_t id);
void NoteOff(uint32_t channel, int note, uint32_t id);
void HoldPedal(uint32_t channel, int value);
void AllNotesOff(uint32_t channel);
void ResetControllers(uint32_t channel);
void SetChVolume(uint32_t channel, int value);
void SetChPan(uint32_t channel, int value);
void SetChExpression(uint32_t channel, int value);
void SetChCc1(uint32_t channel, int value);
void SetChCc2(uint32_t channel, int value);

// Voice parameters.
int16_t ClampAdd16(int32_t a, int32_t b, int32_t c);
int8_t ClampAdd8(int32_t a, int32_t b, int32_t c);
uint8_t VelShape(int shape, int velocity);
uint8_t VelCurve(int velocity, uint8_t selector, uint32_t tables, uint32_t count);
int32_t VelCurveDepth(int velocity, int reference, uint8_t selector, uint32_t tables, uint32_t count);
int32_t VelDepth(uint32_t voice, int amount, int reference, uint8_t selector);
uint32_t CrossFade(uint32_t voice);
void PanBase(uint32_t voice, int key_follow);
void PanBaseSe(uint32_t voice);
void PanLaw(uint32_t voice, int pan);
uint16_t KeyFollowField(uint16_t reg, int shift, int max, int follow, int centre, int note);
uint16_t Adsr1(int note, uint32_t sample);
uint16_t Adsr2(int note, uint32_t sample);
// LFO at lfo from the fields of x shifted by h (0 program, 4 sound record); amp 0 pitch, 1
// amplitude; w the LFO's switch bits of the sample's switch byte; delay and fade in ms.
void LfoSetupAt(uint32_t lfo, uint32_t x, uint32_t h, int amp, uint8_t w, int delay, int fade, uint32_t env);
void LfoSetup(uint32_t voice, int amp, uint8_t w, int delay, int fade);
void LfoSetupSe(uint32_t voice, int amp, uint8_t w, int delay, int fade);
void LfoStart(uint32_t lfo);
void LfoRelease(uint32_t lfo);
int32_t LfoShapeEval(uint32_t lfo, int wrapped);
void StepObjStep(uint32_t lfo);
void SetVibratoDepth(uint32_t voice, int depth);
void SetTremoloDepth(uint32_t voice, int depth);
void SetVibratoDepthSe(uint32_t voice, int depth);
void SetTremoloDepthSe(uint32_t voice, int depth);
void SetVibratoDepthSe16(uint32_t voice, int depth);
void UpdateVolume(uint32_t voice);
void SetBend(uint32_t voice, int bend);
void Portamento(uint32_t voice);
void VoiceSetup(uint32_t voice);
void VoiceSetupSe(uint32_t voice);
// Tick and register writes.
int ATick(uint32_t port_table = 0);
int PendingSweep();
int PlayingSweep();
void VoiceStart(uint32_t voice);
void VoiceStartSe(uint32_t voice);
void PitchWrite(uint32_t voice);
void VolumeWrite(uint32_t voice);
int KonGuard();
void SeRamp1Step(uint32_t ramp);
void SeRamp2Step(uint32_t voice);
// Division and shape-10 reports are printed once per module start.
void VoiceDiagReset();
void SeDiagReset();

// Message streams: every port's buffer drained once per tick, sound-effect or MIDI messages by
// the port's flag. Start and end are IOP addresses; parsing never reads at or past end.
void StreamDispatch(uint32_t entries, uint32_t count);
void ParseSe(uint32_t env, int port, uint32_t start, uint32_t end);
void ParseMs(uint32_t env, int port, uint32_t start, uint32_t end);

// Sound-effect voices (a sound-effect port plays on its channel 0).
int SeNoteOn(uint32_t env, int port, int bank, int program, int note, int velocity, int pan, int pitch, uint32_t id);
// Program-mode form of NoteOn on channel 0: -1 when the voice limit stopped it, else 0.
int NoteOnSe(uint32_t env, int port, int bank, int program, int note, int velocity, int pan, int pitch, uint32_t id);
void SeNoteOff(uint32_t env, int bank, int program, int note, uint32_t id);
void SeReleaseById(uint32_t env, uint32_t id);
void SeReleaseMasked(uint32_t env, uint32_t pattern, uint32_t mask);
int SEReleaseAll(uint32_t port_table, uint32_t port);
int SEKillAll(uint32_t port_table, uint32_t port);
int SERetrieveVoiceNumberByID(uint32_t port_table, uint32_t port, uint32_t id, uint32_t out, int count);
int SEGetVoiceIDs(uint32_t port_table, uint32_t port, uint32_t out, int count);
int SeGroupLimit(uint32_t channel, uint8_t group, int limit);
int SeStealChannel(uint32_t env_vol, int priority);
uint32_t SeKillOne(uint32_t voice, int keyed);
uint32_t SeAlloc(int priority, uint8_t outputs_core);
uint32_t SeStealPlaying(int priority, uint8_t outputs_core);
// Stream commands on the matching voices of a sound-effect port (id, bank, program, note).
int SeSegCmd(uint32_t voice, int type, uint32_t time_ms, int passes, int target);
void SelSeg(uint32_t env, uint32_t id, int bank, int program, int note, int type, uint32_t time_ms, int passes,
            int target);
void SelVolRamp(uint32_t env, uint32_t id, int bank, int program, int note, uint32_t time_ms, int level);
void SelPitchRamp(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t time_ms,
                  uint32_t cents);
void SelDepth(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t depth);
void SelRate(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t cycle_ms);
void SeSegStep(uint32_t voice);
void SePanLaw(uint32_t gains, int surround, int position);
// Pan segment fields (voice offsets).
namespace seg {
constexpr uint32_t kState = 240, kMode = 244, kCur = 248, kStart = 252, kTarget = 256, kStep = 260, kLength = 264,
                   kPasses = 268, kFinal = 272, kDone = 276, kFinalLength = 280, kGains = 284, kPhase = 292;
}
extern const uint32_t kSegMode[14];

}  // namespace hsyn
