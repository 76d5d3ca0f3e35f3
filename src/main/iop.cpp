/*
 * Restarts the I/O processor (IOP) and loads its driver modules, from a pack read into memory
 * where possible and by disc path otherwise. Iop_Init reboots the processor, sets up the
 * communication services again, selects table rows by group bits and hands each to load_one. The
 * result of each load goes into s_iopResult, and a later row that depends on a module is skipped
 * unless that module started. The state words kept from one run tell the next Iop_Init which
 * drivers and services to shut down before it reboots.
 */
#include "src/main/iop.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/file.h"
#include "lib/sdk/sif.h"
#include "lib/tqlibusb/tqusb.h"
#include "runtime/log/log.h"
#include "src/lib/binder.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/link/link.h"
#include "src/main/gamedata.h"
#include "src/main/memm.h"

namespace {
// G_INET includes the bit of G_NET (0x1800 = 0x1000 | 0x800), so a request for 0x800 loads both
// sets of rows, while 0x1000 alone loads just the INET ones.
constexpr uint32_t G_BASE = 0x100, G_STREAM = 0x200, G_LINK = 0x400, G_NET = 0x800, G_INET = 0x1800;
constexpr int DEVCTL_DEV9_OFF = 17410;
constexpr uint32_t FULL_ALLOC = 0x6081AF0;
// The IOP answers at once here; a call that keeps failing is given up after this many tries.
constexpr int TRIES = 8;

#define IOPM(name) "cdrom0:\\IOP\\" name ";1"
// The NETCNF arguments: three zero-ended texts, 83 bytes in all.
constexpr char NETCNF_ARGS[] =
    "icon=cdrom0:\\CONF\\SYS_NET.ICO;1\0iconsys=cdrom0:\\CONF\\ICON.SYS;1\0-no_check_capacity";
// The length counts the zero that ends the last text, which the literal supplies itself.
constexpr int NETCNF_LEN = 83;
static_assert(sizeof NETCNF_ARGS == NETCNF_LEN);
}  // namespace

