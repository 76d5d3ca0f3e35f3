// String and number objects: one line of text (a string-table text, the caller's text or a copy
// kept in the object) typed out as it fades in, and an integer that grows from its middle line.
#include <cstring>

#include "runtime/boot/hooks.h"
#include "src/lib/layout.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"

namespace {

constexpr uint32_t k_white = 0x80808080u;
constexpr uint32_t k_text = 0x8092928Cu;     // table texts
constexpr uint32_t k_textDim = 0x80777774u;  // glyph-font table texts until their fade-in
constexpr uint32_t k_number = 0x80909090u;
constexpr int k_fadeFrames = 6;
// Indexed by a layout part's w20. layout_place checks for 0 to 8 first and uses 3 for larger
// values.
constexpr uint8_t k_layoutAttr[9] = {3, 5, 4, 2, 1, 0, 3, 7, 8};

// Replaces the top byte; a must fit in 0 to 255, as it is shifted without a mask.
uint32_t with_alpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | a << 24; }

void inter_colour(uint32_t* out, const uint32_t* start, const uint32_t* target, int n, int m) {
  DF_MFUNC_CalcInterColor(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(start),
                          reinterpret_cast<const uint8_t*>(target), n, m);
}

bool glyph_attr(int fontAttr) { return fontAttr == 7 || fontAttr == 8; }

// Copies at most 191 characters and always ends the buffer's text.
void copy_text(stMobjString* s, const char* text) {
  size_t n = text ? strnlen(text, MOBJ_STRING_MAX) : 0;
  // memmove, because the text may already lie in this object's buffer, as when a string is set
  // from its own text. The terminator is written after the move so that it cannot cut an
  // overlapping source short.
  if (n) std::memmove(s->buffer, text, n);
  s->buffer[n] = '\0';
  s->text = s->buffer;
  s->source = MSTR_SRC_TEXT;
}

// Builds an empty string that draws nothing until a caller supplies a text or a table source.
// Positions are stored in 16 bits. Null comes back when the pool gives no object.
stMobj* new_string(stMobj* parent, int fontAttr, int x, int y, uint32_t colour, int drawFlags, int textFlags) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  obj->kind = MOBJ_STRING;
  obj->draw = __MOBJ_DrawString;
  stMobjString* s = obj->as<stMobjString>();
  s->colour = s->startColour = s->targetColour = s->baseColour = colour;
  s->drawFlags = drawFlags;
  s->textFlags = textFlags;
  s->x = int16_t(x);
  s->y = int16_t(y);
  s->fontAttr = uint8_t(fontAttr);
  s->percent = 100;
  s->text = s->buffer;  // the cleared buffer: ""
  s->source = MSTR_SRC_TEXT;
  return obj;
}

// The base form's attribute flags: the glyph font, half-width for 7 and 8.
int base_flags(int fontAttr, int textFlags) {
  // The attribute bits are added, not ORed, so textFlags must arrive without them: a caller
  // passing 1 with font 3 would end up with 2.
  if (fontAttr == 3 || fontAttr == 6) return textFlags + 1;
  if (glyph_attr(fontAttr)) return textFlags + 0x401;
  return textFlags;
}

// The text a source names; null for none. A source whose text is missing reads as empty.
const char* source_text(const stMobjString* s) {
  // Table texts are looked up in the current language at each call, so a language change shows at
  // the next draw with nothing to refresh. An unknown source gives null, which __MOBJ_PlayString
  // treats as having nothing to type, while an empty text still runs its typing count.
  const char* t;
  switch (s->source) {
    case MSTR_SRC_NAME:
      t = DF_MSTR_GetName(MenuMng.language, s->tableKind, uint32_t(s->id));
      break;
    case MSTR_SRC_INFO:
      t = DF_MSTR_GetInfo(MenuMng.language, s->tableKind, uint32_t(s->id));
      break;
    case MSTR_SRC_TEXT:
      t = s->text;
      break;
    default:
      return nullptr;
  }
  return t ? t : "";
}

