#include "tests/fuzz/seeds.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/game_files.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "tests/support/layout_file.h"
#include "tests/support/magic_rig.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/model_blocks.h"
#include "tests/support/pgb_builder.h"
#include "tests/support/com_tree.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/event_script.h"
#include "tests/support/hd_bank_builder.h"
#include "tests/support/hit_world.h"
#include "tests/support/keyguide_file.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/part_files.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/synthetic_art.h"
#include "tests/support/spell_rig.h"
#include "tests/support/sound_bank.h"
#include "tests/support/sq_builder.h"
#include "tests/support/stream_headers.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/synthetic_stage.h"
#include "tests/support/tm2_builder.h"
#include "src/event/evlight.h"
#include "src/autogen/autogen.h"
#include "src/enemy/edata.h"
#include "src/enemy/enesq.h"
#include "src/hdd/loader.h"
#include "src/menu/marena.h"
#include "src/menu/msemb.h"
#include "src/stat/msgwnd.h"
#include "src/menu/emb.h"
#include "src/rk/rkloader.h"
#include "src/stage/stginfo.h"

namespace {
using Seeds = std::vector<std::string>;

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

Seeds lzss() {
  std::string plain;
  TqLzssWriter w;
  w.literals("abcdef").ref(0, 8).literal('z').ref(4090, 3);
  return {tqlzss_sample(6000, 1, &plain), tqlzss_sample(300, 2, &plain), tqlzss_stored("0123456789"),
          w.end().stream(15), tqlzss_stored("0123", 10)};
}

Seeds gfz() {
  std::string plain;
  return {gfz_container("tqliblzs", tqlzss_sample(5000, 3, &plain)), gfz_container("rawdata", "0123456789"),
          gfz_container("tqliblzs", tqlzss_stored("xyz")), gfz_container("rawdata", "01", 400)};
}

Seeds binder() {
  const std::vector<PackedEntry> files = {{1, "one", "first"}, {7, std::string(3000, 'x'), "seventh"}, {9, "", ""}};
  PackedOptions named;
  named.names = true;
  const std::string plain = packed_file(files);
  const std::string with_names = packed_file(files, named);
  // The archive's size, then the table's sectors.
  return {le32(uint32_t(plain.size())) + plain.substr(0, 2048),
          le32(uint32_t(with_names.size())) + with_names.substr(0, 2048),
          le32(100) + with_names.substr(0, 2048)};
}

Seeds layout() {
  layoutfix::Record a;
  a.items = {{"TITLE", 0, 4, 8}, {"LIST", 1, 0, 0}, {std::string(32, 'N'), 5, 0, 0}};
  a.units = {layoutfix::numbered_unit(2), layoutfix::numbered_unit(3)};
  layoutfix::Record b;
  b.items = {{"x", 0, 0, 0}};
  b.units = {layoutfix::numbered_unit(1)};
  return {packed_file({{3, layoutfix::record_bytes(a), ""}, {9, layoutfix::record_bytes(b), ""}}),
          packed_file({{1, layoutfix::record_bytes(b), ""}})};
}

Seeds edata() {
  using enemyfix::jcon_file;
  const std::vector<JConEntrySt> entries = {{1, 0, 2, 0, 0.5f, 0.25f, 7}, {3, 1, 4, 8, 1.0f, 1.0f, 9},
                                            {5, 2, 1, 1, 2.0f, 0.5f, 0}};
  auto str = [](const enemyfix::Bytes& b) { return std::string(b.begin(), b.end()); };
  // Two tables after the directory, an empty one, one past the file, and a head that says more.
  const uint32_t at = 16 + 8 * 3;
  return {str(jcon_file({{2, at}, {0, 0}, {1, at + 32}}, entries)),
          str(jcon_file({{1, at}, {4, at + 16}, {1, 0xFFFFFFF0u}}, entries)),
          str(jcon_file({{3, at}, {1, 4}, {0, 0}}, entries, 1 << 20)),
          str(jcon_file({{3, at}}, entries, 20))};
}

Seeds magic() {
  auto file = [](const std::vector<_magic2_data_st>& recs) {
    std::string f(MAGIC2_DATA_BYTES, '\0');  // record 0 marks "no definition"
    for (const _magic2_data_st& d : recs) f.append(reinterpret_cast<const char*>(&d), sizeof d);
    return f;
  };
  _magic2_data_st burst = magicfix::plain(30);
  burst.per_burst = 4;
  burst.bursts = 3;
  burst.burst_gap = 2;
  burst.key_kind = 3;
  burst.child[0] = 3;
  burst.child_trigger[0] = 5;
  _magic2_data_st loop = magicfix::plain(10);
  loop.flags = MAGIC2_DF_LOOP | MAGIC2_DF_WORLD;
  loop.tex_anim = 1 | 2u << 15;
  loop.tex_frames = 4;
  loop.child[1] = 500;  // past the file
  _magic2_data_st child = magicfix::plain(5);
  child.key_kind = 1;
  child.ori_mode = 1;
  const std::string whole = file({burst, loop, child});
  return {whole, file({magicfix::plain(20)}), whole.substr(0, whole.size() - 100)};
}

Seeds shake() {
  using magicfix::pattern_file;
  std::vector<int> all;
  for (int i = 0; i < 16; ++i) all.push_back(i);
  const std::string one = pattern_file({2});
  return {pattern_file({0, 5}), pattern_file(all), one.substr(0, one.size() - 1), pattern_file({})};
}

Seeds mdata() {
  using menufix::mdata_block;
  menufix::MDataOptions uncounted;
  uncounted.count = 0;
  menufix::MDataOptions outside;
  outside.offsets = {{1, 0x7FFFFFF0u}};
  menufix::MDataOptions too_big;
  too_big.size = 1 << 20;
  return {mdata_block({std::string(40, 'a'), std::nullopt, std::string("bc")}),
          mdata_block({std::string(16, 'q'), std::string(3, 'r')}, uncounted),
          mdata_block({std::string(8, 'a'), std::string(8, 'b')}, outside),
          mdata_block({std::string(8, 'a')}, too_big)};
}

Seeds mstr() {
  using menufix::StrEntry;
  const std::vector<StrEntry> entries = {{1, "one", "first text", "uno", std::nullopt},
                                         {5, "five", "", std::nullopt, "cinq"},
                                         {0xFFFFFFF0u, "high", "h", "h", "h"}};
  menufix::StrTableOptions cut;
  cut.unterminated_last = true;
  menufix::StrTableOptions outside;
  outside.offsets = {{1, 0x100000u}, {6, 3u}};
  menufix::StrTableOptions count;
  count.count = 1000;
  return {menufix::string_table(entries), menufix::string_table(entries, cut),
          menufix::string_table(entries, outside), menufix::string_table(entries, count)};
}

// Replay files are text: a few written out, each a kind of line the reader knows.
Seeds replay() {
  return {"#yrbo-replay 2\n#yrbo-sim 1 game.unlock_parts=0 video.culling=original\n# c\n0 0000 80 80 80 80\n"
          "100 0040 10 20 30 40\np2 10 1 8000 ff 00 80 7f\np2 20 0 0000 80 80 80 80\n",
          "#yrbo-replay 2\nseg 3 begin 100\nseg 3 end 200\nseg 65 begin 1\n0 0000 80 80 80 80\n5 0002 80 80\n",
          "#yrbo-replay 3\n#yrbo-sim 1\n#yrbo-sbx 1 script=a card_sha1=0 ee_cpi=1 iop_cpi0=1 overlays=\r\n"
          "#sbx-line K V\nx 5 poke a=1\r\n0 0001 80 80 80 80\nx 9 freeze b\n"};
}

// Card files as the card library writes them, behind the target's head (work buffer, size asked
// for): whole, asked for with a smaller and a larger size, with a block's check byte spoiled, cut.
Seeds card() {
  TempDir tmp;
  tmp.mkdir("port/memcard/mc0/SAVE");
  unsetenv("YRBO_MEMCARD");
  ps2mc_init(tmp.path().c_str());
  tqmc_reset(nullptr);
  tqmc_Init();
  auto run = [] {
    int n = 0;
    while (tqmc_FuncCheck() > 0 && n++ < 100000) {
    }
  };
  tqmc_GetFileInfo(0, 0);
  run();
  auto head = [](int buffer, int want) { return std::string{char(buffer), char(want), char(want >> 8)}; };
  Seeds out;
  for (int n : {100, 1019, 1020, 3000}) {
    std::string d(size_t(n), 0);
    for (int i = 0; i < n; ++i) d[size_t(i)] = char(i * 7 + n);
    auto* src = static_cast<uint8_t*>(plat_low_alloc(size_t(n)));
    std::memcpy(src, d.data(), size_t(n));
    tqmc_DataWrite(0, 0, "/SAVE/DATA", src, n);
    run();
    plat_low_free(src, size_t(n));
    std::string file = read_file_bytes(tmp.file("port/memcard/mc0/SAVE/DATA"));
    out.push_back(head(n % 3, n) + file);
    out.push_back(head(1, n / 2) + file);
    out.push_back(head(2, n + 40) + file);
    std::string spoiled = file;
    spoiled[10] = char(spoiled[10] ^ 1);
    out.push_back(head(0, n) + spoiled);
    out.push_back(head(0, n) + file.substr(0, file.size() / 2));
  }
  tqmc_reset(nullptr);
  ps2mc_reset_for_test();
  return out;
}

Seeds mtex() {
  using menufix::MenuTm2;
  auto img = [](uint32_t psm, uint32_t tw, uint32_t th, uint32_t cpsm = 0) {
    MenuTm2 m{psm, tw, th};
    m.cpsm = cpsm;
    return menufix::menu_tm2(m);
  };
  MenuTm2 short_data{0x13, 4, 4};
  short_data.data_size = 8;
  return {packed_file({{1000, img(0x13, 4, 4), ""}, {1001, img(0x14, 5, 3, 2), ""}, {1004, img(0, 3, 3), ""}}),
          packed_file({{7, img(0x02, 6, 2), ""}}), packed_file({{7, menufix::menu_tm2(short_data), ""}})};
}

// The emblem a new game starts with, and one with every pixel and palette entry set.
Seeds emblem() {
  static uint8_t image[EMBLEM_IMAGE_BYTES], small[EMBLEM_SMALL_BYTES];
  DF_EMB_Init(image, small);
  std::string blank(reinterpret_cast<const char*>(image), EMBLEM_IMAGE_BYTES);
  std::string busy = blank;
  for (size_t i = EMBLEM_HEADER_BYTES; i < busy.size(); ++i) busy[i] = char(i * 13);
  return {blank, busy};
}

// Two map sound files behind file 1's length.
Seeds hdbd() {
  auto two = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return le32(uint32_t(a.size())) + std::string(a.begin(), a.end()) + std::string(b.begin(), b.end());
  };
  const auto a = sndbank::map_file({1, 5, 9}, 0x10), b = sndbank::map_file({5, 100}, 0x40);
  sndbank::Sound split;
  split.vag = sndbank::vag(4);
  split.splits = 3;
  const auto c = sndbank::map_file({2, 3}, {split, split});
  return {two(a, b), two(b, c), two(a, {}), two(sndbank::map_file({}, 0), a)};
}

