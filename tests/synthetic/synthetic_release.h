// The synthetic release: a disc that tests build themselves and the record that accepts it.
// Linked into the tests and into the test-only program in place of the supported release.
#pragma once
#include <string>

// The boot executable of the synthetic disc. The record's boot digest is taken from these bytes,
// so a disc built with them passes the identity check whatever they hold.
const std::string& synthetic_boot_file();
// Overlay i (0 menu, 1 sortie) of the synthetic disc; its digest is in the record as well.
const std::string& synthetic_overlay_file(int i);
// The menu overlay with the first byte of its first data-table row changed. The synthetic record
// takes this file's digest in place of the overlay's when YRBO_SYNTHETIC_FAULT is "table": a disc
// holding it passes the identity check and fails the data-table check at boot.
const std::string& synthetic_overlay_bad_table();
// Release text of the synthetic record.
extern const char synthetic_release_text[];
