// Where this test build and its sources lie. Kept out of every test's command line (one source
// file carries them) so that compiled test objects do not depend on the checkout's folder.
#pragma once

const char* yrbo_test_source_dir();   // the checkout
const char* yrbo_test_binary_dir();   // the build folder of this configuration
const char* yrbo_test_program_path(); // the program this build links (port/build/yrbo)