Seeds tmx() {
  Tm2Spec p8;
  p8.psm = TM2_PSMT8;
  p8.tw = 5;
  p8.th = 4;
  Tm2Spec p4;
  p4.psm = TM2_PSMT4;
  p4.cpsm = TM2_PSMCT16;
  Tm2Spec c16;
  c16.psm = TM2_PSMCT16;
  c16.tw = 6;
  c16.th = 2;
  c16.pad = 32;
  Tm2Spec moved = p8;
  moved.palette_offset = 4096;
  return {tmx_pack({tm2_record(p8), tm2_record(p4), tm2_record(c16)}), tmx_pack({tm2_record(Tm2Spec{}), ""}),
          tmx_pack({tm2_record(moved)}), tm2_record(p4)};
}

// Each kind of model block behind the byte that chooses its reader.
Seeds model() {
  using namespace mdlfix;
  auto with = [](int kind, const Bytes& b) { return std::string(1, char(kind)) + std::string(b.begin(), b.end()); };
  Packet p3;
  p3.verts = strip(3);
  Packet p5;
  p5.verts = strip(5);
  p5.scroll_s = 4;
  OmdObject a;
  a.packets = {p3, p5};
  OmdObject b;
  b.packets = {marker_packet(255, 0, 0, 2)};
  const Bytes omd_block = omd({a, b});
  Bytes two = omd_block;
  const Bytes second = omd({b});
  two.insert(two.end(), second.begin(), second.end());
  Tp2Object t;
  t.lists = {2, 1};
  t.items1 = 2;
  t.items2 = 1;
  Hmd h;
  h.strips = {{0, {{0, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}}}, {1, {{2}, {3}, {0}}}};
  h.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, -50, 100}};
  h.third = 2;
  Node root;
  root.child = 1;
  root.keys = {Key{0, 10}, Key{10, 10}};
  root.keys[1].pos[1] = 5;
  Node leaf;
  leaf.omd_obj = 1;
  leaf.keys = {Key{0, 20}};
  leaf.keys[0].effect = 3;
  Mi2 m;
  m.length = 20;
  m.nodes = {root, leaf};
  Mi2 still;
  still.nodes = {Node{}};
  return {with(0, omd_block), with(1, omd_block), with(2, two), with(3, tp2({t, Tp2Object{}})), with(4, hmd(h)),
          with(5, mix({m, still})), with(6, mi2(m))};
}

