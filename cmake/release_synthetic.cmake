# The synthetic release (tests only): a record that accepts the disc the test support builds, and
# the program linked with it so that tests can boot that disc end to end.
add_library(yrbo_release_synthetic STATIC
  ${CMAKE_SOURCE_DIR}/tests/synthetic/release_synthetic.cpp
  ${CMAKE_SOURCE_DIR}/tests/synthetic/synthetic_boot.cpp)
target_link_libraries(yrbo_release_synthetic PUBLIC yrbo_core)
target_compile_options(yrbo_release_synthetic PRIVATE ${YRBO_PROGRAM_DEBUG})
# The core needs the record and the record needs the core (SHA-1): have the record's member taken
# whenever this archive is scanned, so that the core after it finds it whatever links first.
target_link_options(yrbo_release_synthetic INTERFACE "LINKER:--undefined=disc_id_yrbo")

yrbo_program(yrbo_synthetic ${CMAKE_BINARY_DIR}/synthetic/port/build yrbo_release_synthetic)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/gen/yrbo_synthetic_path.h
  CONTENT "#pragma once\n#define YRBO_SYNTHETIC_PROGRAM_PATH \"$<TARGET_FILE:yrbo_synthetic>\"\n")
# The test support is defined later; make it wait for the program once it exists.
cmake_language(DEFER CALL add_dependencies yrbo_test_support yrbo_synthetic)
