// Sprite, string, number and window objects: their fades and moves frame by frame, what their
// constructors and setters leave in the kind views, and the packets their draws send.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/boot/hooks.h"
#include "runtime/rq/rq_int.h"
#include "src/gfx/draw.h"
#include "src/lib/layout.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;
using Words = std::vector<uint32_t>;
using Ints = std::vector<int>;

alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];
alignas(64) uint8_t g_kind0[256 * 1024];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];
const stMenuTexHead g_head{0x1122334455667788ull, 0};  // a global: sprites keep a 32-bit pointer to it

Ints R(const stMenuRect& r) { return {r.x, r.y, r.w, r.h}; }
Ints inter(const stMenuRect& a, const stMenuRect& b, int n, int m) {
  stMenuRect r;
  DF_MFUNC_CalcInterRect(&r, &a, &b, n, m);
  return R(r);
}
void play(stMobj* o, int times = 1) {
  for (int i = 0; i < times && o->play; ++i) o->play.get()(o);
}
// An A+D register write as DF_MDRAW_KickReg sends it: {register, value low, value high}.
Words reg(const MenuKick& k) { return {k.words[6], k.words[4], k.words[5]}; }
uint32_t rgba_at(const Words& w, size_t i) { return w[i] | w[i + 1] << 8 | w[i + 2] << 16 | w[i + 3] << 24; }

// The texture-font glyphs drawn (not their shadows) in screen pixels: {x, y, height, alpha}.
std::vector<Ints> font_glyphs(const MenuKickCapture& cap) { return menukick::font_glyphs(cap.kicks); }

class MenuWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
    DF_MFONT_Init();
    DF_MOBJ_Init(g_pool);
    MenuMng.helpMode = 0;
    MenuMng.language = 0;
  }
  void TearDown() override {
    if (bundle_) MenuTex_UnRegisterBndTexture(bundle_->data());
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    MenuObjTopp = nullptr;
    MenuObjEndp = nullptr;
    MenuMng.helpMode = 0;
    MenuMng.language = 0;
    MStrTable = nullptr;
    hook_mobj_string_layout_id = nullptr;
  }
  // Unfiltered 8-bit atlases: the window frame pieces (1004) and the texture font (1008).
  void register_atlases() {
    std::vector<PackedEntry> entries;
    for (uint16_t id : {1004, 1008}) entries.push_back({id, menu_tm2(MenuTm2{0x13, 8, 8}), ""});
    bundle_ = std::make_unique<LowCopy>(packed_file(entries));
    ASSERT_EQ(MenuTex_RegisterBndTexture(bundle_->data(), bundle_->size()), 1);
  }
  static stMobj* last_slot() { return MenuObjTopp.get() + MOBJ_SLOTS - 1; }
  std::unique_ptr<LowCopy> bundle_;
};

// ---- sprites ----

TEST_F(MenuWidgets, SpriteFadesFrameByFrame) {
  const stMenuRect r{100, 50, 40, 20};
  const uint32_t base = 0x80604020;
  stMobj* o = DF_MOBJ_QVNewSprite(nullptr, -1, &r, nullptr, &base, 0, 0, 0, 0);
  ASSERT_NE(o, nullptr);
  stMobjSprite* s = o->as<stMobjSprite>();
  EXPECT_EQ(o->kind, MOBJ_SPRITE);

  // A plain fade-in keeps the rect and raises alpha to the base alpha in 6 frames.
  DF_MOBJ_SetFadeIn(o);
  EXPECT_EQ(s->colour, 0x00604020u);
  uint32_t alpha = 0;
  for (int f = 1; f <= 6; ++f) {
    play(o);
    SCOPED_TRACE(f);
    EXPECT_EQ(o->state, MOBJ_FADE_IN);
    EXPECT_EQ(R(s->rect), R(r));
    EXPECT_GT(s->colour >> 24, alpha);
    alpha = s->colour >> 24;
  }
  EXPECT_EQ(s->colour, base);
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  play(o);
  EXPECT_FALSE(o->play) << "a stable sprite stops playing";

  // A fade-out 3 frames into a fade-in lasts those 3 frames.
  DF_MOBJ_SetFadeIn(o);
  play(o, 3);
  const uint32_t at3 = s->colour;
  DF_MOBJ_SetFadeOut(o);
  EXPECT_EQ(s->fadeLength, 3);
  EXPECT_EQ(s->startColour, at3);
  play(o, 3);
  EXPECT_EQ(o->state, MOBJ_FADE_OUT);
  EXPECT_EQ(s->colour, 0x00604020u);
  play(o);
  EXPECT_EQ(o->state, MOBJ_FINISHED);

  // With moveMode 1 it grows from its line and, faded out, ends on the rect it had.
  s->colour = base;
  o->state = MOBJ_STABLE;
  s->moveMode = 1;
  DF_MOBJ_SetFadeIn(o);
  play(o);
  EXPECT_EQ(R(s->rect), inter({119, 40, 2, 40}, r, 1, 6));
  play(o, 6);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_EQ(R(s->rect), R(r));
  DF_MOBJ_SetFadeOut(o);
  play(o, 3);
  EXPECT_EQ(R(s->rect), inter(r, {80, 60, 80, 2}, 3, 6));
  play(o, 4);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(R(s->rect), R(r));
}

