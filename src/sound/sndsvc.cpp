// The sound layer's neighbours: the real services.
#include "src/sound/sndsvc.h"

#include "lib/sdk/gs.h"
#include "src/lib/binder.h"
#include "src/lib/file.h"
#include "src/main/gamedata.h"
#include "src/main/iop.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/stage/stage.h"

namespace {

// Fills the sound layer's service table with the game's own functions, adapting those whose
// arguments or results differ, and lets snd_set_deps swap the table that snd_deps hands out.
int file_size(int number) { return File_GetRealSize(number); }
int file_read(int number, void* buffer, uint32_t capacity) {
  return File_ReadFit(number, buffer, capacity, 1) && File_GetResult() ? 1 : 0;
}
int view_num() { return ViewNum; }
// An id of -1 makes split_volume treat the view as having no camera.
int view_cam_id(int view) { return view >= 0 && view < SORTIE_VIEWS ? ViewCamID[view] : -1; }
// The sortie and the menus keep the player's options in game data record 0.
int master_option() { return Game_GetOptionValue(0, OPT_MASTER_VOLUME); }
void set_master_option(int player, int value) { Game_SetOptionValue(player, OPT_MASTER_VOLUME, value); }
void vblank_wait() { sceGsSyncV(0); }

// Filled by position, so the order must match SndDeps; swapping two entries of one type would
// still compile.
const SndDeps k_default_deps = {
    file_size,        file_read,     view_num,      view_cam_id,   MyI_IsSeOff,  master_option,
    set_master_option, vblank_wait,  CAM_GetSoundPose, Stage_GetSoundTable, DF_MPVCS_Proc, DF_OHVCS_Proc,
    DF_MPVCS_Stop,    DF_OHVCS_Stop,
    Binder_Init,      Binder_IsExist, Binder_GetOffset, Binder_GetSize, Env_ConvertPath, File_IsExistNM,
    File_SearchFileM, File_ReadNM,    Iop_GetInitFlag,
};
const SndDeps* g_deps = &k_default_deps;

}  // namespace

const SndDeps& snd_default_deps() { return k_default_deps; }
const SndDeps& snd_deps() { return *g_deps; }
// Keeps the pointer, not a copy, so the table must stay alive while in use.
void snd_set_deps(const SndDeps* deps) { g_deps = deps ? deps : &k_default_deps; }
