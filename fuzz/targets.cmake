# The code of the fuzz targets, shared by the libFuzzer build (fuzz/) and the
# replayers of the ordinary test build (tests/regressions/):
#   gmdc_add_fuzz_target(NAME import|export [sources...]) makes an executable of
#     the importer's or the exporter's target with the extra sources (the
#     replayer's main) or, without them, for the engine's main
#   gmdc-fuzz-corpus  the seed corpus generator
# Both folders include this file when both are built; it defines them once.
include_guard(GLOBAL)
set(GMDC_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(gmdc_add_fuzz_target name kind)
  if(kind STREQUAL "import")
    add_executable(${name} ${GMDC_FUZZ_DIR}/import_target.cpp ${ARGN})
    target_link_libraries(${name} PRIVATE gmdc_fuzz_support gmdc_import_core)
  else()
    add_executable(${name} ${GMDC_FUZZ_DIR}/export_target.cpp ${GMDC_FUZZ_DIR}/model_script.cpp
                           ${ARGN})
    target_link_libraries(${name} PRIVATE gmdc_fuzz_support gmdc_fuzz_builders gmdc_export_core
                                          gmdc_import_core)
  endif()
endfunction()

add_library(gmdc_fuzz_support STATIC ${GMDC_FUZZ_DIR}/fuzz_common.cpp)
# The targets import and export through the cores alone: no dialog layer.
target_include_directories(gmdc_fuzz_support PUBLIC ${GMDC_FUZZ_DIR} ${PROJECT_SOURCE_DIR}/host/model)
target_link_libraries(gmdc_fuzz_support PUBLIC msModelLib gmdc_shared gmdc_fixtures)

# The container builder and the round-trip model generator (tools/fixtures).
add_library(gmdc_fuzz_builders INTERFACE)
target_link_libraries(gmdc_fuzz_builders INTERFACE gmdc_fixtures)

add_executable(gmdc-fuzz-corpus ${GMDC_FUZZ_DIR}/corpus_generator.cpp)
target_link_libraries(gmdc-fuzz-corpus PRIVATE gmdc_fuzz_support gmdc_fuzz_builders
                                               gmdc_import_core gmdc_export_core)