TEST_F(MenuWidgets, SpriteMovesKeepTheirColour) {
  const stMenuRect r{10, 20, 30, 40}, to{50, 60, 70, 80};
  stMobj* o = DF_MOBJ_QVNewSprite(nullptr, -1, &r, nullptr, nullptr, 0, 0, 0, 0);
  stMobjSprite* s = o->as<stMobjSprite>();
  DF_MOBJ_SetFadeIn(o);
  play(o, 7);
  ASSERT_EQ(o->state, MOBJ_STABLE);
  // Zero frames arrive in one; the colour left by the fade-in stays.
  DF_MOBJ_SetSpriteMove(o, &to, 1, 0);
  EXPECT_EQ(o->state, MOBJ_FADE_IN);
  play(o);
  EXPECT_EQ(R(s->rect), R(to));
  EXPECT_EQ(s->colour, 0x80808080u);
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  // Quick-slow over 4 frames.
  DF_MOBJ_SetSpriteMove(o, &r, 2, 4);
  play(o);
  stMenuRect want;
  DF_MFUNC_CalcInterRectQuickSlow(&want, &to, &r, 1, 4);
  EXPECT_EQ(R(s->rect), R(want));
  EXPECT_EQ(s->colour, 0x80808080u);

  // Only sprites move or take sprite flags.
  stMobj* str = DF_MOBJ_NewStringBase(nullptr, 0, 1, 2, nullptr, 0, 0);
  uint8_t before[MOBJ_WORK];
  std::memcpy(before, str->work, MOBJ_WORK);
  DF_MOBJ_SetSpriteFlag(str, 0xFF);
  DF_MOBJ_SetSpriteMove(str, &to, 1, 4);
  EXPECT_EQ(std::memcmp(before, str->work, MOBJ_WORK), 0);
  EXPECT_EQ(str->state, MOBJ_STABLE);
}

