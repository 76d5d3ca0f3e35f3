#include "src/stat/lock.h"

alignas(16) uint8_t se_id_tab[60];