// The row order is the load order. Each row in use names a dependency with a lower index, so that
// result is final when the row is tested. IOP_DEV9 and IOP_NETCNF are indexes into this table and
// must follow any reordering. An argLen may exceed its text: "dev=3" with 18 is sent as the text
// and 13 zero bytes.
const IopModuleSt iop_module_tbl[IOP_MODULES] = {
    {1, 1, IOPM("SIO2MAN.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("PADMAN.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("MCMAN.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("MCSERV.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("CDVDSTM.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("LIBSD.IRX"), G_BASE, -1, 0, nullptr},
    {1, 1, IOPM("MODMIDI.IRX"), G_BASE, 5, 0, nullptr},
    {1, 1, IOPM("MODHSYN.IRX"), G_BASE, 5, 0, nullptr},
    {1, 1, IOPM("MODSEIN.IRX"), G_BASE, 5, 0, nullptr},
    {1, 1, IOPM("TQSD.IRX"), G_BASE, 5, 0, nullptr},
    {1, 1, IOPM("TQSDADS.IRX"), G_BASE, 9, 0, nullptr},
    {1, 1, IOPM("TQSDSYTH.IRX"), G_BASE, 9, 0, nullptr},
    {1, 1, IOPM("SDRDRV.IRX"), G_BASE, 5, 0, nullptr},
    {1, 1, IOPM("TQSDEVAG.IRX"), G_BASE, 9, 0, nullptr},
    {0, 1, IOPM("TQSDMVAG.IRX"), G_BASE, 9, 0, nullptr},
    {1, 0, IOPM("TQMFSTRM.IRX"), G_STREAM, 9, 0, nullptr},
    {1, 0, IOPM("TQSDIVAG.IRX"), G_STREAM, 15, 0, nullptr},
    {1, 1, IOPM("USBD.IRX"), G_BASE, -1, 18, "dev=3"},
    {1, 1, IOPM("TQIOPUSB.IRX"), G_BASE, 17, 20, "usb=USB_MOUSE dev=2"},
    {1, 1, IOPM("TQIOPUMS.IRX"), G_BASE, 17, 6, "dev=1"},
    {1, 1, IOPM("ILINK.IRX"), G_LINK, -1, 13, "thpri=14,18"},
    {1, 1, IOPM("ILSOCK.IRX"), G_LINK, 20, 10, "thpri=16"},
    {1, 1, IOPM("ILSAMPLE.IRX"), G_LINK, 20, 0, nullptr},
    {1, 1, IOPM("ILTRANS.IRX"), G_LINK, 20, 0, nullptr},
    {1, 1, IOPM("INET.IRX"), G_INET, -1, 0, nullptr},
    {1, 1, IOPM("NETCNF.IRX"), G_INET, 24, -1, nullptr},
    {1, 1, IOPM("INETCTL.IRX"), G_INET, 25, 9, "-no_auto"},
    {1, 0, IOPM("DEV9.IRX"), G_BASE, -1, 0, nullptr},
    {0, 0, IOPM("ATAD.IRX"), G_BASE, 27, 0, nullptr},
    {0, 1, IOPM("HDD.IRX"), G_BASE, 28, 10, "-o"},
    {0, 1, IOPM("PFS.IRX"), G_BASE, 30, 16, "-m"},
    {1, 0, IOPM("SMAP.IRX"), G_NET, 27, 0, nullptr},
    {1, 0, IOPM("MSIFRPC.IRX"), G_NET, 26, 0, nullptr},
    {1, 0, IOPM("LIBNET.IRX"), G_NET, 32, 9, "-verbose"},
    {1, 0, IOPM("NETCNFIF.IRX"), G_NET, 25, 22, "thpri=123"},
    {1, 0, IOPM("MPINET.IRX"), G_NET, 24, 0, nullptr},
};
#undef IOPM

int32_t s_iopResult[IOP_MODULES];
int32_t s_flagLastInit = 0;
int32_t s_isLoadDev9 = 0;
int32_t s_flagSifMInitRpc = 0;

namespace {
void sif_resets() {
  sceSifInitRpc();
  sceSifInitIopHeap();
  sceSifLoadFileReset();
  sceFsReset();
  Cdvd_Init();
}

// The module pack read whole into its window and bound; false (one line) when it cannot be.
bool read_pack(Binder* binder, uint32_t* loaded) {
  sceCdlFILE rec;
  std::memset(&rec, 0, sizeof rec);
  File_SearchFile(&rec, IOP_PACK_PATH);
  // Rounded up to whole 2048-byte sectors: 5000 bytes become 6144. The record was zeroed before
  // the search, so a size still 0 means there is nothing to read.
  const uint32_t whole = (rec.size + 2047u) / 2048u * 2048u;
  if (rec.size == 0 || whole > MEMM_IRX_PACK_SIZE) {
    plat_log("iop: module pack %s of %u bytes not read (window %u bytes): modules load by path",
             IOP_PACK_PATH, rec.size, MEMM_IRX_PACK_SIZE);
    return false;
  }
  void* buf = Memm_GetIrxPackFileReadBuffer();
  if (!File_ReadN(IOP_PACK_PATH, static_cast<int>(whole), buf, 1) || Cdvd_GetResult() <= 0) {
    plat_log("iop: module pack %s could not be read: modules load by path", IOP_PACK_PATH);
    return false;
  }
  Binder_Init(binder, buf, rec.lsn, whole);
  *loaded = whole;
  return true;
}

// Module i's bytes inside the loaded pack, or null when the pack does not hold them whole.
const uint8_t* pack_module(const Binder& b, uint32_t loaded, int i, uint32_t* size) {
  if (!b.table || static_cast<uint32_t>(i) >= b.count) return nullptr;
  const BinderEntry& e = b.entries.get()[i];
  // Comparing with loaded - offset keeps the test free of wrap-around, which offset + size could
  // suffer. With 6144 bytes loaded, an entry at 6000 of 200 bytes is refused because just 144
  // remain.
  if (e.size == 0 || e.offset >= loaded || e.size > loaded - e.offset) return nullptr;
  *size = e.size;
  return b.table.get() + e.offset;
}

int load_one(int i, const Binder& pack, uint32_t loaded, bool have_pack) {
  const IopModuleSt& m = iop_module_tbl[i];
  int len = m.argLen;
  const char* text = m.args;
  // A row with length -1 and no text returns 0 without loading anything, which its dependents read
  // as started. NETCNF is the exception and gets its built-in block.
  if (len == -1 && !text) {
    if (i != IOP_NETCNF) return 0;
    len = NETCNF_LEN;
    text = NETCNF_ARGS;
  }
  // The argument block: the text and zero bytes up to its length.
  char block[NETCNF_LEN + 1] = {};
  if (text) {
    // The NETCNF block holds zeros between its three texts, so a string copy would stop after the
    // first one.
    if (i == IOP_NETCNF) std::memcpy(block, text, NETCNF_LEN);
    else std::strncpy(block, text, sizeof block - 1);
  }
  const char* argp = len > 0 ? block : nullptr;

  uint32_t addr = 0;
  if (m.fromPack) {
    uint32_t size = 0;
    const uint8_t* image = have_pack ? pack_module(pack, loaded, i, &size) : nullptr;
    // The IOP block is rounded up to 16 bytes (1000 becomes 1008). If the allocation yields 0,
    // addr stays 0 and the module is loaded by its path instead.
    if (image) addr = sceSifAllocIopHeap((size + 15u) & ~15u);
    else if (have_pack) plat_log("iop: module pack has no entry %d: loading %s by path", i, m.path.get());
    if (addr) {
      SifDmaTransfer t = {image, addr, static_cast<int32_t>(size), 0};
      sceSifSetDma(&t, 1);
    }
  }
  int result = IOP_RESULT_NOT_RUN;
  int id = -1;
  // The id only tells whether the module started; what the caller stores is the module's own start
  // result. That begins as 99, which dependents read as not started.
  for (int t = 0; t < TRIES && id < 0; ++t)
    id = addr ? sceSifLoadStartModuleBuffer(addr, len, argp, &result)
              : sceSifLoadStartModule(m.path, len, argp, &result);
  if (id < 0) plat_log("iop: %s did not start", m.path.get());
  if (addr) sceSifFreeIopHeap(addr);
  return result;
}
}  // namespace

void Iop_Reset() {
  for (int32_t& r : s_iopResult) r = IOP_RESULT_NOT_RUN;
  s_flagLastInit = s_isLoadDev9 = s_flagSifMInitRpc = 0;
}

int Iop_Init(int flags) {
  const bool dev9 = s_isLoadDev9 != 0;
  // A DEV9 driver loaded by the previous run is switched off before the reboot removes it, and its
  // power-off handler is taken out with it.
  if (dev9)
    for (int t = 0; t < TRIES && sceDevctl("dev9x:", DEVCTL_DEV9_OFF, nullptr, 0, nullptr, 0) < 0; ++t) {
    }
  tqeth_RemovePowerOff();
  s_isLoadDev9 = 0;
  s_flagLastInit = 0;
  // Bit 0 of flags skips just this first service set-up. The one after the reboot is
  // unconditional, because restarting the IOP drops the existing connections.
  if (!(flags & 1)) sif_resets();
  if (s_flagSifMInitRpc) {
    sceSifMExitRpc();
    s_flagSifMInitRpc = 0;
  }
  for (int t = 0; t < TRIES && sceSifRebootIop(Env_ConvertIrxPath(IOP_REBOOT_IMAGE)) == 0; ++t) {
  }
  for (int t = 0; t < TRIES && sceSifSyncIop() == 0; ++t) {
  }
  sif_resets();

  // Cleared before the loop, so a row skipped in this run reads 99 and blocks its dependents
  // instead of showing an older result.
  for (int32_t& r : s_iopResult) r = IOP_RESULT_NOT_RUN;
  // The base group is always added and the low bits are dropped: flags 0x801 give 0x900, which
  // selects the base, NET and INET rows.
  const uint32_t active = (static_cast<uint32_t>(flags) & 0xFE00u) | G_BASE;
  Binder pack;
  std::memset(&pack, 0, sizeof pack);
  uint32_t loaded = 0;
  const bool have_pack = read_pack(&pack, &loaded);
  for (int i = 0; i < IOP_MODULES; ++i) {
    const IopModuleSt& m = iop_module_tbl[i];
    if (!m.use || !(m.groups & active)) continue;
    // A dependency counts as started with result 0 or 2.
    if (m.depend != -1 && (s_iopResult[m.depend] & ~2) != 0) continue;
    s_iopResult[i] = load_one(i, pack, loaded, have_pack);
    if (i == IOP_DEV9 && (s_iopResult[i] & ~2) == 0) s_isLoadDev9 = 1;
  }
  // Released only after the last row, since pack images are sent to the IOP straight from this
  // buffer.
  Memm_ReleaseIrxPackFileReadBuffer();
  // The bay's power-off handler goes back once this start-up has loaded its driver again.
  if (s_isLoadDev9) tqeth_PreparePowerOff();
  if (flags & 0x800) {
    sceSifMInitRpc();
    s_flagSifMInitRpc = 1;
  }
  tqusb_UsbInit(0);
  tqusb_UsbSync(0, 0);
  tqusb_UsbInit(1);
  tqusb_UsbSync(0, 1);
  // Stored last: Iop_GetInitFlag reads 0 from the start of a restart until this point.
  s_flagLastInit = flags;
  return 1;
}

int Iop_GetInitFlag() { return s_flagLastInit; }
int Iop_IsLoadDev9() { return s_isLoadDev9; }

int ps2GetSystemInfo(uint32_t* out) {
  if (!out) return -1;
  out[0] = 0x1EFC500;
  out[1] = 0x80000;
  out[2] = 0x83B00;
  return 0;
}

int FullAllocAndFree() {
  ps2_free(ps2_malloc(FULL_ALLOC));
  return static_cast<int>(FULL_ALLOC);
}
