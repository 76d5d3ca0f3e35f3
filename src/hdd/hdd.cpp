#include "src/hdd/hdd.h"

#include <cstdio>
#include <cstring>

#include "lib/sdk/file.h"
#include "src/hdd/loader.h"

namespace {
constexpr int STAT_BYTES = 64;
constexpr uint32_t STAT_REGULAR = 0x2000;
constexpr int ENOENT_ANSWER = -2;
constexpr int HDD_DEVCTL_STATUS = 0x4807;

// HDD state. Nothing initialises the drive, so the task never leaves "none"; the partition and
// file tasks of a real drive are not carried, and neither are their steps.
uint8_t s_ucIsInitHdd = 0;
int s_iTask = HDD_TASK_NONE;
[[maybe_unused]] int s_iHddCurStep = 0;
[[maybe_unused]] int s_iHddNextStep = 0;
int s_iResult = 0;
int s_iPropResult = 0;

// Installer state.
int s_iInstlCurStep = 0;
int s_iInstlNextStep = 0;
InstallerDlgOpen s_pfuncDlgOpen = nullptr;
InstallerDlgProc s_pfuncDlgProc = nullptr;
InstallerDlgClose s_pfuncDlgClose = nullptr;
void* s_pMenuDlgArg = nullptr;
// The HDD handle the loader is given.
uint8_t s_hddHandle[16];
}  // namespace

// The drive is never initialised: every read is refused.
int hdd_ReadFileAsync(void*, const char*, void*, int) { return 0; }

int hdd_Sync(void*) { return s_ucIsInitHdd && s_iTask != HDD_TASK_NONE; }

int hdd_IsBusy() { return s_ucIsInitHdd && s_iTask != HDD_TASK_NONE; }

int hdd_GetResult(int* value) {
  if (value) *value = s_iPropResult;
  return s_iResult;
}

int hdd_CheckFile(const char* path) {
  char full[256];
  const int n = std::snprintf(full, sizeof full, "pfs0:%s", path ? path : "");
  if (n < 0 || n >= int(sizeof full)) return 0;
  alignas(16) uint8_t st[STAT_BYTES] = {};
  if (sceGetstat(full, st) == ENOENT_ANSWER) return 0;
  uint32_t mode = 0, size = 0;
  std::memcpy(&mode, st, 4);
  std::memcpy(&size, st + 8, 4);
  return (mode & STAT_REGULAR) ? int(size) : 0;
}

int hdd_GetStatus() { return sceDevctl("hdd0:", HDD_DEVCTL_STATUS, nullptr, 0, nullptr, 0); }

void hdd_CopyMemory(void* dst, const void* src, int bytes) {
  if (bytes > 0) std::memmove(dst, src, size_t(bytes));
}

void hdd_ZeroMemory(void* dst, int bytes) {
  if (bytes > 0) std::memset(dst, 0, size_t(bytes));
}

int installer_Init() {
  loader_Init(s_hddHandle);
  loader_SetReadyHdd(nullptr);
  s_iInstlCurStep = 0;
  s_iInstlNextStep = 0;
  loader_LoadInstallInfo();
  return 1;
}

int installer_Start() {
  s_iInstlCurStep = 0;
  s_iInstlNextStep = hdd_GetStatus() != 0 ? INSTALLER_STEP_NO_HDD : 1;
  return 1;
}

void installer_SetDialogFunc(InstallerDlgOpen open, InstallerDlgProc process,
                             InstallerDlgClose close, void* arg) {
  s_pfuncDlgOpen = open;
  s_pfuncDlgProc = process;
  s_pfuncDlgClose = close;
  s_pMenuDlgArg = arg;
}

int installer_GetCurStep() { return s_iInstlCurStep; }
int installer_GetNextStep() { return s_iInstlNextStep; }