// Position, font attribute and (without a colour) colour of a layout part; a missing part is
// all zeros.
struct LayoutPlace {
  int x, y, attr;
  uint32_t colour;
};
LayoutPlace layout_place(const LoLayoutData* part) {
  const LoLayoutData zero{};
  const LoLayoutData& p = part ? *part : zero;
  const uint32_t a = p.w20;
  const uint8_t* c = p.colour;
  // Tints the part's colour and keeps its alpha: 0x80 in all three channels becomes 114, 134 and
  // 141.
  const uint32_t r = uint8_t(c[0] * 114 / 128), g = uint8_t(c[1] * 134 / 128), b = uint8_t(c[2] * 141 / 128);
  // A missing part gets font 3 and colour 0. Its alpha is then zero, so __MOBJ_DrawString shows
  // nothing unless the caller gives a colour of its own.
  return {p.x, p.y, a <= 8 ? k_layoutAttr[a] : 3, r | g << 8 | b << 16 | uint32_t(c[3]) << 24};
}

// Starts from zeros, so a null layout or name behaves like a missing part.
LoLayoutData layout_item(const _LO_HEADER* layout, const char* name) {
  LoLayoutData part{};
  if (layout && name) DF_LO_GetLayoutData(layout, name, 0, &part);
  return part;
}

bool is_string(const stMobj* obj) { return obj && obj->kind == MOBJ_STRING; }

// Changes the draw record only, so the object's colour and its fades do not depend on help mode.
void halve_alpha(const stMobj* obj, stMFontAttr* rec) {
  if (MenuMng.helpMode == 1 && !(obj->flags & MOBJ_KEEP_ALPHA)) rec->a = uint8_t(rec->a / 2);
}

// Red is the lowest byte and alpha the highest, the same order with_alpha relies on.
void set_colour(stMFontAttr* rec, uint32_t c) {
  rec->r = uint8_t(c);
  rec->g = uint8_t(c >> 8);
  rec->b = uint8_t(c >> 16);
  rec->a = uint8_t(c >> 24);
}

// Fade-out of strings and numbers: to the current colour without alpha, over the frames a
// fade-in had used when it is cut short.
void text_fade_out(stMobj* obj, uint32_t* colour, uint32_t* start, uint32_t* target, uint8_t* count,
                   uint8_t* length) {
  *start = *colour;
  *target = with_alpha(*colour, 0);
  *length = obj->state == MOBJ_FADE_IN ? *count : k_fadeFrames;
  *count = 0;
  // Changed last, because the length above is chosen by whether the object was still fading in.
  obj->state = MOBJ_FADE_OUT;
}

}  // namespace

// Gives an empty string with the base flags; the direct and copy forms build on it and then attach
// their text.
stMobj* DF_MOBJ_NewStringBase(stMobj* parent, int fontAttr, int x, int y, const uint32_t* colour, int drawFlags,
                              int textFlags) {
  return new_string(parent, fontAttr, x, y, colour ? *colour : k_white, drawFlags, base_flags(fontAttr, textFlags));
}

// Its flags differ from the base form in one case: font 6 gets no added bit here. The text itself
// is not fetched now, only its table, id and source are stored.
stMobj* DF_MOBJ_NewString(stMobj* parent, int tableKind, int id, int source, int fontAttr, int x, int y,
                          const uint32_t* colour, int drawFlags, int textFlags) {
  int flags = textFlags;
  if (fontAttr == 3) flags += 1;
  else if (glyph_attr(fontAttr)) flags += 0x401;
  stMobj* obj = new_string(parent, fontAttr, x, y, colour ? *colour : k_text, drawFlags, flags);
  if (!obj) return nullptr;
  stMobjString* s = obj->as<stMobjString>();
  // Only the current colour is dimmed. baseColour stays k_text, so a fade-in starts from the dim
  // colour at alpha 0 and ends at the normal one.
  if (!colour && (fontAttr == 3 || glyph_attr(fontAttr))) s->colour = k_textDim;
  s->tableKind = uint8_t(tableKind);
  s->id = id;
  s->source = uint8_t(source);
  return obj;
}

