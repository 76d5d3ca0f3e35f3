// The sound layer's neighbours: the game kernel (numbered files, views, option bytes, the
// vertical-blank wait) and the stage world (cameras, the stage sound table, the voice
// controllers), reached through one table so that tests can put in their own.
#pragma once
#include <cstdint>

constexpr int SND_STAGE_TABLE_ENTRIES = 8192;

struct Binder;
struct BinderEntry;
struct Ps2CdFile;

struct SndDeps {
  // ---- game kernel ----
  // Size in bytes of numbered game file `number`, negative when it does not exist.
  int (*file_size)(int number);
  // Reads the whole numbered file into buffer (capacity bytes); 1 read, 0 failed.
  int (*file_read)(int number, void* buffer, uint32_t capacity);
  // Number of views (1, or 2 for split screen) and the camera id of view 0..1 (negative none).
  int (*view_num)();
  int (*view_cam_id)(int view);
  // The player's SE-off flag (non-zero silences traced voices).
  int (*se_off)();
  // The current player's master-volume option byte (0..127), and setting player n's.
  int (*master_option)();
  void (*set_master_option)(int player, int value);
  // Waits for one vertical blank.
  void (*vblank_wait)();

  // ---- stage world ----
  // Position (3 floats) and yaw (radians) of camera id; 0, or -1 when there is no such camera.
  int (*camera)(int id, float* position, float* yaw);
  // The stage sound table (SND_STAGE_TABLE_ENTRIES i16, program or negative), null when the
  // stage has none.
  const int16_t* (*stage_sound_table)();
  // The stage's voice controllers: per-frame steps and stops.
  void (*mpvcs_proc)();
  void (*ohvcs_proc)();
  void (*mpvcs_stop)();
  void (*ohvcs_stop)();

  // ---- game kernel: the multi-stream binder, named disc files, the IOP start-up ----
  void* (*binder_init)(Binder* binder, void* table, uint32_t base_lsn, uint32_t table_size);
  int (*binder_is_exist)(const Binder* binder, int id, BinderEntry* out);
  int (*binder_get_offset)(const Binder* binder, int id);
  int (*binder_get_size)(const Binder* binder, int id);
  // The disc path the game uses for a console path.
  const char* (*convert_path)(const char* path);
  // Named disc files (source 0: the disc): non-zero when present; the file record filled (1, 0
  // when the path cannot be corrected); size >> 11 sectors read into buffer (non-zero done).
  int (*file_is_exist_nm)(const char* path, int source);
  int (*file_search_file_m)(Ps2CdFile* record, const char* path, int source);
  int (*file_read_nm)(const char* path, int size, void* buffer, int sync, int source);
  // Flags of the last IOP start-up (0x200: the multi-stream modules were loaded).
  int (*iop_init_flag)();
};

// The real services.
const SndDeps& snd_default_deps();
// The table in use.
const SndDeps& snd_deps();
// Replaces the services (null puts the defaults back).
void snd_set_deps(const SndDeps* deps);
