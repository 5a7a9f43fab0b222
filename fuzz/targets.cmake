# The code of the fuzz targets, shared by the libFuzzer build (fuzz/) and the
# replayers of the ordinary test build (tests/regressions/):
#   gmdc_add_fuzz_target(NAME import|export [sources...]) makes an executable of
#     the importer's or the exporter's target with the extra sources (the
#     replayer's main) or, without them, for the engine's main
#   gmdc-fuzz-corpus  the seed corpus generator
# The exporter's target exists only once the exporter's core library does.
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

if(NOT TARGET gmdc_fuzz_support)
  add_library(gmdc_fuzz_support STATIC ${GMDC_FUZZ_DIR}/fuzz_common.cpp)
  target_include_directories(gmdc_fuzz_support PUBLIC ${GMDC_FUZZ_DIR}
                             ${PROJECT_SOURCE_DIR}/host/model ${PROJECT_SOURCE_DIR}/host/dialogs
                             ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(gmdc_fuzz_support PUBLIC msModelLib hostui gmdc_shared)

  # The container builder of the tests and the round-trip model generator,
  # compiled here as well so the fuzz tree needs no test folders.
  add_library(gmdc_fuzz_builders STATIC ${PROJECT_SOURCE_DIR}/tests/support/container_builder.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/support/model_generator.cpp)
  target_include_directories(gmdc_fuzz_builders PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(gmdc_fuzz_builders PUBLIC msModelLib gmdc_shared)

  add_executable(gmdc-fuzz-corpus ${GMDC_FUZZ_DIR}/corpus_generator.cpp)
  target_link_libraries(gmdc-fuzz-corpus PRIVATE gmdc_fuzz_support gmdc_fuzz_builders
                                                 gmdc_import_core)
  if(TARGET gmdc_export_core)
    target_link_libraries(gmdc-fuzz-corpus PRIVATE gmdc_export_core)
    target_compile_definitions(gmdc-fuzz-corpus PRIVATE GMDC_HAVE_EXPORTER)
  endif()
endif()
