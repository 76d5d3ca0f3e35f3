# Running the synthetic program by hand (scripts/demo): a tool that writes the synthetic disc, and
# the project's state-hash fields file where the synthetic program looks for it by default (its
# root is the synthetic folder of the build, three levels above it).
if(TARGET yrbo_synthetic)
  add_executable(yrbo_synthetic_disc ${CMAKE_SOURCE_DIR}/tests/synthetic/synthetic_disc_tool.cpp)
  target_link_libraries(yrbo_synthetic_disc PRIVATE yrbo_disc_fixtures)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/synthetic/port/statehash)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/port/statehash/fields.txt
       ${CMAKE_BINARY_DIR}/synthetic/port/statehash/fields.txt SYMBOLIC COPY_ON_ERROR)
endif()
