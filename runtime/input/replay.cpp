/*
 * Plays pad input back from a text file and records it in the same form. A file holds changes, not
 * one row per frame: replay_load sorts its lines into rows per pad, segments and events, and
 * replay_frame moves one cursor per pad forward to the asked vblank. Vblanks must therefore be
 * asked for in rising order. Recording keeps its own copy of the last written states and adds a
 * row when something differs. sp_input_replay and sp_input_record tie both directions to the
 * settings header and the sandbox format.
 */
#include "runtime/input/replay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/boot/hooks.h"
#include "runtime/harness/sbx.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/plat/fs.h"

namespace {
constexpr int LINE_MAX_CHARS = 4095;
constexpr int MAX_SEGS = 64;

// A pad's state from this vblank until the next row of the same pad takes over.
struct Row {
  uint32_t vblank;
  uint16_t buttons;
  uint8_t lx, ly, rx, ry;
  uint8_t connected;
};

// An "x" line of a version 3 file, kept with its line number in that file.
struct Event {
  uint32_t vblank;
  int line;
  std::string text;
};

// `next` is the index of the first row not yet reached; `current` is the state in force before it.
struct Cursor {
  size_t next;
  Row current;
};

constexpr Row P1_REST = {0, 0, 0x80, 0x80, 0x80, 0x80, 1};
// Until their first rows, pad 1 counts as plugged in and pad 2 as unplugged, both neutral.
constexpr Row P2_REST = {0, 0, 0x80, 0x80, 0x80, 0x80, 0};

std::vector<Row> g_rows[2];
Cursor g_cur[2] = {{0, P1_REST}, {0, P2_REST}};
// Segments are numbered from 1, so index 0 is unused and the arrays hold one entry more.
uint32_t g_seg_begin[MAX_SEGS + 1], g_seg_end[MAX_SEGS + 1];
int g_nsegs = 0;
bool g_have_sbx = false;
std::string g_sbx_header;
std::vector<Event> g_events;
int g_active = 0;
int g_version = 0;

// Recording state.
bool g_rec_p1_written = false;
PadFrame g_rec_p1 = PAD_NEUTRAL;
// This start matches P2_REST, so an unplugged, neutral pad 2 needs no row in the file.
PadFrame g_rec_p2 = PAD_NEUTRAL;
int g_rec_p2_connected = 0;

void clear_playback() {
  g_rows[0].clear();
  g_rows[1].clear();
  g_rows[0].reserve(256);
  g_rows[1].reserve(64);
  // The cursors must go back together with the rows, or their indexes would refer to rows that are
  // gone. Recording state is left alone.
  g_cur[0] = {0, P1_REST};
  g_cur[1] = {0, P2_REST};
  std::memset(g_seg_begin, 0, sizeof g_seg_begin);
  std::memset(g_seg_end, 0, sizeof g_seg_end);
  g_nsegs = 0;
  g_have_sbx = false;
  g_sbx_header.clear();
  g_events.clear();
  g_active = 0;
  g_version = 0;
}

// Stops at the first CR or LF, so files with either line ending give the same text; without one
// the whole string is kept.
std::string cut_at_line_end(const char* s) { return std::string(s, std::strcspn(s, "\r\n")); }

Row make_row(unsigned vb, unsigned buttons, unsigned lx, unsigned ly, unsigned rx, unsigned ry, int connected) {
  return Row{vb,
             static_cast<uint16_t>(buttons),
             static_cast<uint8_t>(lx),
             static_cast<uint8_t>(ly),
             static_cast<uint8_t>(rx),
             static_cast<uint8_t>(ry),
             static_cast<uint8_t>(connected)};
}

// One line from 2 on; false stops reading.
bool parse_line(const char* line, int number, ReplayHeaderFn header, int* has_header) {
  if (line[0] == '#') {
    if (number == 2 && header && header(line) && has_header) *has_header = 1;
    if (g_version == 3 && !g_have_sbx && !std::strncmp(line, "#yrbo-sbx ", 10)) {
      g_sbx_header = cut_at_line_end(line);
      g_have_sbx = true;
    }
    return true;
  }
  // "x 120 abc" becomes an event at vblank 120 with the text "abc". A missing number or space ends
  // the reading.
  if (g_version == 3 && line[0] == 'x' && line[1] == ' ') {
    const char* p = line + 2;
    if (*p < '0' || *p > '9') return false;
    uint32_t vb = 0;
    for (; *p >= '0' && *p <= '9'; ++p) vb = vb * 10 + static_cast<uint32_t>(*p - '0');
    if (*p != ' ') return false;
    g_events.push_back(Event{vb, number, cut_at_line_end(p + 1)});
    return true;
  }
  int seg = 0;
  char word[8];
  unsigned vb = 0;
  // "seg 2 begin 300" sets g_seg_begin[2] to 300 and raises the count to 2. The width of 7 leaves
  // room for the terminator in `word`. A line with a number out of range is skipped without ending
  // the replay.
  if (std::sscanf(line, "seg %d %7s %u", &seg, word, &vb) == 3) {
    if (seg >= 1 && seg <= MAX_SEGS) {
      if (!std::strcmp(word, "begin")) g_seg_begin[seg] = vb;
      if (!std::strcmp(word, "end")) g_seg_end[seg] = vb;
      // Only numbers the table holds count: the highest must stay a valid index.
      if (seg > g_nsegs) g_nsegs = seg;
    }
    return true;
  }
  unsigned v[7];
  if (!std::strncmp(line, "p2 ", 3)) {
    if (std::sscanf(line + 3, "%u %u %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7)
      return false;
    // The file puts the plugged-in flag right after the vblank, so v[1] goes to the last argument
    // and the buttons start at v[2].
    g_rows[1].push_back(make_row(v[0], v[2], v[3], v[4], v[5], v[6], v[1] != 0 ? 1 : 0));
    return true;
  }
  // "120 0040 80 80 80 80" is vblank 120 with bit 6 pressed and centred sticks. The vblank is
  // decimal, the rest hex. An empty line fails here as well and ends the replay.
  if (std::sscanf(line, "%u %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  g_rows[0].push_back(make_row(v[0], v[1], v[2], v[3], v[4], v[5], 1));
  return true;
}

// With rows at 10 and 20, vblank 15 makes the row at 10 current. A jump past several rows leaves
// the last one passed in force. The cursor does not go back, and a row with a later vblank holds
// up those behind it.
void advance(int pad, uint32_t vblank) {
  Cursor& c = g_cur[pad];
  const std::vector<Row>& rows = g_rows[pad];
  while (c.next < rows.size() && rows[c.next].vblank <= vblank) c.current = rows[c.next++];
}

PadFrame frame_of(const Row& r) { return PadFrame{r.buttons, r.lx, r.ly, r.rx, r.ry}; }

bool same(const PadFrame& a, const PadFrame& b) {
  return a.buttons == b.buttons && a.lx == b.lx && a.ly == b.ly && a.rx == b.rx && a.ry == b.ry;
}

// The settings this system plays fixed, with the value it plays them at.
struct FixedSetting {
  const char* key;
  const char* value;
};
constexpr FixedSetting k_fixed[] = {
    {"video.culling", "original"},
    {"game.versus_garage", "0"},
    {"versus.all_maps", "0"},
    {"versus.quick", "0"},
};

// Returns 1 when the line carries the settings tag, whatever its settings say. Differences are
// logged and do not stop the replay.
int settings_header(const char* line) {
  static const char k_tag[] = "#yrbo-sim";
  if (std::strncmp(line, k_tag, sizeof k_tag - 1) != 0) return 0;
  char* rest = nullptr;
  const long format = std::strtol(line + sizeof k_tag - 1, &rest, 10);
  const std::string text = cut_at_line_end(rest);
  plat_log("replay: settings header v%d:%s", static_cast<int>(format), text.c_str());
  const char* p = text.c_str();
  char token[160];
  int used = 0;
  // %n stores how far this token reached and is not counted in the result, so 1 means a token was
  // read. The width of 159 leaves room for the terminator.
  while (std::sscanf(p, "%159s%n", token, &used) == 1) {
    p += used;
    char* eq = std::strchr(token, '=');
    if (!eq) continue;
    *eq = 0;
    const char* key = token;
    const char* value = eq + 1;
    // The one setting taken over from the file; the others are just compared with the fixed
    // values.
    if (!std::strcmp(key, "game.unlock_parts")) {
      sp_unlock_parts = std::atoi(value) != 0 ? 1 : 0;
      plat_log("replay: game.unlock_parts=%d (played as recorded)", sp_unlock_parts);
      continue;
    }
    const FixedSetting* fixed = nullptr;
    for (const FixedSetting& f : k_fixed)
      if (!std::strcmp(f.key, key)) fixed = &f;
    if (!fixed)
      plat_log("replay: settings header key %s: the source port has no such setting yet (ignored)", key);
    else if (std::strcmp(fixed->value, value) != 0)
      plat_log("replay: settings header %s=%s, Stage 0 plays %s (fixed): the run may diverge", key, value,
               fixed->value);
  }
  return 1;
}

// The record file's name with "-n" before the extension (n >= 2), or the path itself (n = 1).
std::string numbered_name(const std::string& path, int n) {
  if (n == 1) return path;
  const size_t dot = path.rfind('.');
  const std::string s = "-" + std::to_string(n);
  // A dot before a slash belongs to a folder: "a.b/run" with 2 becomes "a.b/run-2", while
  // "run.txt" becomes "run-2.txt".
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return path + s;
  return path.substr(0, dot) + s + path.substr(dot);
}
}  // namespace

int replay_load(const char* path, ReplayHeaderFn header, int* has_header) {
  if (has_header) *has_header = 0;
  clear_playback();
  // A folder opens for reading here, but it is no file that can be opened as a replay.
  std::FILE* f = path && !plat_is_dir(path) ? std::fopen(path, "r") : nullptr;
  if (!f) return 0;
  char line[LINE_MAX_CHARS + 1];
  int version = 0;
  if (!std::fgets(line, sizeof line, f) || std::sscanf(line, "#yrbo-replay %d", &version) != 1 ||
      (version != 2 && version != 3)) {
    std::fclose(f);
    return -1;
  }
  // Must be set before the lines are parsed, since parse_line accepts events and the sandbox
  // header in version 3 alone.
  g_version = version;
  // A line longer than the buffer arrives in pieces; each piece counts as a line of its own. The
  // line end of a line that exactly filled a piece is no line: a full-length line reads whole.
  bool cut = std::strchr(line, '\n') == nullptr;
  int number = 1;
  while (std::fgets(line, sizeof line, f)) {
    const bool line_end_only = !std::strcmp(line, "\n") || !std::strcmp(line, "\r\n");
    const bool was_cut = cut;
    cut = std::strchr(line, '\n') == nullptr;
    if (was_cut && line_end_only) continue;
    ++number;
    if (!parse_line(line, number, header, has_header)) {
      // The rows before it still play; say where the replay was cut short.
      plat_log("replay: %s line %d is not a row: the replay ends there", path, number);
      break;
    }
  }
  std::fclose(f);
  g_active = 1;
  return 1;
}

int replay_active() { return g_active; }
int replay_version() { return g_version; }
int replay_nrows(int pad) { return static_cast<int>(g_rows[pad ? 1 : 0].size()); }

int replay_p2_first(uint32_t* vblank, int* connected) {
  if (g_rows[1].empty()) return 0;
  if (vblank) *vblank = g_rows[1][0].vblank;
  if (connected) *connected = g_rows[1][0].connected;
  return 1;
}

int replay_nsegs() { return g_nsegs; }

// A number outside 1 to 64 gives 0 for both ends, and so does an end the file did not name.
void replay_seg(int number, uint32_t* begin, uint32_t* end) {
  const bool ok = number >= 1 && number <= MAX_SEGS;
  if (begin) *begin = ok ? g_seg_begin[number] : 0;
  if (end) *end = ok ? g_seg_end[number] : 0;
}

// The pointer refers to stored text and lasts until the playback data is next cleared, by a load
// or a reset.
const char* replay_sbx_header() { return g_have_sbx ? g_sbx_header.c_str() : nullptr; }
int replay_nevents() { return static_cast<int>(g_events.size()); }

int replay_event(int index, uint32_t* vblank, const char** text, int* line) {
  if (index < 0 || index >= static_cast<int>(g_events.size())) return 0;
  const Event& e = g_events[static_cast<size_t>(index)];
  if (vblank) *vblank = e.vblank;
  if (text) *text = e.text.c_str();
  if (line) *line = e.line;
  return 1;
}

// Both pads move to the same vblank, and between rows the last state is repeated.
void replay_frame(uint32_t vblank, PadFrame pads[2], int* pad2_connected) {
  advance(0, vblank);
  advance(1, vblank);
  pads[0] = frame_of(g_cur[0].current);
  pads[1] = frame_of(g_cur[1].current);
  if (pad2_connected) *pad2_connected = g_cur[1].current.connected;
}

void replay_rec_header_v(std::FILE* file, int version, const char* settings) {
  if (!file) return;
  std::fprintf(file, "#yrbo-replay %d\n", version);
  if (settings) std::fprintf(file, "#yrbo-sim %s\n", settings);
  std::fflush(file);
}

void replay_rec_header(std::FILE* file, const char* settings) { replay_rec_header_v(file, 2, settings); }

void replay_rec_frame(std::FILE* file, uint32_t vblank, const PadFrame pads[2], int pad2_connected) {
  if (!file) return;
  const PadFrame& a = pads[0];
  // The first call writes pad 1 even when it is neutral. After that, a button held for 300 vblanks
  // costs one row when pressed and one when released.
  if (!g_rec_p1_written || !same(a, g_rec_p1)) {
    std::fprintf(file, "%u %04x %02x %02x %02x %02x\n", vblank, a.buttons, a.lx, a.ly, a.rx, a.ry);
    // Flushed row by row, so rows already written are handed to the system even if the program
    // ends abruptly.
    std::fflush(file);
    g_rec_p1 = a;
    g_rec_p1_written = true;
  }
  const PadFrame& b = pads[1];
  if (pad2_connected != g_rec_p2_connected || !same(b, g_rec_p2)) {
    std::fprintf(file, "p2 %u %d %04x %02x %02x %02x %02x\n", vblank, pad2_connected, b.buttons, b.lx, b.ly, b.rx,
                 b.ry);
    std::fflush(file);
    g_rec_p2 = b;
    g_rec_p2_connected = pad2_connected;
  }
}

// The leading 1 is the format number that settings_header reads back. The static buffer is
// overwritten by the next call.
const char* sp_sim_settings() {
  static char text[128];
  std::snprintf(text, sizeof text,
                "1 video.culling=original game.unlock_parts=%d game.versus_garage=0 versus.all_maps=0 versus.quick=0",
                sp_unlock_parts);
  return text;
}

// Returns 2 when the file has the wrong format or its sandbox part does not load. A file that
// cannot be opened is logged and returns 0, just as success does.
int sp_input_replay(const char* path) {
  int has_header = 0;
  const int r = replay_load(path, settings_header, &has_header);
  if (r < 0) {
    plat_log("video: replay %s is not in the 2-pad format v2 (line 1 \"#yrbo-replay 2\"): convert it with the "
             "development version's scripts/replay_v2",
             path);
    return 2;
  }
  if (r == 0) {
    plat_log("video: cannot open replay %s", path);
    return 0;
  }
  if (g_version == 3) {
    sbx_sourceport_init();
    if (!sbx_replay_load(path)) return 2;
  }
  // Without a settings header the replay runs with unlocked parts off, whatever was set before.
  if (!has_header) sp_unlock_parts = 0;
  plat_log("replay: %s, %d pad-1 lines%s", path, replay_nrows(0), has_header ? "" : " (no settings header)");
  uint32_t vb = 0;
  int connected = 0;
  if (replay_p2_first(&vb, &connected))
    plat_log("replay: %d pad-2 lines (pad 2 first plugged-in state %d at vblank %u)", replay_nrows(1), connected, vb);
  return 0;
}

void sp_input_record(const char* path) {
  if (!path) return;
  // Created exclusively: a name taken meanwhile (or already there) moves on to the next suffix,
  // so an existing file is never truncated.
  std::string name;
  std::FILE* f = nullptr;
  for (int n = 1; n < 1000000; ++n) {
    name = numbered_name(path, n);
    f = std::fopen(name.c_str(), "wx");
    // Just a name already taken leads to the next number; other errors, such as a missing folder,
    // end the search at once.
    if (f || errno != EEXIST) break;
  }
  if (!f) {
    plat_log("replay: cannot write %s", name.c_str());
    return;
  }
  g_rec = f;
  plat_log("recording input to %s", name.c_str());
  const char* settings = sp_sim_settings();
  // A non-zero answer means the sandbox side writes its own header later; otherwise the version 2
  // header is written here.
  if (sbx_rec_start(f, settings))
    plat_log("replay: recording sandbox format 3 (header at the first poke point)");
  else
    replay_rec_header(f, settings);
}

void replay_record_close() {
  if (g_rec) std::fclose(g_rec);
  // Cleared so that a second call does not close the file again.
  g_rec = nullptr;
}

// Resets playback and the last recorded states, but leaves an open recording file open.
void replay_reset_for_test() {
  clear_playback();
  g_rec_p1_written = false;
  g_rec_p1 = PAD_NEUTRAL;
  g_rec_p2 = PAD_NEUTRAL;
  g_rec_p2_connected = 0;
}
