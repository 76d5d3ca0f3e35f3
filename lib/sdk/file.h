// Console file entry points of the game, answered by the host file services.
#pragma once
#include <cstdint>

extern "C" {
int sceOpen(const char* name, int flags, ...);
int sceClose(int fd);
int sceRead(int fd, void* buffer, int size);
int sceWrite(int fd, const void* buffer, int size);
int sceLseek(int fd, int offset, int whence);
int64_t sceLseek64(int fd, int64_t offset, int whence);
// status: the console's 64-byte file status record.
int sceGetstat(const char* name, void* status);
int sceFsReset();
int sceSync(const char* path, int flag);
int sceChdir(const char* name);
int sceDevctl(const char* name, int command, const void* arg, unsigned int arg_length, void* buffer,
              unsigned int buffer_length);

// Devices and operations the host does not have: all answer "no such device".
int sceIoctl2(int fd, int request, void* arg, unsigned int arg_length, void* buffer,
              unsigned int buffer_length);
int sceChstat(const char* name, void* status, unsigned int bits);
int sceRename(const char* old_name, const char* new_name);
int sceRemove(const char* name);
int sceReadlink(const char* path, char* buffer, unsigned int size);
int sceSymlink(const char* existing, const char* new_name);
int sceMkdir(const char* name, int mode);
int sceRmdir(const char* name);
int sceDopen(const char* name);
int sceDclose(int fd);
int sceDread(int fd, void* entry);
int sceFormat(const char* path, const char* block_device, void* arg, int arg_length);
int sceMount(const char* fs_device, const char* block_device, int flag, void* arg, int arg_length);
int sceUmount(const char* name);
}
