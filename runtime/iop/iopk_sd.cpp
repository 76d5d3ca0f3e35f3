// IOP kernel: its instance of the sound device library's kernel table.
#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/iop/sd.h"
#include "runtime/log/log.h"

namespace iopk {

using namespace core;

namespace {

// The log text in sd_sif_set_dma spells this limit out as 64, so the two must change together.
constexpr int kSdSifTransfers = 64;

int sd_suspend(void*, int* old) { return CpuSuspendIntr(old); }
int sd_resume(void*, int old) { return CpuResumeIntr(old); }
int sd_query(void*) { return QueryIntrContext(); }

// The kernel's handler runs with the argument given here. The result is fixed at 0.
int sd_reg_intr(void*, int line, int mode, sd::IntrHandler handler, void* argument) {
  RegisterIntrHandler(line, mode, handler, argument);
  return 0;
}

int sd_rel_intr(void*, int line) {
  ReleaseIntrHandler(line);
  return 0;
}

int sd_enable(void*, int line) {
  EnableIntr(line);
  return 0;
}

int sd_disable(void*, int line, int* old) { return DisableIntr(line, old); }

// The fields are copied one by one because the library has its own parameter type. Ids are
// positive, so any other result becomes -1.
int sd_cevf(void*, const sd::EventFlagParam* param) {
  if (!param) return -1;
  const EventFlagParam p{param->attr, param->option, param->bits};
  const int id = CreateEventFlag(&p);
  return id > 0 ? id : -1;
}

int sd_devf(void*, int id) {
  DeleteEventFlag(id);
  return 0;
}

int sd_sevf(void*, int id, uint32_t bits) { return SetEventFlag(id, bits); }
int sd_isevf(void*, int id, uint32_t bits) { return iSetEventFlag(id, bits); }
int sd_clevf(void*, int id, uint32_t mask) { return ClearEventFlag(id, mask); }
int sd_iclevf(void*, int id, uint32_t mask) { return iClearEventFlag(id, mask); }

int sd_wevf(void*, int id, uint32_t bits, uint32_t mode, uint32_t* result) {
  return WaitEventFlag(id, bits, mode, result);
}

// Empty because sif_transfer reads the source directly from host memory.
void sd_flush_dcache(void*) {}

// Transfers run in order before the return. With a count of 70, the first 64 run and the rest are
// dropped. A null list copies nothing but still uses up an id, and ids share one counter with
// SifSetDma.
uint32_t sd_sif_set_dma(void*, const sd::SifDmaTransfer* transfers, int count) {
  if (count > kSdSifTransfers) {
    plat_log("iopk: sd SifSetDma with %d transfers (max 64)", count);
    count = kSdSifTransfers;
  }
  for (int i = 0; transfers && i < count; ++i)
    sif_transfer(SifDmaData{transfers[i].source, transfers[i].dest, transfers[i].size, transfers[i].attr});
  return ++g.dma_count;
}

// The answer ignores the id, since no transfer is still under way once its id is known.
int sd_sif_dma_stat(void*, uint32_t) { return -1; }

// Entries are positional and must follow the field order of sd::Kernel. Pairs such as sd_sevf and
// sd_isevf have the same signature, so swapping them would still compile.
const sd::Kernel kSdKernel = {
    nullptr,   sd_suspend, sd_resume, sd_query,  sd_reg_intr,     sd_rel_intr,    sd_enable,
    sd_disable, sd_cevf,   sd_devf,   sd_sevf,   sd_isevf,        sd_clevf,       sd_iclevf,
    sd_wevf,   sd_flush_dcache,       sd_sif_set_dma,             sd_sif_dma_stat,
};

}  // namespace

const sd::Kernel* SdKernel() { return &kSdKernel; }

}  // namespace iopk