// Stages of hit models: floors, walls, water, a slope and a step, each model behind its head.
Seeds collision() {
  using hitfix::Surface;
  auto model = [](int kind, int x, int y, int z, const mdlfix::Hmd& h) {
    const mdlfix::Bytes b = mdlfix::hmd(hitfix::hmd_with_flags(h));
    return std::string{char(kind), char(x), char(y), char(z), char(b.size()), char(b.size() >> 8)} +
           std::string(b.begin(), b.end());
  };
  mdlfix::Hmd ground;
  hitfix::add_floor(ground, 0, 0, 300, 200, 0);
  hitfix::add_wall(ground, 0, 0, 300, 0, -100, 0);
  mdlfix::Hmd pool;
  hitfix::add_floor(pool, 0, 0, 100, 100, -10, Surface::Water);
  hitfix::add_slope(pool, 0, 100, 100, 300, 0, -80);
  mdlfix::Hmd steps;
  hitfix::add_step(steps, -50, -50, 50, 150, 40, 0, -30);
  hitfix::add_ceiling(steps, -50, -50, 50, 50, -200);
  return {std::string(1, char(2)) + model(0, 0, 0, 0, ground) + model(1, 4, 0, 2, pool),
          std::string(1, char(3)) + model(0, 0, 0, 0, steps) + model(2, -3, 0, 1, ground) + model(1, 10, 1, 10, pool),
          std::string(1, char(0)) + model(0, 0, 0, 0, ground)};
}

Seeds streamhdr() {
  using namespace stream_fixture;
  SShd mono;
  mono.channels = 1;
  mono.loop_start = 0;
  mono.loop_end = 40;
  mono.body_size = 65536;
  SShd pcm;
  pcm.type = 1;
  pcm.rate = 44100;
  return {sshd_header(SShd{}), sshd_header(mono), sshd_header(pcm), vagp_header(48000, 4096),
          vagp_header(24000, 100, true), sshd_header(SShd{}).substr(0, 40)};
}

