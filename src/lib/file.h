// File facade: what the game's modules call to read numbered files and files by disc path.
#pragma once
#include <cstdint>

#include "lib/sdk/cd.h"

// Starts the asynchronous I/O thread at priority 20. 1.
int File_Init();
// ceil(size / 2048) sectors of numbered file (size <= 0: the whole file). 1 accepted / 0.
int File_Read(int number, int size, void* buffer, int sync);
// The whole numbered file, only when it fits capacity bytes in whole 2048-byte sectors; a file
// that does not fit is refused like an absent one (0), with one line. Any refusal sets the result
// to 0, so File_GetResult never reports an earlier read.
int File_ReadFit(int number, void* buffer, uint32_t capacity, int sync);
int File_ReadN(const char* path, int size, void* buffer, int sync);
int File_ReadNM(const char* path, int size, void* buffer, int sync, int source);
// 1 when the last read delivered more than 0 bytes.
int File_GetResult();
int File_IsAsyncBusy();
void File_AsyncProc();
int File_GetRealSize(int number);
int File_GetSize(int number);
int File_IsExist(int number);
int File_SearchFile(sceCdlFILE* record, const char* path);
int File_SearchFileM(sceCdlFILE* record, const char* path, int source);
int File_IsExistNM(const char* path, int source);
// Whether a host file exists: there is no host file source, so 0.
int Host_IsFileExist();
// Path correction: "cdrom0:" in front, the device prefix dropped, upper case, '\' separators and
// ";1" at the end. 1, or 0 when out_size is too small (out is then not to be used).
int File_CorrectPath(char* out, int out_size, const char* path, int no_device);
// "cdrom0:" (unless no_device) and the path without its device prefix. 1 / 0.
int File_AddDeviceString(char* out, int out_size, const char* path, int no_device);
// Reads a numbered file while the now-loading screen runs.
int File_NlRead(int number, int size, void* buffer);