// Stores the caller's pointer, and the characters are read again at each play step and draw, so
// the text must outlive the object or be replaced first. A null text reads as empty.
stMobj* DF_MOBJ_NewStringDirect(stMobj* parent, const char* text, int fontAttr, int x, int y,
                                const uint32_t* colour, int drawFlags, int textFlags) {
  stMobj* obj = DF_MOBJ_NewStringBase(parent, fontAttr, x, y, colour, drawFlags, textFlags);
  if (obj) obj->as<stMobjString>()->text = const_cast<char*>(text);
  return obj;
}

// Use this form when the text is in a temporary buffer: the characters are copied into the object,
// cut to its capacity.
stMobj* DF_MOBJ_NewStringCopy(stMobj* parent, const char* text, int fontAttr, int x, int y, const uint32_t* colour,
                              int drawFlags, int textFlags) {
  stMobj* obj = DF_MOBJ_NewStringBase(parent, fontAttr, x, y, colour, drawFlags, textFlags);
  if (obj) copy_text(obj->as<stMobjString>(), text);
  return obj;
}

stMobj* DF_MOBJ_NewStringClone(stMobj* parent, stMobj* src) {
  if (!parent || !src || parent->kind != MOBJ_STRING) return nullptr;
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  std::memcpy(obj, src, sizeof *obj);
  stMobjString* s = obj->as<stMobjString>();
  const uintptr_t t = s->text.addr, own = gaddr(src->as<stMobjString>()->buffer);
  // A text pointer into the source's own buffer is moved to the same offset in the clone's buffer,
  // so 5 bytes in stays 5 bytes in. Otherwise the clone would read the source's memory and follow
  // its changes. Pointers to other memory stay shared.
  if (t >= own && t < own + sizeof s->buffer) s->text = s->buffer + (t - own);
  s->buffer[sizeof s->buffer - 1] = '\0';
  return obj;
}

// A colour from the caller wins over the part's tinted one. Handing on the address of the local
// colour works because the value is copied during the call.
stMobj* DF_MOBJ_NewStringBaseFromLayout(stMobj* parent, const LoLayoutData* part, const uint32_t* colour,
                                        int drawFlags, int textFlags) {
  const LayoutPlace p = layout_place(part);
  return DF_MOBJ_NewStringBase(parent, p.attr, p.x, p.y, colour ? colour : &p.colour, drawFlags, textFlags);
}

// A colour is always passed on here, so the default table colours of DF_MOBJ_NewString, the dim
// one included, do not apply to layout strings.
stMobj* DF_MOBJ_NewStringFromLayout(stMobj* parent, int tableKind, int id, int source, const LoLayoutData* part,
                                    const uint32_t* colour, int drawFlags, int textFlags) {
  const LayoutPlace p = layout_place(part);
  return DF_MOBJ_NewString(parent, tableKind, id, source, p.attr, p.x, p.y, colour ? colour : &p.colour, drawFlags,
                           textFlags);
}

stMobj* DF_MOBJ_NewStringDirectFromLayout(stMobj* parent, const char* text, const LoLayoutData* part,
                                          const uint32_t* colour, int drawFlags, int textFlags) {
  const LayoutPlace p = layout_place(part);
  return DF_MOBJ_NewStringDirect(parent, text, p.attr, p.x, p.y, colour ? colour : &p.colour, drawFlags, textFlags);
}

stMobj* DF_MOBJ_NewStringBaseFromLayoutName(stMobj* parent, const _LO_HEADER* layout, const char* name,
                                            const uint32_t* colour, int drawFlags, int textFlags) {
  const LoLayoutData part = layout_item(layout, name);
  return DF_MOBJ_NewStringBaseFromLayout(parent, &part, colour, drawFlags, textFlags);
}

stMobj* DF_MOBJ_NewStringFromLayoutName(stMobj* parent, int tableKind, int id, int source, const _LO_HEADER* layout,
                                        const char* name, const uint32_t* colour, int drawFlags, int textFlags) {
  // An installed hook may replace the id before it is stored, so later lookups use the hook's
  // answer. DF_MOBJ_SetStringID does not go through it.
  if (hook_mobj_string_layout_id) id = hook_mobj_string_layout_id(id);
  const LoLayoutData part = layout_item(layout, name);
  return DF_MOBJ_NewStringFromLayout(parent, tableKind, id, source, &part, colour, drawFlags, textFlags);
}