// The project's own fields file, and a few lines of each kind the compiler knows.
Seeds fields() {
  return {read_file_bytes(std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"),
          "pool p foes unordered\narea a\ncounter\nfoes[0..3] when level>2\n",
          "area a\nbigarr[0..255] type=a8192:u8\nalias x counter\ngate g flag!=0\n",
          "heap h heapvar 16\nmember Foe.hp\narea b\nhead->next.hp\n"};
}

// Font blocks of 4-bit glyph pages (some cut short to keep the seeds small), and one whose first
// image's CLUT lies past the block.
Seeds mfont() {
  using menufix::MenuTm2;
  auto page = [](uint32_t th, int seed) {
    MenuTm2 s{0x14, 8, th};
    s.tbp = 0x1000;
    s.tbw = 4;
    s.cbp = 0x2000;
    s.seed = seed;
    return menufix::menu_tm2(s);
  };
  std::vector<std::optional<std::string>> few(19), full(19), far(19);
  few[0] = page(6, 7);
  few[1] = page(5, 8);
  few[5] = page(5, 9);
  full[0] = page(8, 3);
  MenuTm2 bad{0x14, 8, 5};
  bad.data_size = 0x100000;
  far[0] = menufix::menu_tm2(bad);
  far[2] = page(4, 1);
  return {menufix::mdata_block(few), menufix::mdata_block(full), menufix::mdata_block(far)};
}

// Bundles holding the font atlas (texture 1008): a 4-bit 256 x 256 image that covers every
// attribute's cells, an 8-bit one far smaller than the cells beside another texture, and one whose
// pixel-data size word is short.
Seeds mfont_atlas() {
  using menufix::MenuTm2;
  MenuTm2 full{0x14, 8, 8};  // sizes as powers of two
  full.tbp = 0x1000;
  full.tbw = 4;
  full.cbp = 0x2000;
  MenuTm2 small{0x13, 4, 4};
  MenuTm2 cut{0x14, 6, 6};
  cut.data_size = 40;
  return {packed_file({{1008, menufix::menu_tm2(full), ""}}),
          packed_file({{1004, menufix::menu_tm2(MenuTm2{0x13, 3, 3}), ""}, {1008, menufix::menu_tm2(small), ""}}),
          packed_file({{1008, menufix::menu_tm2(cut), ""}})};
}

// Cutscene packs: two cuts with a model, a camera with its field-of-view table and an animation;
// a camera along a key path with noise and roll; a pack in a section larger than itself.
Seeds pgb() {
  using namespace pgbfix;
  Cut a;
  a.length = a.total = 10;
  Model m;
  m.pos[1] = 5;
  m.list_count = 1;
  a.models = {m};
  CamKey k;
  k.end = 10;
  k.fovs = {{0.0f, 1.0f}, {10.0f, 2.0f}};
  a.cams = {k};
  Anim an;
  an.moving = true;
  TodKey k0, k1;
  k0.span = 10;
  k1.frame = 10;
  k1.pos[0] = 10;
  an.keys = {k0, k1};
  a.anims = {an};
  Cut b;
  b.length = b.total = 5;
  CamKey path;
  path.end = 5;
  path.path_on = path.roll_on = true;
  path.roll = 0.3f;
  path.path = {k0, k1};
  b.cams = {path};
  Noise n;
  n.fractal = 1;
  n.fade_in = 2;
  b.noises = {n};
  const Bytes two = pgbfix::pgb({a, b}), one = pgbfix::pgb({b});
  std::string spare(one.begin(), one.end());
  spare += std::string(64, '\0');
  return {std::string(two.begin(), two.end()), std::string(one.begin(), one.end()), spare};
}

// HD banks behind their length, each with a MIDI stream: program changes, notes on and off, a
// controller and a pitch bend.
Seeds hsyn() {
  auto with = [](const std::vector<uint8_t>& hd, const std::vector<uint8_t>& stream) {
    return std::string{char(hd.size()), char(hd.size() >> 8)} + std::string(hd.begin(), hd.end()) +
           std::string(stream.begin(), stream.end());
  };
  hdbank::Bank two = hdbank::one_program(64);
  two.programs.push_back(two.programs[0]);
  two.programs[1].splits.push_back(hdbank::Split{0, 0, 60, 30});
  hdbank::SeSet set;
  set.entries = {hdbank::SeEntry{60, {hdbank::SeRecord{}}}};
  two.sets = {set};
  const std::vector<uint8_t> notes = {0xC0, 0, 0x90, 40, 100, 0xB0, 7, 90, 0xE0, 0, 80, 0x80, 40, 0, 0xC0, 1, 0x90, 61, 127};
  return {with(hdbank::build(hdbank::one_program()).bytes, notes), with(hdbank::build(two).bytes, notes),
          with(hdbank::build(two).bytes, {})};
}

// SQ files: a block of notes, tempo, controllers and a loop; a compressed block with its table;
// two blocks with a song; a file whose MIDI chunk is missing.
Seeds sq() {
  using namespace sqfile;
  Events ev;
  ev.delta(0).program(0, 3).delta(0).tempo(500000).delta(0).loop_start(0, 1).delta(10).on(0, 60, 100);
  ev.delta(0).ctl(0, 7, 90).delta(20).off(0, 60).delta(0).loop_end(0, 1, 2).delta(5).eot();
  Events plain;
  plain.delta(0).raw({0x90, 0x3C, 0xC0, 0x40, 0x7F}).delta(3).eot();
  Sq one;
  one.blocks = {Block{480, {}, ev.bytes()}};
  Sq packed;
  packed.blocks = {Block{96, {0x90, 0x3C, 0x80, 0x3C}, plain.bytes()}};
  Sq song;
  song.blocks = {Block{480, {}, plain.bytes()}, Block{240, {}, ev.bytes()}};
  song.songs = {Song{{0, 1, 0, 1, 2, 0}}};
  Sq none;
  none.midi_missing = true;
  Seeds out;
  for (const Sq* s : {&one, &packed, &song, &none}) {
    const Image im = build(*s);
    out.emplace_back(im.bytes.begin(), im.bytes.end());
  }
  return out;
}

// Script sections: labels, blocks, jumps, waits, data words and commands with arguments.
Seeds script() {
  using evfix::Program;
  auto bytes = [](const Program& p) {
    const evfix::Bytes b = p.bytes();
    return std::string(b.begin(), b.end());
  };
  return {bytes(Program().label(1).block().cmd(702, {{0, 1}}).cmd(702, {{0, 5}}).block_end().wait(2).cmd(116).end()),
          bytes(Program().label(2).data({1, 2, 3}).jump(-5).label(3).cmd(301, {{17, 4}, {18, 5}, {19, 6}}).end()),
          bytes(Program().label(32767).wait(1).jump(2).raw(0).label(4).end())};
}

// Enemy type data and logic as the enemy target takes them (the two files after their lengths,
// then each placement's five bytes and the difficulty): two enemies sharing one record; a short
// logic file, a state byte past the states and a second id without a file.
Seeds enemy() {
  auto seed = [](const EnemyDataSt& d, const EnemyLogicSt& l, size_t logic_bytes, std::vector<uint8_t> rest) {
    const enemyfix::Bytes t = enemyfix::type_file(d), g = enemyfix::logic_file(l);
    const std::string type(t.begin(), t.end()), logic(g.begin(), g.begin() + std::min(logic_bytes, g.size()));
    return le32(uint32_t(type.size())) + type + le32(uint32_t(logic.size())) + logic +
           std::string(rest.begin(), rest.end());
  };
  EnemyDataSt d{};
  d.type = 7;
  d.logic_id = 2;
  d.armour = 500;
  d.radius = 2.0f;
  d.height = 5.0f;
  d.flags = EDATA_F_GRAVITY | EDATA_F_NO_STUN;
  d.gravity_factor = 0.5f;
  d.boost_capacity = 30;
  d.hit_flags = 0x12;
  EnemyLogicSt l{};
  for (int i = 0; i < ENEMY_LOGIC_STATES; ++i) {
    l.state[i].skill = uint8_t(0x5A + i);
    l.state[i].think_param = float(i);
  }
  return {seed(d, l, sizeof l, {0, 1, 2, 3, 0, 0, 3, 0, 0, 0, 1}),
          seed(d, l, 100, {0, 9, 0, 0, 0, 5, 0, 0, 0, 0, 2})};
}

// Stages as the stage target takes them (the four contents after their lengths, the ball last):
// the default disc's stage, one with every kind of model, markers, layers, sections, mission
// records and a background, and the default one with its stage block cut short.
Seeds stage() {
  auto str = [](const stgfix::Bytes& b) { return std::string(b.begin(), b.end()); };
  auto seed = [&](const stgfix::Stage& s, size_t block_cut = 0) {
    std::string block = str(stgfix::stage_block(s));
    if (block_cut) block.resize(block_cut);
    std::string out;
    for (const std::string& part : {block, str(stgfix::dobj_file(s)), str(stgfix::chr_file(s)), str(stgfix::event_file(s))})
      out += le32(uint32_t(part.size())) + part;
    return out + stgfix::envball_file();
  };
  stgfix::Stage rich = stgfix::default_stage();
  stgfix::Entry chr;
  chr.id = 12;
  chr.pos[1] = -6;
  chr.team = 0x30;
  chr.chr = {3, 2, 5, 7, 1};
  rich.chr = {chr, chr};
  stgfix::Entry dobj;
  dobj.id = 4;
  dobj.ap = 30;
  rich.dobj = {dobj};
  rich.mixIds = {3};
  stgfix::Marker back;
  back.kind = 2;
  back.links[0] = 1;
  back.links[1] = -2;
  rich.markers = {back};
  rich.layers = {stgfix::Bytes{3, 4, 0xFF}, stgfix::Bytes(64, 1)};
  rich.mission = {stgfix::Bytes(64, 0x11)};
  rich.background = true;
  rich.charTex = true;
  rich.fallLimit = 250;
  rich.sections[0] = stgfix::Bytes(32, 0xC0);
  rich.sections[3] = stgfix::Bytes(100, 'M');
  const stgfix::Stage plain = stgfix::default_stage();
  return {seed(plain), seed(rich), seed(plain, stgfix::layout(plain).mapTex + 64)};
}

// Decision-tree blobs: conditions with an else-if and an else around operations of the first
// four kinds, commands with every operand kind and a purge, and weapon records for each slot class.
Seeds comtree() {
  using namespace comtree;
  auto str = [](const Builder& b) {
    const std::vector<uint8_t> v = b.bytes();
    return std::string(v.begin(), v.end());
  };
  Builder a;
  stOpData stance = op_record(0, 80, 0, 100, 10, 60, false);
  op_float(stance, 32, 30.0f);
  op_float(stance, 48, 50.0f);
  op_float(stance, 52, 40.0f);
  stance.param[66 - 16] = 3;
  stance.value[0] = {50, 50, 1, 40};
  stance.value[5] = {50, 50, 0, 30};
  const int o0 = a.op(stance);
  stOpData ret = op_record(1, 90);
  ret.param[0] = 1;
  const int o1 = a.op(ret);
  stOpData roam = op_record(2, 50);
  op_float(roam, 16, 25.0f);
  const int o2 = a.op(roam);
  const int o3 = a.op(op_record(4, 40));
  a.wep(wep_record(0));
  a.wep(wep_record(2));
  a.wep(wep_record(4, 60, 7));
  a.wep(wep_record(1));
  const int c0 = a.cond(1, 0, 0, 0, 80);
  const int c1 = a.cond(11, 100, 1, 0, 50, 1);
  const int c2 = a.cond(0, 0, 0, 0, 0, 2);
  const int k0 = a.cmd(2, 1, 2, 7);
  const int k1 = a.cmd(2, 4, 0, 3);
  const int k2 = a.cmd(1, 0, 0, 0, 3);
  // 0 cond {1 op, 2 wep} -> 3 else-if {4 op, 5 cmd} -> 6 else {7 op, 8 cmd, 9 cmd, 10 wep, 11 op, 12 wep, 13 wep}
  a.node(COM_NODE_COND, uint8_t(c0), 3, 1);
  a.node(COM_NODE_OP, uint8_t(o0), 2);
  a.node(COM_NODE_WEP, 0);
  a.node(COM_NODE_COND, uint8_t(c1), 6, 4);
  a.node(COM_NODE_OP, uint8_t(o1), 5);
  a.node(COM_NODE_CMD, uint8_t(k0));
  a.node(COM_NODE_COND, uint8_t(c2), 0, 7);
  a.node(COM_NODE_OP, uint8_t(o2), 8);
  a.node(COM_NODE_CMD, uint8_t(k1), 9);
  a.node(COM_NODE_CMD, uint8_t(k2), 10);
  a.node(COM_NODE_WEP, 1, 11);
  a.node(COM_NODE_OP, uint8_t(o3), 12);
  a.node(COM_NODE_WEP, 2, 13);
  a.node(COM_NODE_WEP, 3);
  Builder b;
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(3, 100))), 1);
  b.node(COM_NODE_CMD, uint8_t(b.cmd(0, 3, 1, 300)));
  return {str(a), str(b)};
}

