// State shared between the parts of the stream module.
#pragma once
#include "runtime/iop/mfstrm/mfstrm.h"

namespace mfstrm {

extern int s_iCdvdEndReading;
// A disc read was accepted and its callback has not come yet: the disc layer also calls back
// after a refused read, which must not count as a finished one.
extern int s_iCdvdPending;
extern int s_iHostThreadId, s_iSemaHost, s_iSyncSemaHost;
extern HostRead s_HostRead;

void strm_ResetState();
void mstrm_ResetState();
void dma_ResetState();

}  // namespace mfstrm
