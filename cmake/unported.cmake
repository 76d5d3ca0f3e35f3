# Unported game routines and link wrappers, generated from one list.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(YRBO_UNPORTED_CPP ${CMAKE_BINARY_DIR}/gen/unported_stubs.cpp)
add_custom_command(
  OUTPUT ${YRBO_UNPORTED_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_unported.py
          ${CMAKE_SOURCE_DIR}/data/unported.txt ${YRBO_UNPORTED_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen_unported.py ${CMAKE_SOURCE_DIR}/data/unported.txt
  VERBATIM)
target_sources(yrbo_core PRIVATE ${YRBO_UNPORTED_CPP})