TEST_F(MenuWidgets, SpriteConstructors) {
  // Layout: rect, uv, texture id and colour from the part; ALPHA_1 from its selectors and FIX.
  LoLayoutData part{};
  part.x = 10, part.y = 20, part.w = 30, part.h = 40;
  const int32_t uv[4] = {1, 2, 3, 4};
  std::memcpy(part.uv, uv, sizeof uv);
  part.tex = 1004;
  const uint8_t colour[4] = {1, 2, 3, 4}, blend[4] = {2, 1, 0, 1};
  std::memcpy(part.colour, colour, 4);
  std::memcpy(part.blend, blend, 4);
  part.fix = 0x40;
  stMobj* o = DF_MOBJ_NewSpriteFromLayout(nullptr, &part);
  const stMobjSprite* s = o->as<stMobjSprite>();
  EXPECT_EQ(R(s->rect), (Ints{10, 20, 30, 40}));
  EXPECT_EQ(R(s->uv), (Ints{1, 2, 3, 4}));
  EXPECT_EQ((Words{s->alphaReg[0], s->alphaReg[1]}), (Words{2 | 1 << 2 | 0 << 4 | 1 << 6, 0x40}));
  EXPECT_EQ(s->textureId, 1004);
  EXPECT_EQ((Words{s->colour, s->startColour, s->targetColour, s->baseColour}), Words(4, 0x04030201u));
  EXPECT_EQ((Ints{s->drawFlags, s->drawVariant, s->filter}), (Ints{1, 0, 1}));
  EXPECT_EQ(o->draw.get(), &__MOBJ_DrawSpriteQV);
  // A missing part reads as zeros.
  EXPECT_EQ(R(DF_MOBJ_NewSpriteFromLayout(o, nullptr)->as<stMobjSprite>()->rect), (Ints{0, 0, 0, 0}));

  // Alpha modes of the id form; the head forms blend normally and keep the head.
  const uint32_t modes[][2] = {{0, 0x44}, {1, 0x48}, {2, 0x42}, {3, 0}, {uint32_t(-1), 0}};
  for (const auto& m : modes)
    EXPECT_EQ(DF_MOBJ_QVNewSprite(o, 5, nullptr, nullptr, nullptr, 0, 0, 0, int(m[0]))->as<stMobjSprite>()->alphaReg[0],
              m[1]);
  stMobj* h = DF_MOBJ_NewSpriteOld(o, &g_head, nullptr, nullptr, nullptr, 3, 1, 0);
  EXPECT_EQ(h->as<stMobjSprite>()->texture.get(), &g_head);
  EXPECT_EQ(h->as<stMobjSprite>()->alphaReg[0], 0x44u);
  EXPECT_EQ(h->as<stMobjSprite>()->colour, 0x80808080u);
  EXPECT_EQ(h->draw.get(), &__MOBJ_DrawSpriteOld);

  // Every constructor gives null when no slot is free after its parent.
  stMobj* end = last_slot();
  const stMenuRect r{0, 0, 1, 1};
  EXPECT_EQ(DF_MOBJ_NewSprite(end, &g_head, &r, nullptr, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(DF_MOBJ_NewSpriteFromLayout(end, &part), nullptr);
  EXPECT_EQ(DF_MOBJ_NewString(end, 0, 1, 0, 0, 0, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(DF_MOBJ_NewStringCopy(end, "x", 0, 0, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(DF_MOBJ_NewNumber(end, 1, 1, 0, 0, 0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(DF_MOBJ_QVNewWindow(end, 0, 0, &r, nullptr, 0, nullptr, 0, nullptr), nullptr);
}

TEST_F(MenuWidgets, SpriteDrawsByModeTextureAndHelp) {
  const stMenuRect r{10, 20, 30, 40};
  const uint32_t c = 0x80604020;
  stMobj* col = DF_MOBJ_QVNewSprite(nullptr, -1, &r, nullptr, &c, 0, 0, 0, 1);
  {
    // Untextured: the blend, then one colour rectangle (even in a mode that draws no texture).
    DF_MOBJ_SetSpriteDrawMode(col, 2);
    MenuKickCapture cap;
    __MOBJ_DrawSpriteQV(col);
    ASSERT_EQ(cap.kicks.size(), 2u);
    EXPECT_EQ(reg(cap.kicks[0]), (Words{0x42, 0x48, 0}));
    EXPECT_EQ(rgba_at(cap.kicks[1].words, 4), c);
  }
  {
    // The help overlay halves alpha, unless the object keeps it.
    MenuMng.helpMode = 1;
    MenuKickCapture cap;
    __MOBJ_DrawSprite(col);
    col->flags |= MOBJ_KEEP_ALPHA;
    __MOBJ_DrawSprite(col);
    ASSERT_EQ(cap.kicks.size(), 4u);
    EXPECT_EQ(rgba_at(cap.kicks[1].words, 4), 0x40604020u);
    EXPECT_EQ(rgba_at(cap.kicks[3].words, 4), c);
    MenuMng.helpMode = 0;
  }
  {
    // A texture id that is not resident draws nothing at all.
    MenuKickCapture cap;
    __MOBJ_DrawSprite(DF_MOBJ_QVNewSprite(nullptr, 4321, &r, nullptr, &c, 0, 0, 0, 0));
    EXPECT_TRUE(cap.kicks.empty());
  }
  const stMenuRect uv{4, 8, 36, 40};
  stMobj* tex = DF_MOBJ_NewSprite(nullptr, &g_head, &r, &uv, &c, 7, 0, 1);
  {
    // Mode 2 with a texture: only the blend.
    DF_MOBJ_SetSpriteDrawMode(tex, 2);
    MenuKickCapture cap;
    __MOBJ_DrawSprite(tex);
    ASSERT_EQ(cap.kicks.size(), 1u);
    EXPECT_EQ(reg(cap.kicks[0]), (Words{0x42, 0x44, 0}));
  }
  {
    // Clamped and filtered: the region clamp around the sprite, TEX1 linear.
    DF_MOBJ_SetSpriteDrawMode(tex, 0);
    DF_MOBJ_SetSpriteFlag(tex, 1);
    MenuKickCapture cap;
    __MOBJ_DrawSprite(tex);
    ASSERT_EQ(cap.kicks.size(), 4u);
    const uint64_t clamp = 2 | 2 << 2 | 4 << 4 | 35 << 14 | uint64_t(8) << 24 | uint64_t(39) << 34;
    EXPECT_EQ(reg(cap.kicks[1]), (Words{0x08, uint32_t(clamp), uint32_t(clamp >> 32)}));
    EXPECT_EQ((Words{cap.kicks[2].words[4], cap.kicks[2].words[6], cap.kicks[2].words[8]}),
              (Words{0x60, 0x14, 0x55667788}));
    EXPECT_EQ(reg(cap.kicks[3]), (Words{0x08, 0, 0}));
  }
  {
    // Gradient: top corners the colour, bottom corners the sub colour with the colour's alpha.
    DF_MOBJ_SetSpriteFlag(tex, 0);
    DF_MOBJ_SetSpriteDrawMode(tex, 1);
    const uint32_t sub = 0x10203040;
    DF_MOBJ_SetSpriteSubColor(tex, &sub);
    MenuKickCapture cap;
    __MOBJ_DrawSprite(tex);
    ASSERT_EQ(cap.kicks.size(), 2u);
    const Words& w = cap.kicks[1].words;
    EXPECT_EQ((Words{rgba_at(w, 16), rgba_at(w, 28), rgba_at(w, 40), rgba_at(w, 52)}),
              (Words{c, 0x80203040, c, 0x80203040}));
  }
  {
    // Offset and modulated: moved, each byte scaled by mod / 128.
    DF_MOBJ_SetSpriteDrawMode(tex, 0);
    tex->as<stMobjSprite>()->filter = 0;
    const stMenuIVec2 off{5, -6};
    const uint32_t mod = 0x40804020;
    MenuKickCapture cap;
    DF_MOBJ_DrawSpriteOffset(tex, &off, &mod);
    ASSERT_EQ(cap.kicks.size(), 2u);
    const Words& w = cap.kicks[1].words;
    EXPECT_EQ(rgba_at(w, 16), 0x40602008u);
    EXPECT_EQ((Ints{(int(w[24]) - 0x6C00) / 16, (int(w[25]) - 0x7200) / 16}), (Ints{15, 14}));
  }
  {
    // Turned a quarter and doubled about its centre (25, 40).
    MenuKickCapture cap;
    __MOBJ_DrawSpriteOffsetScaleAng(tex, nullptr, nullptr, 2.0f, float(M_PI / 2));
    ASSERT_EQ(cap.kicks.size(), 2u);
    const Words& w = cap.kicks[1].words;
    // TEX0 only (the blend stays), then four vertices of RGBAQ, UV, XYZF2.
    ASSERT_EQ(w.size(), 4u * (2 + 1 + 12));
    auto xy = [&](int i) { return Ints{int(w[size_t(20 + 12 * i)]) / 16 - 1728, (int(w[size_t(21 + 12 * i)]) - 0x7200) / 16}; };
    EXPECT_EQ(xy(0), (Ints{25 + 40, 40 - 30}));
    EXPECT_EQ(xy(3), (Ints{25 - 40, 40 + 30}));
  }
}

// ---- strings and numbers ----

TEST_F(MenuWidgets, StringFadeTypesTwoCharactersAFrame) {
  stMobj* o = DF_MOBJ_NewStringDirect(nullptr, "ABCDEFGHIJKLMNOPQRST", 0, 10, 10, nullptr, 0, 0);
  stMobjString* s = o->as<stMobjString>();
  DF_MOBJ_SetFadeIn(o);
  EXPECT_EQ(s->colour, 0x00808080u);
  play(o, 6);
  EXPECT_EQ(s->colour, 0x80808080u) << "the colour fade ends after 6 frames";
  play(o, 5);
  EXPECT_EQ(o->state, MOBJ_FADE_IN) << "typing goes on past 20 characters";
  EXPECT_EQ(s->typed, 22);
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  DF_MOBJ_SetFadeOut(o);
  play(o, 5);
  EXPECT_EQ(s->percent, 100);
  play(o);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(s->percent, 0);
  EXPECT_EQ(s->colour, 0x00808080u);
}

TEST_F(MenuWidgets, StringAndNumberDefaults) {
  struct Case {
    const char* name;
    stMobj* obj;
    uint32_t colour, base;
    int32_t textFlags;
  };
  const uint32_t given = 0x11223344;
  const Case cases[] = {
      {"table text, glyph attribute 7", DF_MOBJ_NewString(nullptr, 1, 5, 0, 7, 0, 0, nullptr, 0, 0x10), 0x80777774,
       0x8092928C, 0x411},
      {"table text, attribute 3", DF_MOBJ_NewString(nullptr, 1, 5, 0, 3, 0, 0, nullptr, 0, 0), 0x80777774, 0x8092928C, 1},
      {"table text, attribute 6", DF_MOBJ_NewString(nullptr, 1, 5, 0, 6, 0, 0, nullptr, 0, 0), 0x8092928C, 0x8092928C, 0},
      {"table text with a colour", DF_MOBJ_NewString(nullptr, 1, 5, 0, 8, 0, 0, &given, 0, 0), given, given, 0x401},
      {"base, attribute 6", DF_MOBJ_NewStringBase(nullptr, 6, 0, 0, nullptr, 0, 0), 0x80808080, 0x80808080, 1},
      {"base, attribute 8", DF_MOBJ_NewStringBase(nullptr, 8, 0, 0, nullptr, 0, 0), 0x80808080, 0x80808080, 0x401},
      {"copy, attribute 0", DF_MOBJ_NewStringCopy(nullptr, "a", 0, 0, 0, nullptr, 0, 2), 0x80808080, 0x80808080, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stMobjString* s = c.obj->as<stMobjString>();
    EXPECT_EQ(c.obj->kind, MOBJ_STRING);
    EXPECT_EQ((Words{s->colour, s->baseColour, uint32_t(s->textFlags), s->percent}),
              (Words{c.colour, c.base, uint32_t(c.textFlags), 100}));
  }
  // The dim glyph text brightens to the table colour by its fade-in.
  stMobj* o = cases[0].obj;
  DF_MOBJ_SetFadeIn(o);
  play(o, 12);
  EXPECT_EQ(o->as<stMobjString>()->colour, 0x8092928Cu);

  stMobj* scene = MenuUtil_NewSceneNameString(nullptr, 103801);
  const stMobjString* s = scene->as<stMobjString>();
  EXPECT_EQ((Ints{s->source, s->id, s->fontAttr, s->x, s->y, s->drawFlags, s->textFlags}),
            (Ints{0, 103801, 5, 12, 14, 0x800, 0}));
  EXPECT_EQ(s->colour, 0x4D6B7993u);

  const stMobjNumber* n = DF_MOBJ_NewNumber(nullptr, 7, 3, 1, 7, 5, 6, nullptr, 9)->as<stMobjNumber>();
  EXPECT_EQ((Words{n->colour, uint32_t(n->textFlags), n->percent}), (Words{0x80909090, 0x401, 0}));
}

TEST_F(MenuWidgets, StringTextsStayInsideTheirBuffer) {
  const std::string longText(300, 'x');
  stMobj* o = DF_MOBJ_NewStringCopy(nullptr, longText.c_str(), 0, 0, 0, nullptr, 0, 0);
  stMobjString* s = o->as<stMobjString>();
  EXPECT_EQ(std::strlen(s->buffer), 191u);
  DF_MOBJ_SetStringDirect(o, "abc");
  DF_MOBJ_SetStringCopy(o, longText.c_str());
  EXPECT_EQ(s->text.get(), s->buffer);
  EXPECT_EQ(std::strlen(s->text), 191u);

  // A clone of a text inside its own buffer points into the clone's buffer, and ends there.
  DF_MOBJ_SetStringCopy(o, "0123456789");
  s->text = s->buffer + 4;
  std::memset(s->buffer + 11, 'y', sizeof s->buffer - 11);
  stMobj* c = DF_MOBJ_NewStringClone(o, o);
  ASSERT_NE(c, nullptr);
  const stMobjString* cs = c->as<stMobjString>();
  EXPECT_EQ(cs->text.get(), cs->buffer + 4);
  EXPECT_EQ(cs->buffer[191], '\0');
  EXPECT_EQ(std::string(cs->text).substr(0, 7), "456789");
  // A caller's text is shared as it is.
  static const char k_owned[] = "owned";
  DF_MOBJ_SetStringDirect(o, k_owned);
  EXPECT_EQ(DF_MOBJ_NewStringClone(o, o)->as<stMobjString>()->text.get(), k_owned);
  // Only after a string parent, and only of something.
  stMobj* sprite = DF_MOBJ_QVNewSprite(nullptr, -1, nullptr, nullptr, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(DF_MOBJ_NewStringClone(sprite, o), nullptr);
  EXPECT_EQ(DF_MOBJ_NewStringClone(o, nullptr), nullptr);
  EXPECT_EQ(DF_MOBJ_NewStringClone(nullptr, o), nullptr);
}

TEST_F(MenuWidgets, StringPlacementAndLayouts) {
  register_atlases();
  // Attribute 0 is 12 pixels a character: "AB" is 24 wide.
  auto first_x = [](stMobj* o) {
    MenuKickCapture cap;
    __MOBJ_DrawString(o);
    const auto g = font_glyphs(cap);
    return g.empty() ? -1 : g[0][0];
  };
  EXPECT_EQ(first_x(DF_MOBJ_NewStringDirect(nullptr, "AB", 0, 320, 40, nullptr, 0, 0x20000)), 308);
  EXPECT_EQ(first_x(DF_MOBJ_NewStringDirect(nullptr, "AB", 0, 320, 40, nullptr, 0, 0x10000)), 296);
  stMobj* o = DF_MOBJ_NewStringDirect(nullptr, "AB", 0, 320, 40, nullptr, 0, 0);
  EXPECT_EQ(first_x(o), 320);
  DF_MOBJ_SetStringXFromRX(o, 300);
  EXPECT_EQ(o->as<stMobjString>()->x, 276);
  DF_MOBJ_SetStringID(o, 0, 7, MSTR_SRC_INFO);
  DF_MOBJ_SetStringXFromRX(o, 100);
  EXPECT_EQ(o->as<stMobjString>()->x, 276) << "info texts stay";

  // A null text draws nothing and measures 0, like an empty one.
  for (const char* t : {static_cast<const char*>(nullptr), ""}) {
    stMobj* e = DF_MOBJ_NewStringDirect(nullptr, t, 0, 10, 10, nullptr, 0, 0);
    MenuKickCapture cap;
    __MOBJ_DrawString(e);
    EXPECT_TRUE(cap.kicks.empty());
    DF_MOBJ_SetStringXFromRX(e, 90);
    EXPECT_EQ(e->as<stMobjString>()->x, 90);
  }

  // Layout parts: the font attribute by alignment code, the colour scaled per channel.
  LoLayoutData part{};
  part.x = 30;
  part.y = 40;
  const uint8_t colour[4] = {128, 100, 0x40, 0x60};
  std::memcpy(part.colour, colour, 4);
  const uint8_t attrs[] = {3, 5, 4, 2, 1, 0, 3, 7, 8, 3, 3};
  for (uint32_t a = 0; a < sizeof attrs; ++a) {
    part.w20 = a == 10 ? 0xFFFFFFFF : a;
    const stMobjString* s = DF_MOBJ_NewStringBaseFromLayout(nullptr, &part, nullptr, 0, 0)->as<stMobjString>();
    EXPECT_EQ((Ints{s->fontAttr, s->x, s->y}), (Ints{attrs[a], 30, 40})) << a;
    EXPECT_EQ(s->colour, 0x60U << 24 | (0x40 * 141 / 128) << 16 | (100 * 134 / 128) << 8 | 114);
  }
  const uint32_t given = 0x01020304;
  EXPECT_EQ(DF_MOBJ_NewStringFromLayout(nullptr, 0, 1, 0, &part, &given, 0, 0)->as<stMobjString>()->colour, given);
  // A missing item leaves the all-zero record; the id hook renames table ids.
  hook_mobj_string_layout_id = [](int id) { return id + 1000; };
  const stMobjString* m =
      DF_MOBJ_NewStringFromLayoutName(nullptr, 2, 5, 0, nullptr, "none", nullptr, 0, 0)->as<stMobjString>();
  EXPECT_EQ((Ints{m->x, m->y, m->fontAttr, m->id, m->tableKind}), (Ints{0, 0, 3, 1005, 2}));
  EXPECT_EQ(m->colour, 0u);
}

TEST_F(MenuWidgets, StringTableTextsBySourceAndLanguage) {
  register_atlases();
  const auto t = menufix::installed_string_table({{7, "AB", "CDE", "FGHI", "JKLMN"}});
  auto count = [](stMobj* o) {
    MenuKickCapture cap;
    __MOBJ_DrawString(o);
    return font_glyphs(cap).size();
  };
  stMobj* o = DF_MOBJ_NewString(nullptr, 0, 7, MSTR_SRC_NAME, 0, 10, 10, nullptr, 0, 0);
  const struct {
    int lang, source;
    size_t glyphs;
  } cases[] = {{0, 0, 2}, {0, 1, 3}, {1, 0, 4}, {1, 1, 5}, {0, 3, 0}};
  for (const auto& c : cases) {
    MenuMng.language = int8_t(c.lang);
    DF_MOBJ_SetStringID(o, 0, 7, c.source);
    EXPECT_EQ(count(o), c.glyphs) << c.lang << "/" << c.source;
  }
  // The right edge is placed by the name text's width; a missing id draws the empty text.
  MenuMng.language = 0;
  DF_MOBJ_SetStringID(o, 0, 7, MSTR_SRC_NAME);
  DF_MOBJ_SetStringXFromRX(o, 100);
  EXPECT_EQ(o->as<stMobjString>()->x, 100 - 24);
  DF_MOBJ_SetStringID(o, 0, 8, MSTR_SRC_NAME);
  EXPECT_EQ(count(o), 0u);
}

TEST_F(MenuWidgets, NumberGrowsFromItsMiddleLine) {
  register_atlases();
  stMobj* o = DF_MOBJ_NewNumber(nullptr, 42, 3, 0, 0, 100, 50, nullptr, 0);
  stMobjNumber* n = o->as<stMobjNumber>();
  // The glyphs' top and height in pixels.
  auto glyphs = [&] {
    MenuKickCapture cap;
    __MOBJ_DrawNumber(o);
    std::vector<Ints> out;
    for (const Ints& g : font_glyphs(cap)) out.push_back({g[1], g[2]});
    return out;
  };
  EXPECT_EQ(glyphs(), (std::vector<Ints>{{55, 0}, {55, 0}})) << "\" 42\" at zero height";
  DF_MOBJ_SetFadeIn(o);
  const int want[] = {16, 33, 50, 66, 83, 100};
  for (int f = 0; f < 6; ++f) {
    play(o);
    EXPECT_EQ(n->percent, want[f]) << f;
    EXPECT_EQ(o->state, MOBJ_FADE_IN);
  }
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  n->percent = 50;
  EXPECT_EQ(glyphs(), (std::vector<Ints>{{52, 5}, {52, 5}}));
  DF_MOBJ_SetFadeOut(o);
  play(o, 7);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(n->percent, 0);
}

// ---- windows ----

TEST_F(MenuWidgets, WindowFadesByType) {
  const stMenuRect base{100, 50, 200, 40};
  // The slide label: in from 300 pixels to the left, out to 400, the rect a step behind.
  stMobj* slide = DF_MOBJ_NewWindow(nullptr, MWIN_SLIDE_LABEL, 0, &base, nullptr, 0);
  stMobjWindow* w = slide->as<stMobjWindow>();
  DF_MOBJ_SetFadeIn(slide);
  for (int f = 0; f < 6; ++f) {
    play(slide);
    EXPECT_EQ(R(w->rect), inter({-200, 50, 200, 40}, base, f, 6)) << f;
  }
  play(slide);
  EXPECT_EQ(slide->state, MOBJ_STABLE);
  EXPECT_EQ(R(w->rect), R(base));
  DF_MOBJ_SetFadeOut(slide);
  play(slide, 6);
  EXPECT_EQ(slide->state, MOBJ_FADE_OUT);
  play(slide);
  EXPECT_EQ(slide->state, MOBJ_FINISHED);
  EXPECT_EQ(R(w->rect), (Ints{-300, 50, 200, 40}));
  EXPECT_EQ(w->colour >> 24, 0u);

  // Type 0 fades only its colour.
  stMobj* plain = DF_MOBJ_NewWindow(nullptr, 0, 0, &base, nullptr, 0);
  plain->as<stMobjWindow>()->rect = {1, 2, 3, 4};
  DF_MOBJ_SetFadeIn(plain);
  for (int f = 0; f < 7; ++f) {
    play(plain);
    EXPECT_EQ(R(plain->as<stMobjWindow>()->rect), R(base));
  }
  EXPECT_EQ(plain->state, MOBJ_STABLE);
  EXPECT_EQ(plain->as<stMobjWindow>()->colour, 0x80808080u);

  // The dialog frame made with no height grows from the line of its base rect.
  const stMenuRect line{100, 50, 200, 0}, full{100, 50, 200, 80};
  stMobj* dlg = DF_MOBJ_NewWindow(nullptr, MWIN_DIALOG, 0, &line, nullptr, 0);
  dlg->as<stMobjWindow>()->baseRect = full;
  DF_MOBJ_SetFadeIn(dlg);
  play(dlg);
  EXPECT_EQ(R(dlg->as<stMobjWindow>()->rect), (Ints{199, 10, 2, 160}));
  play(dlg, 6);
  EXPECT_EQ(R(dlg->as<stMobjWindow>()->rect), R(full));
  // Given its height, its rect becomes the base.
  stMobj* sized = DF_MOBJ_NewWindow(nullptr, MWIN_DIALOG, 0, &line, nullptr, 0);
  sized->as<stMobjWindow>()->rect = full;
  DF_MOBJ_SetFadeIn(sized);
  EXPECT_EQ(R(sized->as<stMobjWindow>()->baseRect), R(full));
}

TEST_F(MenuWidgets, WindowMoves) {
  const stMenuRect from{0, 0, 100, 100}, to{80, 40, 20, 60};
  auto start = [&](int type) {
    stMobj* o = DF_MOBJ_NewWindow(nullptr, type, 0, &from, nullptr, 0);
    stMobjWindow* w = o->as<stMobjWindow>();
    w->fromRect = from;
    w->toRect = to;
    w->fadeCount = 0;
    w->fadeLength = 8;
    o->state = MOBJ_MOVING;
    return o;
  };
  // Most types step by 2 and stop without a final copy.
  stMobj* o = start(0);
  for (int step : {0, 2, 4, 6}) {
    play(o);
    EXPECT_EQ(R(o->as<stMobjWindow>()->rect), inter(from, to, step, 8)) << step;
    EXPECT_EQ(o->state, MOBJ_MOVING);
  }
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_EQ(R(o->as<stMobjWindow>()->rect), inter(from, to, 6, 8));
  // Type 19 moves only y, one step a frame, and lands on the target.
  o = start(19);
  for (int f = 1; f < 8; ++f) {
    play(o);
    const stMenuRect& r = o->as<stMobjWindow>()->rect;
    EXPECT_EQ((Ints{r.x, r.w, r.h}), (Ints{0, 100, 100})) << f;
  }
  play(o);
  EXPECT_EQ(R(o->as<stMobjWindow>()->rect), R(to));
  EXPECT_EQ(o->state, MOBJ_MOVING);
  play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_EQ(o->as<stMobjWindow>()->colour, 0x80808080u) << "a move keeps the colour";
}

TEST_F(MenuWidgets, WindowDrawsByType) {
  register_atlases();
  const stMenuRect r{10, 20, 100, 50};
  stMenuTexHead resident;  // uploaded now, so that a draw opens only its own scope
  ASSERT_EQ(MenuTex_StandbyTexture(1004, &resident), 1);
  auto draw = [](stMobj* o, Words* regs, std::vector<Words>* sprites) {
    MenuKickCapture cap;
    const Rq* rq = yrbo_rq();
    const uint64_t scopes = rq->tag_stats.scopes;
    __MOBJ_DrawWindow(o);
    EXPECT_EQ(rq->tag_stats.scopes, scopes + 1);
    EXPECT_EQ(rq->tag_depth, 0);
    for (const MenuKick& k : cap.kicks) {
      if (k.qwc == 2) {
        regs->push_back(k.words[4]);
      } else {
        const Words& w = k.words;
        sprites->push_back({uint32_t(int(w[24]) - 0x6C00) / 16, uint32_t(int(w[25]) - 0x7200) / 16,
                            w[20] / 16, w[21] / 16, rgba_at(w, 16)});
      }
    }
  };
  struct Case {
    const char* name;
    int type;
    uint32_t colour;
    Words regs;
    std::vector<Words> sprites;
  };
  const Case cases[] = {
      {"alpha 0", 5, 0x00808080, {}, {}},
      {"type 20", 20, 0x80808080, {}, {}},
      {"type 5: additive, texture 1004", 5, 0x80808080, {0x7000F, 0x48}, {{10, 20, 2, 56, 0x80808080}}},
      {"type 6: corner then the panel", 6, 0x80808080, {0x3000F, 0x42, 0x44},
       {{8, 18, 136, 71, 0x80808080}, {10, 20, 151, 101, 0x80808080}}},
      {"type 3 without its texture: the test restored", 3, 0x80808080, {0x48, 0x7000F, 0x3000F}, {}},
      {"type 102: the dialog frame, without its texture 1012", 102, 0x80808080, {0x44}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words regs;
    std::vector<Words> sprites;
    draw(DF_MOBJ_NewWindow(nullptr, c.type, 0, &r, &c.colour, 0), &regs, &sprites);
    EXPECT_EQ(regs, c.regs);
    EXPECT_EQ(sprites, c.sprites);
  }
  // Help mode halves the window's alpha.
  MenuMng.helpMode = 1;
  Words regs;
  std::vector<Words> sprites;
  const uint32_t c = 0x80808080;
  draw(DF_MOBJ_NewWindow(nullptr, 7, 0, &r, &c, 0), &regs, &sprites);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0][4], 0x40808080u);
}

// Change detector: the packets of a small screen (one object of each kind) over three frames of
// fades. A difference means the drawn output changed; check it is meant, then re-pin.
TEST_F(MenuWidgets, SmallScreenPacketsGolden) {
  register_atlases();
  const stMenuRect r{40, 60, 120, 48}, uv{0, 0, 64, 32};
  const uint32_t c = 0x80706050;
  stMobj* objs[] = {DF_MOBJ_QVNewSprite(nullptr, 1004, &r, &uv, &c, 0, 0, 1, 0),
                    DF_MOBJ_NewStringDirect(nullptr, "VARK 7", 2, 50, 70, &c, 0, 0),
                    DF_MOBJ_NewNumber(nullptr, 1234, 5, 0, 1, 200, 90, nullptr, 0),
                    DF_MOBJ_NewWindow(nullptr, 5, 0, &r, &c, 0)};
  objs[0]->as<stMobjSprite>()->moveMode = 1;
  for (stMobj* o : objs) DF_MOBJ_SetFadeIn(o);
  MenuKickCapture cap;
  for (int frame = 0; frame < 3; ++frame) {
    DF_MOBJ_Play();
    DF_MOBJ_Draw();
  }
  uLong crc = crc32(0, nullptr, 0);
  size_t words = 0;
  for (const MenuKick& k : cap.kicks) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(k.words.data()), uInt(k.words.size() * 4));
    words += k.words.size();
  }
  EXPECT_EQ(cap.kicks.size(), 39u);
  EXPECT_EQ(words, 2268u);
  EXPECT_EQ(crc, 2277793036u);
}

}  // namespace
