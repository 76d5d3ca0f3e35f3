// Ini file, image path and disc identity.
#pragma once
#include <cstddef>
#include <cstdint>

struct DiscIdOverlay {
  const char* path;    // "\OLMENU.BIN;1"
  const char* digest;  // SHA-1, 40 lower-case hex characters
};

// Identity of one supported release.
struct DiscId {
  const char* release;      // used in the messages
  const char* boot_path;    // expected BOOT2 value of SYSTEM.CNF
  const char* boot_digest;  // SHA-1 of the boot file
  DiscIdOverlay overlays[2];
  int overlay_count;
  const char* required[13];
  int required_count;
  const char* default_image;  // image file name looked for under <root>/game
};

// The supported release (from the release data of this build).
extern const DiscId disc_id_yrbo;

// Value of key ("section.key") in the ini file at path, or nullptr when absent or unreadable.
char* ini_file_get(const char* path, const char* key, char* out, size_t out_size);
// Host path of the disc image: YRBO_ISO, else the ini value (absolute or relative to ini_folder),
// else the default image under root.
char* disc_boot_path(const DiscId* id, const char* value, const char* ini_folder, const char* root,
                     char* out, size_t out_size);
// Identity check of the open image: 0, or 2, 3 or 4 with message. On a pass boot_bytes (when
// given) receives the boot file as by disc_load_file; the caller frees it.
int disc_id_check(const DiscId* id, uint8_t** boot_bytes, uint32_t* boot_size, char* message,
                  size_t message_size);
// Opens image_path and checks it; on failure the image is closed again.
int disc_boot_open(const DiscId* id, const char* image_path, uint8_t** boot_bytes,
                   uint32_t* boot_size, char* message, size_t message_size);
// "yrbo: text" on standard error (and a message box when dialog is set and one can be shown).
void disc_boot_error(const char* text, int dialog);
