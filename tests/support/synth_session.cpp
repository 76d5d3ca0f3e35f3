/*
 * Brings up a whole synthesizer session for a test and takes it down again. The kernel backend is
 * chosen before the modules start, and the client is initialised only once they run and the dump
 * is open. Failed steps are reported as test failures without stopping the setup, so each open
 * still needs its close.
 */
#include "tests/support/synth_session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "tests/support/audio_dump.h"
#include "tests/support/hd_bank_builder.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace synthfx {

Files sine_bank() {
  Files out;
  out.hd = hdbank::build(hdbank::one_program()).bytes;
  // 1344 samples are 28 whole periods of 48 samples and also 48 whole ADPCM blocks, so the loop
  // joins without a jump in phase.
  const std::vector<uint16_t> vag = sndfx::vag_encode_loop(sndfx::pcm_sine(48 * 28, 1000, 48000, 12000));
  out.bd.resize(vag.size() * 2);
  std::memcpy(out.bd.data(), vag.data(), out.bd.size());
  return out;
}

void open(int backend, const std::string& wav, int port, const Files& bank) {
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  tqfx::start();
  iophost::WireNative();  // the synthesizer and the sequencer themselves behind the front end
  for (const char* m : {"SPU2_Synthesizer_Module", "Midi_Sequencer_Module", "SE_Sequence_Input_Module", "tqsdsyth"})
    EXPECT_GT(soundhost_fixture::start_native(m), 0) << m;
  tqsd_reset();
  tqsdsynth_reset();
  audiofx::dump_open(wav);
  tqfx::Console quiet;
  EXPECT_EQ(tqsdInit(), 1);
  EXPECT_EQ(tqsdsynthInit(), 0);
  tqsdsynthAddSpu2MemoryBlock(0, 0x5010, 0x100000);
  tqfx::Low hd(bank.hd), bd(bank.bd);
  EXPECT_EQ(tqsdsynthAddBankFromEE2(port, hd.p, static_cast<int>(bank.hd.size()), bd.p,
                                    static_cast<int>(bank.bd.size()), 0),
            0);
}

std::string close(const std::string& wav) {
  // The dump is closed before the file is read back below.
  audiofx::dump_close();
  tqsdsynth_reset();
  tqsd_reset();
  tqfx::stop();
  // Backend 0 is selected again so that the choice made in open does not carry over.
  iopk::SetBackend(0);
  return read_file_bytes(wav);
}

}  // namespace synthfx