stMobj* DF_MOBJ_NewStringDirectFromLayoutName(stMobj* parent, const char* text, const _LO_HEADER* layout,
                                              const char* name, const uint32_t* colour, int drawFlags,
                                              int textFlags) {
  const LoLayoutData part = layout_item(layout, name);
  return DF_MOBJ_NewStringDirectFromLayout(parent, text, &part, colour, drawFlags, textFlags);
}

// Swaps the text in place. Colour, position and typing progress stay as they are, so a stable
// string shows the new text at its next draw without fading again.
void DF_MOBJ_SetStringID(stMobj* obj, int tableKind, int id, int source) {
  if (!is_string(obj)) return;
  stMobjString* s = obj->as<stMobjString>();
  s->tableKind = uint8_t(tableKind);
  s->id = id;
  s->source = uint8_t(source);
}

void DF_MOBJ_SetStringCopy(stMobj* obj, const char* text) {
  if (is_string(obj)) copy_text(obj->as<stMobjString>(), text);
}

// Keeps the pointer, with the same lifetime rule as DF_MOBJ_NewStringDirect; text already in the
// object's buffer is left there unused.
void DF_MOBJ_SetStringDirect(stMobj* obj, const char* text) {
  if (!is_string(obj)) return;
  stMobjString* s = obj->as<stMobjString>();
  s->source = MSTR_SRC_TEXT;
  s->text = const_cast<char*>(text);
}

// Sets the current colour only. A running fade overwrites it at its next step, and a later fade-in
// still heads for baseColour.
void DF_MOBJ_SetStringColor(stMobj* obj, const uint32_t* colour) {
  if (is_string(obj)) obj->as<stMobjString>()->colour = colour ? *colour : k_white;
}

// Sets both ends of the fade and the base as well, so the colour holds through a running fade and
// later ones. When the hook answers true, nothing is changed.
void DF_MOBJ_SetStringColorAll(stMobj* obj, const uint32_t* colour) {
  if (!is_string(obj)) return;
  if (hook_mobj_skip_string_color_all && hook_mobj_skip_string_color_all()) return;
  stMobjString* s = obj->as<stMobjString>();
  s->colour = s->startColour = s->targetColour = s->baseColour = colour ? *colour : k_white;
}

void DF_MOBJ_SetStringPos(stMobj* obj, int x, int y) {
  if (!is_string(obj)) return;
  stMobjString* s = obj->as<stMobjString>();
  s->x = int16_t(x);
  s->y = int16_t(y);
}

// Places the text so that it ends at rx: with rx 200 and a width of 60, x becomes 140. The width
// is measured once, so call this after the text is set and again when it changes. Strings from the
// info table are left alone.
void DF_MOBJ_SetStringXFromRX(stMobj* obj, int rx) {
  if (!is_string(obj)) return;
  stMobjString* s = obj->as<stMobjString>();
  if (s->source == MSTR_SRC_INFO) return;
  const char* text = s->source == MSTR_SRC_NAME ? DF_MSTR_GetName(MenuMng.language, s->tableKind, uint32_t(s->id))
                                                : s->text.get();
  s->x = int16_t(rx - DF_MFONT_GetStringWSize(text, s->fontAttr, uint32_t(s->textFlags)));
}

// A fade-in restarts the typing from the first character, while a fade-out leaves typed where it
// was. The colour drops to alpha 0 at once, so nothing shows before the first play step.
void __MOBJ_StringFade(stMobj* obj, int out) {
  stMobjString* s = obj->as<stMobjString>();
  if (!out) {
    s->fadeLength = k_fadeFrames;
    s->startColour = with_alpha(s->colour, 0);
    s->targetColour = s->baseColour;
    s->colour = s->startColour;
    s->typed = 0;
    s->fadeCount = 0;
    obj->state = MOBJ_FADE_IN;
  } else {
    text_fade_out(obj, &s->colour, &s->startColour, &s->targetColour, &s->fadeCount, &s->fadeLength);
  }
  obj->play = __MOBJ_PlayString;
}

