# The supported release's identity, linked into the program.
add_library(yrbo_release STATIC ${CMAKE_SOURCE_DIR}/runtime/disc/release/release_yrbo.cpp)
