// Memory card on a host folder.
#pragma once

// Sets the card folder under the root (or YRBO_MEMCARD).
void ps2mc_init(const char* root);

// Requests answered at once; their results are handed out by the next sync.
int ps2mc_mc_init();
int ps2mc_get_info(int port, int slot, int* type, int* free, int* format);
int ps2mc_sync(int mode, int* cmd, int* result);
int ps2mc_get_dir(int port, int slot, const char* name, unsigned mode, int max_entries, void* table);
int ps2mc_open(int port, int slot, const char* name, int mode);
int ps2mc_close(int fd);
int ps2mc_seek(int fd, int offset, int origin);
int ps2mc_read(int fd, void* buf, int size);
int ps2mc_write(int fd, const void* buf, int size);
int ps2mc_format(int port, int slot);
int ps2mc_unformat(int port, int slot);
int ps2mc_chdir(int port, int slot, const char* path, char* cwd);
