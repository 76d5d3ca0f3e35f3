/*
 * Fills a map from disc path to file contents in memory, then writes it as a host folder or an ISO
 * 9660 image. Most faults act while the map is filled, but the unreadable boot file is made by
 * patching the finished image. Later writes to the map replace earlier ones, so placeholders go in
 * first, then generated contents, the numbered files and the caller's extras.
 */
#include "tests/support/synthetic_disc.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/boot/disc_id.h"
#include "tests/support/iso_writer.h"
#include "tests/support/synthetic_arena.h"
#include "tests/support/synthetic_fight.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/synthetic_sound.h"

// Cuts through the first colon, turns backslashes round and strips leading slashes, but keeps the
// version suffix: "cdrom0:\XXXX_999.99;1" gives "XXXX_999.99;1".
std::string synthetic_path(const char* disc_path) {
  std::string p = disc_path;
  const size_t colon = p.find(':');
  if (colon != std::string::npos) p = p.substr(colon + 1);
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p[0] == '/') p.erase(0, 1);
  return p;
}

std::map<std::string, std::string> synthetic_disc_files(const SyntheticDiscOptions& o) {
  const DiscId& id = disc_id_yrbo;
  std::map<std::string, std::string> files;
  std::string boot_line = std::string("BOOT2 = ") + id.boot_path;
  switch (o.fault) {
    case DiscFault::no_boot2_line:
      boot_line = "BOOT = cdrom0:\\OTHER.ELF;1";
      break;
    case DiscFault::lower_case_boot2:
      boot_line = std::string("boot2 = ") + id.boot_path;
      break;
    case DiscFault::other_release:
      boot_line = "BOOT2 = cdrom0:\\XXXX_999.99;1";
      break;
    default:
      break;
  }
  if (o.fault != DiscFault::no_system_cnf)
    files["SYSTEM.CNF;1"] = boot_line + "\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
  std::string boot = o.boot ? *o.boot : synthetic_boot_file();
  // Flips one bit in the middle, so the length stays the same and only the contents differ.
  if (o.fault == DiscFault::changed_boot_file) boot[boot.size() / 2] ^= 0x40;
  if (o.fault != DiscFault::no_boot_file) files[synthetic_path(id.boot_path)] = boot;
  for (int i = 0; i < id.overlay_count; ++i) {
    if (o.fault == DiscFault::missing_overlay && i == 1) continue;
    std::string bytes = synthetic_overlay_file(i);
    if (o.fault == DiscFault::changed_overlay && i == 0) bytes[0] ^= 1;
    files[synthetic_path(id.overlays[i].path)] = bytes;
  }
  for (int i = 0; i < id.required_count; ++i) {
    if (o.fault == DiscFault::missing_required && i == id.required_count - 1) continue;
    files[synthetic_path(id.required[i])] = "required file " + std::to_string(i) + "\n";
  }
  // The game's own boot files: the module pack always, the numbered files of the boot road
  // unless the test names its own.
  if (files.count("IOP/IRX.BIN;1")) {
    files["IOP/IRX.BIN;1"] = synthetic_iop_pack();
    for (const auto& [path, bytes] : synthetic_iop_files()) files[path] = bytes;
  }
  // The staff roll's music track and the multi-stream binder, where the disc carries them.
  if (files.count(SYNTH_ADS_TRACK)) files[SYNTH_ADS_TRACK] = synthetic_ads_track();
  // The count test is needed because operator[] would create the entry, bringing back a file that
  // a fault left out.
  if (files.count(SYNTH_MULTI_STREAM)) files[SYNTH_MULTI_STREAM] = synthetic_multi_stream();
  NumberedFiles numbered = o.numbered.empty() ? synthetic_game_numbered() : o.numbered;
  if (o.fight) {
    // Works on the local copy, after the base is chosen: add_fight replaces files of the same
    // number but keeps the other rows of the base's stage table.
    fightfix::add_fight(numbered);
    arenadisc::add_arena(numbered);
  }
  synthetic_numbered_put(files, numbered);
  // Last, so an extra file wins over a generated one at the same path.
  for (const auto& [path, bytes] : o.extra) files[path] = bytes;
  return files;
}

std::string build_synthetic_disc(const std::string& dir, const SyntheticDiscOptions& o) {
  const auto files = synthetic_disc_files(o);
  if (o.folder) {
    const std::string root = dir + "/disc";
    std::filesystem::create_directories(root);
    for (const auto& [path, bytes] : files) {
      std::string host = root + "/" + path;
      const size_t semi = host.rfind(';');
      // Drops the version ("NAME;1" becomes "NAME") only when the semicolon is in the last
      // component, so one in a directory name survives.
      if (semi != std::string::npos && host.find('/', semi) == std::string::npos) host.erase(semi);
      std::filesystem::create_directories(std::filesystem::path(host).parent_path());
      std::ofstream(host, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return root;
  }
  IsoWriter iso;
  for (const auto& [path, bytes] : files) iso.add_file(path, bytes);
  std::string img = iso.image();
  if (o.fault == DiscFault::unreadable_boot_file) {
    // Directories precede file data, so the first hit is the boot file's directory record.
    const std::string name = synthetic_path(disc_id_yrbo.boot_path);
    const size_t at = img.find(name.substr(name.rfind('/') + 1));
    if (at != std::string::npos && at >= 33) {
      // In an ISO 9660 directory record the name starts at byte 33, so the record begins 33 bytes
      // before the match.
      uint8_t* rec = reinterpret_cast<uint8_t*>(&img[at - 33]);
      const uint32_t past_end = 0x00FFFFFF;
      // The extent is stored twice, little-endian in bytes 2 to 5 and big-endian in 6 to 9: here
      // FF FF FF 00, then 00 FF FF FF.
      for (int i = 0; i < 4; ++i)
        rec[2 + i] = rec[9 - i] = static_cast<uint8_t>(past_end >> (8 * i));
    }
  }
  const std::string path = dir + "/disc.iso";
  std::ofstream(path, std::ios::binary).write(img.data(), static_cast<std::streamsize>(img.size()));
  return path;
}
