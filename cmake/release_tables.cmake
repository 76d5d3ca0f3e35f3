# The data-table rows of the release targets, generated from data/elfdata.tsv: the supported
# release's (placeholders where unknown) and the synthetic disc's of the tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(kind release synthetic)
  set(out ${CMAKE_BINARY_DIR}/gen/elfdata_${kind}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_elfdata.py
            ${CMAKE_SOURCE_DIR}/data/elfdata.tsv ${out} ${kind}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen_elfdata.py ${CMAKE_SOURCE_DIR}/data/elfdata.tsv
    VERBATIM)
endforeach()

target_sources(yrbo_release PRIVATE ${CMAKE_BINARY_DIR}/gen/elfdata_release.cpp)
target_sources(yrbo_release_synthetic PRIVATE ${CMAKE_BINARY_DIR}/gen/elfdata_synthetic.cpp)
# The rows name globals of the game modules: the core library follows them on the link line, and
# the tests take the synthetic rows' member whenever the archive is scanned (as with the record).
target_link_libraries(yrbo_release PUBLIC yrbo_core)
target_link_options(yrbo_release_synthetic INTERFACE "LINKER:--undefined=sp_elfdata")