// Voice files as the talk target takes them: a clip per situation variant, one with its clips
// cut short, and one whose bank lacks most programs.
Seeds talk() {
  auto file = [](int clips, int blocks) {
    std::vector<sndbank::Sound> s;
    for (int k = 0; k < clips; ++k) s.push_back({sndbank::vag(blocks + k % 3, true, uint8_t(4 * k))});
    const std::vector<uint8_t> b = sndbank::image(sndbank::build(s));
    return std::string(b.begin(), b.end());
  };
  const std::string whole = file(54, 2);
  return {whole, file(54, 1).substr(0, whole.size() / 2), file(5, 2)};
}

// Key-guide files: pages sharing groups, texts with "%%", a group outside its table, counts
// larger than the file.
Seeds keyguide() {
  kgfix::File two;
  two.pages = {{2, 0}, {1, 1}};
  two.groups = {{2, 0}, {1, 2}};
  two.items = {{3, 0}, {24, 0}, {1, 0}};
  two.pool = kgfix::pool({"MOVE", "100%% OK", "BACK", "SELECT", "EXIT"});
  kgfix::File outside = two;
  outside.groups[1].firstItem = 7;
  kgfix::File counted = two;
  counted.itemCount = 1000;
  return {kgfix::minimal_keyguide_file(), kgfix::keyguide_file(two), kgfix::keyguide_file(outside),
          kgfix::keyguide_file(counted)};
}