void __MOBJ_PlayString(stMobj* obj) {
  stMobjString* s = obj->as<stMobjString>();
  if (obj->state != MOBJ_FADE_IN && obj->state != MOBJ_FADE_OUT) {
    obj->play = nullptr;
    return;
  }
  // The count stops at fadeLength here, because the typing below may need more frames and tests
  // the count again.
  if (s->fadeCount < s->fadeLength) {
    ++s->fadeCount;
    inter_colour(&s->colour, &s->startColour, &s->targetColour, s->fadeCount, s->fadeLength);
  } else {
    s->colour = s->targetColour;
  }
  s->percent = 100;
  if (obj->state == MOBJ_FADE_IN) {
    // The text types out two characters a frame and may outlast the colour fade.
    const char* text = source_text(s);
    // With 10 characters, typed runs 2, 4, up to 12 in six calls, and the seventh makes the object
    // stable. With 20 it reaches 22 in eleven calls, long after the colour is done. The second
    // test keeps short texts typing until typed reaches the fade length.
    if (text && (int32_t(std::strlen(text)) >= s->typed || s->typed < s->fadeLength)) {
      s->typed += 2;
    } else if (s->fadeCount >= s->fadeLength) {
      obj->state = MOBJ_STABLE;
    }
  } else if (s->fadeCount >= s->fadeLength) {
    s->percent = 0;
    obj->state = MOBJ_FINISHED;
  }
}

void __MOBJ_DrawString(stMobj* obj) {
  const stMobjString* s = obj->as<stMobjString>();
  const char* text = source_text(s);
  // Covers both an unknown source and an empty text, so the code below can measure and draw
  // without checking.
  if (!text || !*text) return;
  stMFontAttr rec{};
  rec.x = s->x;
  rec.y = s->y;
  set_colour(&rec, s->colour);
  if (obj->state == MOBJ_FADE_IN || obj->state == MOBJ_FADE_OUT) {
    // Marks a stretch of three characters at the typing position. Outside a fade both fields stay
    // zero.
    rec.fadeStart = s->typed;
    rec.fadeEnd = s->typed + 3;
  }
  if (rec.a == 0) return;
  rec.flags = uint32_t(s->drawFlags) | uint32_t(s->textFlags);
  // Must come before the alignment below, which measures with rec.attr.
  DF_MFONT_SetFontAttr(&rec, s->fontAttr);
  halve_alpha(obj, &rec);
  // With right alignment x is the right edge, with centring the middle: x 200 and width 60 start
  // at 140 or 170. Measuring at each draw keeps the text aligned when it or the language changes.
  // Right wins if both flags are set.
  if (s->textFlags & MOBJ_TEXT_RIGHT) rec.x = int16_t(rec.x - DF_MFONT_GetStringWSize(text, rec.attr, rec.flags));
  else if (s->textFlags & MOBJ_TEXT_CENTRE)
    rec.x = int16_t(rec.x - DF_MFONT_GetStringWSize(text, rec.attr, rec.flags) / 2);
  rec.text = text;
  DF_MFONT_Draw(&rec, 1);
}

// Builds a name-table string at a fixed place. Font 5 adds no attribute bits, and the explicit
// colour keeps the default table colour out.
stMobj* MenuUtil_NewSceneNameString(stMobj* parent, int id) {
  const uint32_t colour = 0x4D6B7993u;  // R 0x93, G 0x79, B 0x6B, A 0x4D
  return DF_MOBJ_NewString(parent, 0, id, MSTR_SRC_NAME, 5, 12, 14, &colour, 0x800, 0);
}

// ---- numbers ----

stMobj* DF_MOBJ_NewNumber(stMobj* parent, int value, int digits, int format, int fontAttr, int x, int y,
                          const uint32_t* colour, int drawFlags) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  obj->kind = MOBJ_NUMBER;
  obj->draw = __MOBJ_DrawNumber;
  stMobjNumber* n = obj->as<stMobjNumber>();
  n->x = x;
  n->y = y;
  n->value = value;
  n->digits = int16_t(digits);
  n->format = int16_t(format);
  const uint32_t c = colour ? *colour : k_number;
  n->colour = n->startColour = n->targetColour = n->baseColour = c;
  n->drawFlags = drawFlags;
  if (fontAttr == 3 || glyph_attr(fontAttr)) n->textFlags = 0x401;
  n->fontAttr = uint8_t(fontAttr);
  // A number starts with no height, so it stays unseen until a fade-in raises percent.
  n->percent = 0;
  return obj;
}

