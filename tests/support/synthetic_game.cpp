#include "tests/support/synthetic_game.h"

#include "tests/support/synthetic_art.h"
#include "tests/support/synthetic_hud.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/synthetic_stage.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "src/sfx/magic.h"
#include "tests/support/game_files.h"
#include "tests/support/irx_info.h"
#include "tests/support/keyguide_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/model_blocks.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/part_files.h"
#include "tests/support/synthetic_sound.h"
#include "tests/support/tm2_builder.h"
#include "tests/support/timeline_fixture.h"

namespace {
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed) * 13) & 0xFF);
  return s;
}
// The initial assembly: the catalogue's first part in positions 0-13, no spares.
std::string player_assembly() {
  std::array<int16_t, 16> ids{};
  for (int p = 0; p < 14; ++p) ids[size_t(p)] = partfix::SYNTH_PLAYER_PART_ID;
  return catfix::initial_assembly_file(ids);
}
std::string menu_model_table() {
  std::vector<std::optional<std::string>> models;
  for (int n : {50, 51, 1200, 1201, 1202, 5, 6, 7, 160, 161, 162})
    models.push_back(mmdfix::mmd_file(mmdfix::minimal_mmd(uint32_t(n))));
  // The top menu's titles and highlights draw.
  for (int n : {1300, 1301, 1302, 1303, 1310, 1311, 1312, 1313}) models.push_back(artfix::top_menu_model(uint32_t(n)));
  return menufix::mdata_block(models);
}
// The menu mech's fallback connection file: one node at the origin, no children.
std::string menu_connection_file() {
  std::string s(16 + 64, '\0');
  const uint32_t size = uint32_t(s.size()), count = 1;
  std::memcpy(&s[0], &size, 4);
  std::memcpy(&s[8], &count, 4);
  return s;
}
// Effect definitions: record 0 unused, the others short-lived slow orange sparks of one or two
// particles drawn with effect model 1, added to what lies behind them and hidden behind nearer
// geometry; every number beyond the file reads as a zero record, which lives one step.
std::string magic_definitions(int records) {
  std::string s(size_t(records) * MAGIC2_DATA_BYTES, '\0');
  for (int n = 1; n < records; ++n) {
    _magic2_data_st d{};
    d.life = uint16_t(10 + n);
    d.per_burst = uint8_t(1 + n % 2);
    d.model = kSynthEffectModel;
    d.key_kind = 1;
    d.key_period = 8;
    d.speed = 0.05f;
    d.gravity = 0.001f;
    for (int a = 0; a < 4; ++a) d.base_scale[a] = 1.5f;
    for (int a = 0; a < 3; ++a) d.scale_key[0][a] = 100, d.scale_key[3][a] = 50;
    const uint8_t orange[4] = {255, 170, 60, 128};
    for (int c = 0; c < 4; ++c) d.colour[c] = orange[c], d.colour_key[0][c] = 100;
    d.alpha_reg = kSynthEffectAlpha;
    d.test_reg = kSynthEffectTest;
    std::memcpy(&s[size_t(n) * MAGIC2_DATA_BYTES], &d, sizeof d);
  }
  return s;
}
// Game file 13: the effect model table with one model (kSynthEffectModel): one part, a square of
// side 2 facing -z around the origin, untextured, whose packet hands the effect program its
// vertices (colour factors 1, so that the particle's colour is drawn) and a one-register list,
// starts it and returns; its parameter block is the identity (the part sits where the particle
// is). No bounds, no texture.
std::string effect_models() {
  constexpr uint32_t entry = 0x800, params = 0x20, packet = 0x60, parts = 1;
  constexpr uint32_t kVerts = 4, kEop = 0x8000, kPre = 1u << 14, kStripBlend = 0x04 | 0x40, kAD = 0xE;
  std::vector<uint32_t> w;
  auto qw = [&w](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { w.insert(w.end(), {a, b, c, d}); };
  auto fq = [&qw](float a, float b, float c, float d) {
    uint32_t u[4];
    const float f[4] = {a, b, c, d};
    std::memcpy(u, f, sizeof u);
    qw(u[0], u[1], u[2], u[3]);
  };
  // The batch: GIF tag, then position, texture and colour of every vertex, to the input buffer.
  qw(0, 0, 0, 0x6C000000u | (1 + 3 * kVerts) << 16 | 0x8000u);
  qw(kVerts | kEop, kPre | kStripBlend << 15 | 3u << 28, 0x412, 0);  // ST, RGBAQ, XYZF2
  const float corner[kVerts][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& c : corner) {
    fq(c[0], c[1], 0, 1);
    fq(0, 0, 1, 0);
    fq(1, 1, 1, 1);
  }
  // The register list at 256: TEX1_1 as the effect pass sets it.
  qw(0, 0, 0, 0x6C028100u);
  qw(1 | kEop, 1u << 28, kAD, 0);
  qw(0x60, 0, 0x14, 0);
  qw(0, 0, 0, 0x14000200u);  // MSCAL: the program's start
  std::string s(entry + packet + 16 + 4 * w.size(), '\0');
  std::memcpy(&s[4 * kSynthEffectModel], &entry, 4);
  std::memcpy(&s[entry + 4], &parts, 4);
  std::memcpy(&s[entry + 16], &packet, 4);
  for (int k = 0; k < 4; ++k) {
    const float one = 1.0f;
    std::memcpy(&s[entry + params + 20 * k], &one, 4);
  }
  const uint32_t ret = 0x60000000u | uint32_t(w.size() / 4);
  std::memcpy(&s[entry + packet], &ret, 4);
  std::memcpy(&s[entry + packet + 16], w.data(), 4 * w.size());
  return s;
}
// Game file 12: 16 pattern offsets with one pattern (header, 128 x 64 image, 16 x 16 palette).
std::string shake_patterns() {
  constexpr uint32_t image = 128 * 64, palette = 1024, at = 64;
  std::string s(at + 32 + image + palette, '\0');
  std::memcpy(&s[0], &at, 4);
  std::memcpy(&s[at + 4], &image, 4);
  for (uint32_t i = 0; i < image; ++i) s[at + 32 + i] = char(i % 251);
  return s;
}
// One 16 x 16 true-colour image at GS block `block`.
std::string hud_image(uint32_t block, int seed) {
  Tm2Spec s;
  s.tbp = block;
  s.seed = seed;
  return tm2_record(s);
}
void put_word(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
void align16(std::string& s) { s.resize((s.size() + 15) & ~size_t{15}, '\0'); }
// The cockpit's sprite layout: one scene of one object whose part has one sprite at the cockpit's
// first texture block.
std::string cockpit_layout() {
  std::string hdr(32, '\0'), scn(16, '\0'), obj(32, '\0'), prt(16, '\0'), spr(48, '\0');
  put_word(hdr, 0, 1);   // scenes
  put_word(hdr, 24, 1);  // sprites
  put_word(scn, 0, 1);   // objects, from object 0
  for (int c = 0; c < 4; ++c) put_word(obj, 4 * size_t(c), 128);
  const uint16_t xy[2] = {100, 80};
  std::memcpy(&obj[16], xy, sizeof xy);
  put_word(prt, 0, 1);  // sprites, from sprite 0
  Tm2Spec t;
  t.tbp = 5376;
  const uint64_t tex0 = tm2_tex0(t);
  std::memcpy(&spr[0], &tex0, 8);
  return cnk_chunk("MHDR", hdr) + cnk_chunk("MSCN", scn) + cnk_chunk("MOBJ", obj) + cnk_chunk("MPRT", prt) +
         cnk_chunk("MSPR", spr) + cnk_chunk("MEND", "");
}
// A cockpit file: the offsets of its sprite layout, texture pack and interior model at 16, 32
// and 48, each part on a 16-byte boundary.
std::string cockpit_file(int seed) {
  mdlfix::Tp2Object o;
  o.lists = {1};
  const mdlfix::Bytes model = mdlfix::tp2({o});
  std::string s(64, '\0');
  put_word(s, 0, 3);
  const std::string parts[3] = {cockpit_layout(), tmx_pack({hud_image(5376, seed)}),
                                std::string(model.begin(), model.end())};
  for (int i = 0; i < 3; ++i) {
    align16(s);
    put_word(s, 16 * size_t(i + 1), uint32_t(s.size()));
    s += parts[i];
  }
  align16(s);
  return s;
}
}  // namespace

const SynthIopModule SYNTH_IOP_MODULES[SYNTH_IOP_PACK_ENTRIES] = {
    {"SIO2MAN.IRX", "synth_sio2man", 0x2000, true},
    {"PADMAN.IRX", "synth_padman", 0x3000, true},
    {"MCMAN.IRX", "synth_mcman", 0x4000, true},
    {"MCSERV.IRX", "synth_mcserv", 0x1800, true},
    {"CDVDSTM.IRX", "synth_cdvdstm", 0x1400, true},
    {"LIBSD.IRX", "Sound_Device_Library", 22912, true},
    {"MODMIDI.IRX", "Midi_Sequencer_Module", 16116, true},
    {"MODHSYN.IRX", "SPU2_Synthesizer_Module", 61778, true},
    {"MODSEIN.IRX", "SE_Sequence_Input_Module", 7328, true},
    {"TQSD.IRX", "tqsd", 3424, true},
    {"TQSDADS.IRX", "tqsdads", 11568, true},
    {"TQSDSYTH.IRX", "tqsdsyth", 73408, true},
    {"SDRDRV.IRX", "sdr_driver", 6680, true},
    {"TQSDEVAG.IRX", "tqsdevag", 7872, true},
    {"TQSDMVAG.IRX", "tqsdmvag", 26224, true},
    {"TQMFSTRM.IRX", "TqMFStrm", 30240, false},
    {"TQSDIVAG.IRX", "tqiopsdivag", 24688, false},
    {"USBD.IRX", "synth_usbd", 0x5000, true},
    {"TQIOPUSB.IRX", "synth_tqiopusb", 0x1000, true},
    {"TQIOPUMS.IRX", "synth_tqiopums", 0x1000, true},
    {"ILINK.IRX", "synth_ilink", 0x3000, true},
    {"ILSOCK.IRX", "synth_ilsock", 0x2000, true},
    {"ILSAMPLE.IRX", "synth_ilsample", 0x1000, true},
    {"ILTRANS.IRX", "synth_iltrans", 0x1000, true},
    {"INET.IRX", "synth_inet", 0x8000, true},
    {"NETCNF.IRX", "synth_netcnf", 0x4000, true},
    {"INETCTL.IRX", "synth_inetctl", 0x2000, true},
    {"DEV9.IRX", "synth_dev9", 0x1000, false},
    {"ATAD.IRX", "synth_atad", 0x1000, false},
    {"HDD.IRX", "synth_hdd", 0x2000, true},
    {"PFS.IRX", "synth_pfs", 0x4000, true},
    {"SMAP.IRX", "synth_smap", 0x2000, false},
    {"MSIFRPC.IRX", "synth_msifrpc", 0x1000, false},
    {"LIBNET.IRX", "synth_libnet", 0x1000, false},
    {"NETCNFIF.IRX", "synth_netcnfif", 0x1000, false},
    {"MPINET.IRX", "synth_mpinet", 0x1000, false},
};

std::string synthetic_iop_module(int i) {
  const SynthIopModule& m = SYNTH_IOP_MODULES[i];
  // The memory size comes from the section sizes; the loadable segment stays within it.
  IrxModuleInfo info;
  info.name = m.name;
  info.text_size = m.memory_size - 0x100;
  info.data_size = 0x80;
  info.bss_size = 0x80;
  return irx_build(info, 0, 0x400);
}

std::map<std::string, std::string> synthetic_iop_files() {
  std::map<std::string, std::string> out;
  for (int i = 0; i < SYNTH_IOP_PACK_ENTRIES; ++i)
    if (!SYNTH_IOP_MODULES[i].in_pack) out[std::string("IOP/") + SYNTH_IOP_MODULES[i].file + ";1"] = synthetic_iop_module(i);
  return out;
}

std::string synthetic_iop_pack() {
  std::vector<PackedEntry> entries;
  for (int i = 0; i < SYNTH_IOP_PACK_ENTRIES; ++i) entries.push_back({uint16_t(i), synthetic_iop_module(i), ""});
  return packed_file(entries);
}

std::string synthetic_empty_tmx() { return tmx_pack({}); }

std::string synthetic_emblem_file() {
  std::string s(17440, '\0');
  const uint32_t words[2] = {17440, 16384};
  std::memcpy(s.data(), words, sizeof words);
  for (size_t i = 0; i < 1024; ++i) s[16416 + i] = char((i * 5 + 1) & 0xFF);
  return s;
}

std::string synthetic_system_data() {
  std::string s(SYNTH_SYSDATA_SIZE, '\0');
  for (uint32_t slot = 0x10; slot <= 0x90; slot += 0x10) {
    const uint32_t off = synth_sysdata_offset(slot);
    std::memcpy(&s[slot], &off, 4);
    s[off] = char(slot / 16);
  }
  return s;
}

std::string synthetic_stage_file(const SynthStageHeader& h, size_t size) {
  std::string s = pattern(size, 77);
  auto put = [&s](size_t at, const void* v, size_t n) {
    if (at + n <= s.size()) std::memcpy(&s[at], v, n);
  };
  put(0, &h.regionWord, 2);
  if (s.size() > 3) s[3] = char(h.volume);
  put(4, &h.sizeWord, 4);
  return s;
}

std::string synthetic_com_file(int n, size_t size) {
  std::string s(size, '\0');
  // The part identifiers (the first 32 bytes) are all empty, so the mech loads from the motion
  // file alone.
  for (size_t i = 0; i < size; ++i) s[i] = char(i < 32 ? 0 : i < 288 ? n + 1 : (i - 288 + size_t(n)) & 0xFF);
  const uint32_t option = 0xA0B0C0D0u + uint32_t(n);
  if (size >= 244) std::memcpy(&s[240], &option, 4);
  return s;
}

NumberedFiles synthetic_menu_files() {
  using menufix::mdata_block;
  return {
      {4100, mdata_block(menufix::with_arena_blocks({std::string(16, '\0')}))},
      {4005, menufix::string_table({{202000, "HDD", "HDD ERROR", "HDD", "HDD ERROR"}})},
      {4010, mdata_block({})},
      {4009, mdata_block({})},
      // The resident models the menu boot sets up, the three background models, the general
      // models of the menu mech, and the top menu's title and highlight models.
      {4101, menu_model_table()},
      {3010, player_assembly()},
      {3026, catfix::catalogue_file(catfix::small_catalogue())},
      {4103, packed_file({})},
      {4016, packed_file({})},
      {4015, kgfix::minimal_keyguide_file()},
      {8033, menu_connection_file()},
  };
}

NumberedFiles synthetic_menu_art_files() {
  NumberedFiles f = synthetic_menu_files();
  // The menu data with light sets for the menus' models.
  f[4100] = menufix::mdata_block(menufix::with_arena_blocks({std::string(16, '\0'), std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt,
                                                              artfix::menu_light_sets()}));
  for (auto& [number, bytes] : artfix::menu_art_files()) f[number] = bytes;
  return f;
}

NumberedFiles synthetic_hud_files() {
  // Each type set: its page and the message window's page.
  const std::string type_set = tmx_pack({hudfix::type_page(), hudfix::window_page()});
  return {
      {71, type_set},
      {73, type_set},
      {76, type_set},
      {80, tmx_pack({hudfix::sight_image(0), hudfix::sight_image(1), hudfix::sight_image(2), hudfix::common_page()})},
      {81, hudfix::win_lose_picture()},
      {74, cockpit_file(74)},
      {75, cockpit_file(75)},
  };
}

std::string synthetic_msgwnd_font() { return hudfix::message_font(); }

NumberedFiles synthetic_game_numbered() {
  std::string info(2048, '\0');
  info[328] = char(SYNTH_DISC_TYPE);
  NumberedFiles files = {
      {100000, info},
      {26, synthetic_system_data()},
      {5, pattern(3000, 5)},
      {4, magic_definitions(16)},
      {23, magic_definitions(8)},
      {13, effect_models()},
      {12, shake_patterns()},
      {22, synthetic_emblem_file()},
      {15, pattern(1200, 15)},
      {17, synthetic_empty_tmx()},
      {1, synthetic_empty_tmx()},
      {21, synthetic_empty_tmx()},
      {30, synthetic_empty_tmx()},
      {31, pattern(700, 31)},
      {2700, std::string(2048, '\0')},
      {2702, synthetic_msgwnd_font()},
      {57, pattern(9600, 57)},
      {800, pattern(800, 8)},
      {ASMPARAM_FILE, synthetic_asmparam_file()},
      {LOADAGE_FILE, synthetic_loadage_file()},
      {SYNTH_SE_COMMON_FILE, synthetic_se_common_bank()},
      {SYNTH_SE_MENU_FILE, synthetic_se_menu_bank()},
      {SYNTH_SE_NUMBERS_FILE, synthetic_se_numbers()},
      {SYNTH_MUSIC_FILE, synthetic_music_file()},
      {10001, synthetic_stage_file()},
      {SYNTH_INSTALL_INFO, synthetic_install_info()},
      {SYNTH_OPENING_FILE, timeline_short(2, 150, u"OPENING", true)},
      {SYNTH_ENDING_FILE, timeline_short(1, 200, u"THE END", true)},
      {SYNTH_STAFF_FILE, timeline_short(2, 150, u"STAFF *ROLL", true)},
  };
  for (int n : SYNTH_COM_FILES) files[4250 + n] = synthetic_com_file(n);
  for (auto& [number, bytes] : synthetic_menu_art_files()) files[number] = bytes;
  for (auto& [number, bytes] : stgfix::files(stgfix::default_stage())) files[number] = bytes;
  // The garage's test run plays its own stage (variant 1 of its object, character and event files)
  // with the same small map.
  files[10001 + 100 * SYNTH_TEST_RUN_STAGE] = synthetic_stage_file();
  // The enemies' joint-control file, read at every stage-event start: its head only, no tables.
  files[1999] = std::string("\x10\0\0\0", 4) + std::string(12, '\0');
  // The squad file, read next: its head only, no squads.
  files[1998] = std::string(16, '\0');
  for (auto& [number, bytes] : stgfix::files(stgfix::default_stage(), SYNTH_TEST_RUN_STAGE, 1, 1, 1)) files[number] = bytes;
  // The menus' mech models: one part model file for every catalogue part.
  for (const auto& [kind, parts] : catfix::small_catalogue())
    for (const catfix::Part& p : parts) {
      if (!p.id) continue;
      mmdfix::Mmd m = artfix::menu_part_model(kind, uint32_t(kind * 1000 + p.id));
      m.partInfo = true;
      m.name = p.name;
      files[mmdfix::part_model_number(kind, p.id)] = mmdfix::part_model_file(mmdfix::mmd_file(m));
    }
  for (auto& [number, bytes] : partfix::synthetic_part_files()) files[number] = bytes;
  for (auto& [number, bytes] : synthetic_hud_files()) files[number] = bytes;
  return files;
}