// Game file 5: record 0 empty, then definitions of several kinds with children, effects and
// counts; one cut inside a record.
Seeds spell() {
  auto file = [](const std::vector<_spell2_data_st>& recs) {
    std::string f(SPELL_DATA_BYTES, '\0');
    for (const _spell2_data_st& d : recs) f.append(reinterpret_cast<const char*>(&d), sizeof d);
    return f;
  };
  std::vector<_spell2_data_st> recs;
  for (uint16_t kind : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 17, 26, 28, 25, 27, 31}) {
    _spell2_data_st d = spellfix::def(kind, kind % 3);
    d.child[0] = int16_t(kind % 5);
    d.child[6] = 3;
    d.special_child = 2;
    d.second_magic = 1;
    d.muzzle_magic = 2;
    d.value_a = kind & 1 ? 1.0f : 0.0f;
    d.fan_h = 10;
    d.fan_v = 5;
    d.fan_spread = 3;
    recs.push_back(d);
  }
  const std::string all = file(recs);
  return {all, file({spellfix::def(2, 4)}), all.substr(0, all.size() - 50)};
}

// A part file of the fitted assembly behind the byte that names its position (the head, the
// core, the arms, the legs, a weapon), the same cut short, and the motion file.
Seeds mechpart() {
  const std::map<int, std::string> all = partfix::synthetic_part_files();
  RkPlayerParamSt p;
  partfix::synthetic_part_params(&p);
  auto of = [&](int pos) { return std::string(1, char(pos)) + all.at(partfix::file_base(pos) + 1 + pos); };
  const std::string core = of(1);
  return {of(0), core, of(2), of(3), of(11), core.substr(0, core.size() - 300),
          std::string(1, char(14)) + all.at(60000 + RkLoader_GetAnimIdFromCoreArmLeg(&p))};
}

// System data whose header points at a door table, a joint table and the rest, behind its
// length; then light effects of each kind chained by their next numbers.
Seeds sysdata() {
  std::string system(0x400, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&system[at], &v, 4); };
  for (uint32_t slot = 0x10; slot <= 0x90; slot += 0x10) put(slot, 0x100 + 0x20 * slot / 0x10);
  put(0x20, 0x200);      // joint data: flag word, count, then offsets
  put(0x200 + 8, 2);
  put(0x200 + 20, 0x40);
  put(0x200 + 28, 0x80);
  std::string lights(size_t(LIT_EFFECTS) * LIT_EFFECT_BYTES, '\0');
  for (int e = 0; e < LIT_EFFECTS; ++e) {
    uint8_t* r = reinterpret_cast<uint8_t*>(&lights[size_t(e) * LIT_EFFECT_BYTES]);
    r[0] = uint8_t(1 + e % 3);
    r[1] = uint8_t(e % 4 == 0 ? 255 : e % 3);
    const int16_t duration = int16_t(5 + e % 7), hold = int16_t(e % 5), next = int16_t(e % 9 == 0 ? e + 1 : 200);
    std::memcpy(r + 2, &duration, 2);
    std::memcpy(r + 4, &hold, 2);
    std::memcpy(r + 6, &next, 2);
    r[8] = uint8_t(e);
    for (int i = 16; i < 24; ++i) r[i] = uint8_t(e * 7 + i);
  }
  return {le32(uint32_t(system.size())) + system + lights, le32(uint32_t(system.size())) + system,
          le32(0x24) + system.substr(0, 0x24) + lights.substr(0, 100)};
}

// Stage tables: every row naming its real stages, and one cut short.
Seeds stageinfo() {
  std::string t(size_t(STAGEINFO_ROWS) * 8, '\0');
  for (size_t i = 0; i < t.size(); ++i) t[i] = char(i % 3 == 0 ? i / 8 + 1 : 0);
  return {t, t.substr(0, 500)};
}

