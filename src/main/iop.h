// IOP start-up: the module table, its groups and dependencies, the module pack, and two console
// queries of the boot step.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int IOP_MODULES = 36;
constexpr int IOP_RESULT_NOT_RUN = 99;
constexpr int IOP_DEV9 = 27;
constexpr int IOP_NETCNF = 25;
constexpr const char* IOP_PACK_PATH = "cdrom0:\\IOP\\IRX.BIN;1";
constexpr const char* IOP_REBOOT_IMAGE = "cdrom0:\\IOPRP271.IMG;1";

// One row of the module table.
struct IopModuleSt {
  int32_t use;
  int32_t fromPack;  // 1: from the module pack, 0: by its disc path
  gptr<const char> path;
  uint32_t groups;
  int32_t depend;   // index of the module it needs, -1 none
  int32_t argLen;   // -1 without text: no arguments and not loaded (entry 25: the NETCNF text)
  gptr<const char> args;
};
static_assert(sizeof(IopModuleSt) == 28);

extern const IopModuleSt iop_module_tbl[IOP_MODULES];
// Results of the last Iop_Init per entry (99: not run).
extern int32_t s_iopResult[IOP_MODULES];
extern int32_t s_flagLastInit;
extern int32_t s_isLoadDev9;
extern int32_t s_flagSifMInitRpc;

// Restarts the IOP and loads the module groups (flags & 0xFE00) | 0x100. Returns 1.
int Iop_Init(int flags);
int Iop_GetInitFlag();
int Iop_IsLoadDev9();
// Three words 0x1EFC500, 0x80000, 0x83B00; 0, or -1 for null.
int ps2GetSystemInfo(uint32_t* out);
// Allocates and frees 0x6081AF0 bytes through the console allocator; returns that size.
int FullAllocAndFree();

// State at load (tests).
void Iop_Reset();
