// The hard-disk layer and its installer front end. No hard disk is ever initialised here: every
// query answers that there is none, and everything is read from the disc.
#pragma once

// File task of the HDD layer.
enum : int { HDD_TASK_NONE = 0, HDD_TASK_PARTITION = 1, HDD_TASK_WRITE = 2, HDD_TASK_READ = 3 };

// 0: refused, the HDD is not initialised.
int hdd_ReadFileAsync(void* handle, const char* path, void* buffer, int size);
// Steps the running task; 0 when none runs.
int hdd_Sync(void* handle);
int hdd_IsBusy();
// The success flag of the last task; value (when given) receives its result value.
int hdd_GetResult(int* value);
// Size of the regular file "pfs0:" + path, else 0.
int hdd_CheckFile(const char* path);
// The drive's status device call: 0 ready, anything else not ready.
int hdd_GetStatus();
void hdd_CopyMemory(void* dst, const void* src, int bytes);
void hdd_ZeroMemory(void* dst, int bytes);

// Installer step that follows a start without a hard disk.
constexpr int INSTALLER_STEP_NO_HDD = 7;

// The menu's dialog hooks: open a dialog of a type (1), poll it (0 open, 1 first button, 2
// closed), close it (1).
using InstallerDlgOpen = int (*)(void* context, int type);
using InstallerDlgProc = int (*)();
using InstallerDlgClose = int (*)();

// The boot's loader set-up: reads the install information and marks every part standard. 1.
int installer_Init();
// 1; the next step is 7 without a hard disk, else 1.
int installer_Start();
void installer_SetDialogFunc(InstallerDlgOpen open, InstallerDlgProc process,
                             InstallerDlgClose close, void* arg);
// The installer's current and next step.
int installer_GetCurStep();
int installer_GetNextStep();
