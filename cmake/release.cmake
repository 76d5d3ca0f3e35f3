# The supported release's identity, generated from its data file and linked into the program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(YRBO_RELEASE_DATA ${CMAKE_SOURCE_DIR}/data/release_yrbo.csv)
set(YRBO_RELEASE_GEN ${CMAKE_BINARY_DIR}/gen/release_yrbo.cpp)
add_custom_command(
  OUTPUT ${YRBO_RELEASE_GEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_release.py ${YRBO_RELEASE_DATA} ${YRBO_RELEASE_GEN}
  DEPENDS ${YRBO_RELEASE_DATA} ${CMAKE_SOURCE_DIR}/scripts/gen_release.py
  COMMENT "Generating the release record"
  VERBATIM)
add_library(yrbo_release STATIC ${YRBO_RELEASE_GEN})
target_compile_options(yrbo_release PRIVATE ${YRBO_PROGRAM_DEBUG})