// Mission-state files of every code, and one short.
Seeds destobj() {
  std::string s(64, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char(i % 5);
  return {s, s + "extra", s.substr(0, 30)};
}

// Install tables with version prefixes, and one short.
Seeds hddload() {
  std::string t(LOADER_TABLE_BYTES, '\1');
  for (int v = 0; v < 255; ++v) std::memcpy(&t[size_t(LOADER_VERSION_BYTES + 4 * v) % t.size()], "VER", 3);
  return {t, t.substr(0, 4000), std::string(LOADER_INSTALL_MAX, 'x')};
}

// A small catalogue behind its length, then the shop's rows of ID bytes; a catalogue whose
// count runs past its file.
Seeds partshop() {
  const std::string shop = catfix::shop_defaults_file({{0, {1, 2, 9}}, {10, {1, 2}}, {11, {2}}, {12, {1}}, {14, {2}}});
  const std::string cat = catfix::catalogue_file(catfix::small_catalogue());
  const std::string over = catfix::catalogue_file(catfix::small_catalogue(), {{3, 1000}});
  return {le32(uint32_t(cat.size())) + cat + shop, le32(uint32_t(over.size())) + over + shop,
          le32(uint32_t(cat.size())) + cat};
}

// Connection blocks: a root with a child and the child's sibling, a node that is its own sibling,
// and a block whose size word says less than it holds.
Seeds mrkconn() {
  struct Node {
    uint16_t index;
    float rot[3], trans[3];
    int child, sibling;
  };
  auto block = [](const std::vector<Node>& nodes, uint32_t size_word = 0) {
    std::string b(16 + 64 * nodes.size(), '\0');
    const uint32_t size = size_word ? size_word : uint32_t(b.size()), count = uint32_t(nodes.size());
    std::memcpy(&b[0], &size, 4);
    std::memcpy(&b[8], &count, 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      char* e = &b[16 + 64 * i];
      std::memcpy(e + 4, &nodes[i].index, 2);
      std::memcpy(e + 16, nodes[i].rot, 12);
      std::memcpy(e + 32, nodes[i].trans, 12);
      const uint32_t child = nodes[i].child < 0 ? 0 : uint32_t(16 + 64 * nodes[i].child);
      const uint32_t sibling = nodes[i].sibling < 0 ? 0 : uint32_t(16 + 64 * nodes[i].sibling);
      std::memcpy(e + 56, &child, 4);
      std::memcpy(e + 60, &sibling, 4);
    }
    return b;
  };
  const std::vector<Node> tree = {{0, {0, 3, 0}, {1, 2, 3}, 1, -1}, {1, {0, 0, 0}, {0, 5, 0}, -1, 2},
                                  {2, {3, 0, 0}, {2, 0, 0}, -1, -1}};
  return {block(tree), block({{0, {0, 0, 0}, {0, 0, 0}, -1, 0}}), block(tree, 16 + 64 * 2)};
}

// The fitted mech's coefficients behind their length, then its overweight table; extreme values;
// files short of their tables.
Seeds asmparam() {
  float k[ASMPARAM_ENTRIES];
  RkLoadagePairSt t[LOADAGE_PAIRS];
  synth_asmparam_fill(k);
  synth_loadage_fill(t);
  const std::string ks(reinterpret_cast<const char*>(k), sizeof k), ts(reinterpret_cast<const char*>(t), sizeof t);
  std::string big = ks;
  for (size_t i = 0; i + 4 <= big.size(); i += 12) {
    const float v = i % 24 ? 3.0e38f : 0.0f;
    std::memcpy(&big[i], &v, 4);
  }
  return {le32(uint32_t(ks.size())) + ks + ts, le32(uint32_t(big.size())) + big + ts,
          le32(100) + ks.substr(0, 100) + ts.substr(0, 50)};
}

std::string section(const std::string& s) { return le32(uint32_t(s.size())) + s; }

// Squad files behind the stage's squad list and the enemies' squad bytes: two records (formation
// slots, leashes, pattern rules on distance, budget and fire flags) named by the list, all enemies
// in the first two squads; the same file with a count past what it holds; a list naming ids the
// file lacks.
Seeds enesq() {
  auto put = [](std::string& r, size_t at, auto v) { std::memcpy(&r[at], &v, sizeof v); };
  auto record = [&](uint8_t flags, int32_t anchor) {
    std::string r(EDATA_SQUAD_BYTES, '\0');
    r[0] = char(flags);
    put(r, 4, uint16_t(30));
    put(r, 6, uint16_t(3));
    for (int m = 0; m < ENESQ_MEMBERS; ++m) {
      put(r, size_t(32 + 16 * m), uint16_t(m + 1));
      put(r, size_t(36 + 16 * m), uint32_t(1 | 2 << 5 | 3 << 10));
      put(r, size_t(40 + 16 * m), uint32_t(4 << 15 | 1 << 20));
    }
    for (int p = 0; p < ENESQ_PATTERNS; ++p) {
      const size_t rule = size_t(160 + 128 * p);
      r[rule] = 2, r[rule + 1] = char(p & 1);
      put(r, rule + 4, 1.0f + float(p));
      put(r, rule + 8, 60.0f * float(p + 1));
      const size_t pat = size_t(544 + 288 * p);
      put(r, pat, anchor);
      put(r, pat + 4, 5.0f);
      put(r, pat + 8, 10.0f);
      put(r, pat + 12, uint16_t(p * 3));
      for (int k = 0; k < 8; ++k) {
        const size_t slot = pat + 32 + size_t(32 * k);
        put(r, slot, 2.0f), put(r, slot + 4, 20.0f * float(k)), put(r, slot + 8, 45.0f * float(k));
        put(r, slot + 12, 40.0f + 10.0f * float(k));
      }
    }
    return r;
  };
  auto file = [](const std::vector<std::string>& recs, int32_t count) {
    std::string f(16, '\0');
    std::memcpy(&f[4], &count, 4);
    for (const std::string& r : recs) f += r;
    return f;
  };
  auto head = [](const std::vector<int16_t>& ids) {
    std::string h(size_t(ENESQ_LIST) * 2, '\0');
    for (size_t i = 0; i < ids.size(); ++i) std::memcpy(&h[2 * i], &ids[i], 2);
    for (int e = 0; e < 12; ++e) h += std::string{char(e % 2 + 1), char(e * 7), char(e * 5 + 1), char(e % 4)};
    return h;
  };
  const std::string recs = file({record(0x3E, 1), record(0x04, 0)}, 2);
  return {head({0, 1, 2}) + recs, head({0, 2, 1, 1}) + file({record(0x1E, 1)}, 9),
          head({0, 5, 127, -1}) + recs};
}

// The menu data with the three arena tables, the four arena files, stored appellations and
// points, a search flag block and generated records; the same with tables whose counts run past
// the data and files cut short.
Seeds marena() {
  auto menu = [](const std::string& appellations, const std::string& points) {
    std::vector<std::optional<std::string>> e(14);
    e[10] = appellations;
    e[12] = std::string(36, '\x10');
    e[13] = points;
    return menufix::mdata_block(e);
  };
  menufix::PointTable pt;
  pt.ranges = {{200, 100}, {400, 250}, {90, 90}};
  menufix::PointTable over = pt;
  over.count = 60;
  const std::string names = menufix::appellation_table({{0, "ROOKIE"}, {100, "PILOT"}, {500, std::string(28, 'N')}});
  std::string asem(size_t(ARENA_ASEM_BYTES) * 3, '\0');
  for (size_t i = 0; i < asem.size(); ++i) asem[i] = char(i % 251);
  std::string flags(size_t(ASM_FLAG_ENTRIES) * ASM_FLAG_BYTES, '\0');
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = char(i % 16 == 1 ? i / 16 % 31 : i % 7);
  std::string gen(size_t(ARENA_GEN_BYTES) * 4, '\0');
  for (int r = 0; r < 4; ++r) {
    const int16_t index = int16_t(r);
    std::memcpy(&gen[size_t(ARENA_GEN_BYTES * r)], &index, 2);
    gen[size_t(ARENA_GEN_BYTES * r + 78)] = char(98 + r);
    gen[size_t(ARENA_GEN_BYTES * r + 55)] = char(r + 1);
  }
  const std::string tail = std::string{1, 2, 0, -1} + le32(300) + std::string(16, '\2') + "\2" + section(gen);
  return {section(menu(names, menufix::point_table(pt))) + section(asem) + section(flags) + section("KEYWORDS") +
              section("PILOTS") + tail,
          section(menu(menufix::appellation_table({{0, "A"}, {10, "B"}}, 200), menufix::point_table(over))) +
              section(asem.substr(0, 300)) + section(flags.substr(0, 100)) + section("") + section("P") + tail};
}

// Conversion table and font behind their lengths, then a text with a colour code and a line
// break; a font of its palette and one glyph pair only; no files at all.
Seeds msgwnd() {
  const std::string font = synthetic_msgwnd_font();
  const std::string euc(64, '\1');
  const std::string text = "_900RADIO CHECK\nall units 0123 ~!";
  return {section(euc) + section(font) + "\1" + text, section("") + section(font.substr(0, 64 + 144)) + "\4" + text,
          section("") + section("") + "\0" + text};
}

// The preset file with presets of ids 11001 on, one entry pointing past the file, and a file
// cut inside its images.
Seeds msemb() {
  std::vector<PackedEntry> entries;
  for (int i = 0; i < 6; ++i) {
    std::string p = menufix::menu_tm2(menufix::MenuTm2{0x13, 7, 7, 0, 2, 0, 0, 0, 0, -1, 100 + i});
    entries.push_back({uint16_t(MSEMB_FIRST_ID + i * 3), p, ""});
  }
  const std::string whole = packed_file(entries);
  std::string damaged = whole;
  const uint32_t past = uint32_t(whole.size() + 4096);
  std::memcpy(&damaged[32 + 16 + 4], &past, 4);
  return {whole, damaged, whole.substr(0, whole.size() / 2), whole.substr(0, 40)};
}

// The synthetic disc's menu models (a top menu title, part models of every kind), the minimal
// model, and one with textures of each depth, two nodes and a motion with part info; the model
// whose object has no nodes is kept beside the target.
Seeds mmodel() {
  using namespace mmdfix;
  Seeds s = {artfix::top_menu_model(1300), artfix::top_menu_model(1310), mmd_file(minimal_mmd(1))};
  for (int kind : {0, 2, 10, 13}) s.push_back(mmd_file(artfix::menu_part_model(kind, uint32_t(kind * 1000 + 1))));
  Mmd m = minimal_mmd(160);
  m.extended = true;
  Node b;
  Chunk c;
  c.verts = {data_vertex(12, 0, 0, 0), data_vertex(12, 1, 0, 0), data_vertex(12, 0, 1, 0)};
  b.chunks = {c};
  m.objects[0].nodes.push_back(b);
  Texture t8;
  t8.psm = 0x13;
  t8.tw = t8.th = 4;
  t8.csm = 1;
  Texture t32;
  t32.psm = 0;
  m.textures = {Texture{}, t8, t32};
  Motion mo;
  mo.lastFrame = 3;
  mo.nodes = {MotionNode{{Key{}, Key{}}, false, 1, -1}, MotionNode{}};
  mo.nodes[0].keys[1].start = 2;
  mo.nodes[0].keys[1].length = 2;
  m.motions = {mo};
  m.partInfo = true;
  m.partKind = 2;
  s.push_back(mmd_file(m));
  return s;
}

const std::map<std::string, std::function<Seeds()>>& table() {
  static const std::map<std::string, std::function<Seeds()>> t = {
      {"lzss", lzss},
      {"fields", fields},
      {"gfz", gfz},
      {"binder", binder},
      {"card", card},
      {"collision", collision},
      {"comtree", comtree},
      {"edata", edata},
      {"emblem", emblem},
      {"enemy", enemy},
      {"hdbd", hdbd},
      {"hsyn", hsyn},
      {"layout", layout},
      {"magic", magic},
      {"mdata", mdata},
      {"mstr", mstr},
      {"mfont", mfont},
      {"mfont_atlas", mfont_atlas},
      {"model", model},
      {"mtex", mtex},
      {"pgb", pgb},
      {"shake", shake},
      {"stage", stage},
      {"replay", replay},
      {"script", script},
      {"sq", sq},
      {"streamhdr", streamhdr},
      {"tmx", tmx},
      {"talk", talk},
      {"keyguide", keyguide},
      {"spell", spell},
      {"mechpart", mechpart},
      {"sysdata", sysdata},
      {"stageinfo", stageinfo},
      {"destobj", destobj},
      {"hddload", hddload},
      {"partshop", partshop},
      {"mrkconn", mrkconn},
      {"asmparam", asmparam},
      {"enesq", enesq},
      {"marena", marena},
      {"msgwnd", msgwnd},
      {"msemb", msemb},
      {"mmodel", mmodel},
  };
  return t;
}
}  // namespace

std::vector<std::string> fuzz_seeds(const std::string& target) {
  const auto it = table().find(target);
  return it == table().end() ? Seeds{} : it->second();
}
