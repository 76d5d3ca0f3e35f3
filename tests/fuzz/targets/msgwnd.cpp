// The radio window's font files as the system-data step reads them: the conversion table (game
// file 2700) and the bitmap font (game file 2702, its palette and glyph pairs), each present or
// not, then a text from the input's rest shown in the window through its opening, shown and
// closing frames and drawn at every reveal, as are the link-error prompt's texts. Text bytes of
// the double-byte set are folded to single bytes (their conversion is not yet in this program:
// reaching it ends the program).
#include <cstring>
#include <string>
#include <vector>

#include "src/gfx/libgs.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/stat/msgwnd.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(msgwnd) {
  FuzzBytes in{data, size};
  const std::string euc = in.section();
  const std::string font = in.section();
  const uint8_t options = in.u8();
  std::string text(reinterpret_cast<const char*>(in.rest()), in.n);
  for (char& c : text) c = char(uint8_t(c) & 0x7F);
  std::vector<FuzzFile> files;
  // An empty section stands for a file the disc lacks.
  if (!euc.empty()) files.push_back({MSGWND_EUC_FILE, euc});
  if (!font.empty()) files.push_back({MSGWND_FONT_FILE, font});
  if (!fuzz_disc_files(files)) return 0;

  fuzz_rq_fresh();
  GS_ListReset();
  std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
  MyI.viewCamera = options & 7;
  Game_SetOptionValue(0, MSGWND_OPTION, 1);
  MsgWnd_Reset();
  MsgWnd_Init();

  MsgWnd_ShowArb(text.c_str(), 0);
  for (int f = 0; f < 80 && MsgWnd_IsBusy(1); ++f) {
    MsgWnd_Exec();
    MsgWnd_DrawAfter();
  }
  for (int c : {0, 1, 7, 40, 1000}) MsgWnd_Draw(136, 169, text.c_str(), c);
  MsgWnd_ShowQuit(options >> 3);
  for (int f = 0; f < 30; ++f) MsgWnd_DrawQuit();
  MsgWnd_Reset();
  GS_ListReset();
  return 0;
}
