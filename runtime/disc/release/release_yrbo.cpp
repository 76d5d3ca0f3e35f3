// Identity of the supported release. The digests are data of the user's disc and are not known
// to this build: the placeholders make every real disc fail the digest check.
#include "runtime/disc/disc_id.h"

extern const DiscId disc_id_yrbo = {
    "the USA release (PQRT-60418)",
    "cdrom0:\\PQRT_604.18;1",
    "----------------------------------------",
    {{"\\OLMENU.BIN;1", "----------------------------------------"},
     {"\\OLSORTIE.BIN;1", "----------------------------------------"}},
    2,
    {"\\IOP\\IRX.BIN;1", "\\BMSS.DAT;1", "\\RK.BIN;1", "\\DISC.BIN;1", "\\ADS\\ADS0000.ADX;1",
     "\\ADS\\ADS0001.ADX;1", "\\ADS\\ADS0002.ADX;1", "\\ADS\\ADS0003.ADX;1", "\\ADS\\ADS0004.ADX;1",
     "\\ADS\\ADS0005.ADX;1", "\\ADS\\ADS0006.ADX;1", "\\ADS\\ADS0007.ADX;1", "\\ADS\\ADS0008.ADX;1"},
    13,
    "Varkesh - Tolmirra (USA).iso",
};
