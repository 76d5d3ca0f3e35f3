// The i.LINK wrappers: each forwards its arguments and result through its slot of hook_ilink,
// and ends the program when the table is empty.
#pragma once
#include <cstdint>

extern "C" {
// All prototypes here share one shape: six intptr_t arguments and an intptr_t result. C++ callers
// must pass all six, filling those an operation does not need, and must cast pointers explicitly,
// since they do not convert to intptr_t by themselves.
intptr_t tqilk_IlinkInit(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkTerm(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkDestroy(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkReset(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkStart(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkStop(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSetCheckAlive(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkProc(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkCheckConnect(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_GetConnectedNum(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
// C linkage leaves parameter types out of the symbol name. A definition with another argument list
// would still link, so a change of signature has to be made in the declaration, the definition and
// the callers together. It also rules out overloads that differ only in their parameters.
intptr_t tqilk_IlinkSyncIndex(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncInit(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncStart(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncStop(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncTerm(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncProc(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncSetData(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSyncGetData(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSendData(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkSendDataSize(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkRecvDataSize(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_IlinkRecvData(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
// An intptr_t can hold an object pointer and give it back unchanged. Results come back at that
// width too, so storing one in an int can lose its upper bits on a platform with 64-bit pointers.
intptr_t tqilk_socketSendDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_socketRecvDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_GetStatSendDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_GetStatRecvDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
}