// Sets only the ends of the fade; __MOBJ_PlayNumber writes the colour and the height together at
// its first step.
void __MOBJ_NumberFade(stMobj* obj, int out) {
  stMobjNumber* n = obj->as<stMobjNumber>();
  if (!out) {
    n->startColour = with_alpha(n->colour, 0);
    n->targetColour = n->baseColour;
    n->fadeCount = 0;
    n->fadeLength = k_fadeFrames;
    obj->state = MOBJ_FADE_IN;
  } else {
    text_fade_out(obj, &n->colour, &n->startColour, &n->targetColour, &n->fadeCount, &n->fadeLength);
  }
  obj->play = __MOBJ_PlayNumber;
}

void __MOBJ_PlayNumber(stMobj* obj) {
  stMobjNumber* n = obj->as<stMobjNumber>();
  if (obj->state != MOBJ_FADE_IN && obj->state != MOBJ_FADE_OUT) {
    obj->play = nullptr;
    return;
  }
  // Counts as the sprites do: a length of 6 gives six blended steps, then a seventh call with the
  // count at 7 settles the colour, height and state.
  const int c = n->fadeCount;
  n->fadeCount = uint8_t(c + 1);
  if (c < n->fadeLength) inter_colour(&n->colour, &n->startColour, &n->targetColour, n->fadeCount, n->fadeLength);
  else n->colour = n->targetColour;
  // A fade-out that cuts in before the first fade-in step has length 0; this keeps the divisor at
  // 1 or more.
  const int len = n->fadeLength > 1 ? n->fadeLength : 1;
  const bool done = n->fadeCount > n->fadeLength;
  if (obj->state == MOBJ_FADE_IN) {
    // Height follows the colour step: frame 3 of 6 gives 50 percent. The fade-out branch runs the
    // other way, 83 after its first frame and 0 at the end.
    n->percent = uint8_t(done ? 100 : n->fadeCount * 100 / len);
    if (done) obj->state = MOBJ_STABLE;
  } else {
    n->percent = uint8_t(done ? 0 : (n->fadeLength - n->fadeCount) * 100 / len);
    if (done) obj->state = MOBJ_FINISHED;
  }
}

void __MOBJ_DrawNumber(stMobj* obj) {
  // Shared by every number: the text lives only until this draw is done.
  static char s_text[16];
  const stMobjNumber* n = obj->as<stMobjNumber>();
  // Wider than the buffer would write past it.
  const int width = n->digits < int(sizeof s_text) - 1 ? n->digits : int(sizeof s_text) - 1;
  // The width is at most 15, which leaves one of the 16 bytes for the terminator; digits of 20 are
  // cut to 15.
  DF_MFUNC_Itoa(s_text, n->value, n->format, width);
  stMFontAttr rec{};
  rec.x = int16_t(n->x);
  rec.y = int16_t(n->y);
  set_colour(&rec, n->colour);
  if (rec.a == 0) return;
  rec.flags = uint32_t(n->drawFlags) | uint32_t(n->textFlags);
  DF_MFONT_SetFontAttr(&rec, n->fontAttr);
  // Read after DF_MFONT_SetFontAttr, since the record starts out zeroed and would give no height.
  const int h = rec.h;
  // Moves the top down by half of the missing height so the digits open from the middle. With h 20
  // and percent 50, y moves by 50 * 10 / 100 = 5 and the height is 10, leaving 5 free above and
  // below.
  rec.y = int16_t(rec.y + (100 - n->percent) * (h / 2) / 100);
  rec.h = int16_t(h * n->percent / 100);
  halve_alpha(obj, &rec);
  rec.text = s_text;
  DF_MFONT_Draw(&rec, 1);
}
