# gmdc_add_plugin(NAME LIBRARY...)
# Makes the plug-in library NAME (no "lib" prefix, so a host finds it as a
# plug-in) from the static libraries LIBRARY..., which hold the plug-in's code
# and its CreatePlugIn (the command part first, then the core it uses). Only
# CreatePlugIn is exported; the library entry routine and the
# platform's dialog functions come in here.
#
# On Windows the plug-ins bind to msModelLib.dll through an import library made
# from shared/msModelLib.def, so they link against the host's own library as
# well as against our stand-in, and take only names the host's library has.
# Each carries the version resource of windows/NAME.rc, with the project's
# version, and is linked the same way every time: no time stamp in its header,
# and no symbol table in a Release build (it would hold the build's paths).
if(WIN32)
  enable_language(RC)
  set(GMDC_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/windows)
  # FILEVERSION takes four numbers; the ones project() leaves out are 0.
  set(GMDC_VERSION_NUMBERS "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND GMDC_VERSION_NUMBERS 0)
    else()
      list(APPEND GMDC_VERSION_NUMBERS ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN GMDC_VERSION_NUMBERS "," GMDC_VERSION_NUMBERS)
  set(GMDC_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/windows)
  configure_file(${GMDC_WINDOWS_DIR}/gmdc_version.h.in ${GMDC_VERSION_HEADER_DIR}/gmdc_version.h
                 @ONLY)

  set(GMDC_MSMODELLIB_DEF ${CMAKE_CURRENT_LIST_DIR}/../shared/msModelLib.def)
  set(GMDC_MSMODELLIB_IMPLIB ${CMAKE_BINARY_DIR}/msModelLib-host.dll.a)
  if(NOT GMDC_DLLTOOL)
    find_program(GMDC_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool i686-w64-mingw32-dlltool
                                    dlltool REQUIRED)
  endif()
  add_custom_command(
    OUTPUT ${GMDC_MSMODELLIB_IMPLIB}
    COMMAND ${GMDC_DLLTOOL} --machine i386 --input-def ${GMDC_MSMODELLIB_DEF} --dllname
            msModelLib.dll --output-lib ${GMDC_MSMODELLIB_IMPLIB}
    DEPENDS ${GMDC_MSMODELLIB_DEF}
    COMMENT "Import library of msModelLib.dll from msModelLib.def"
    VERBATIM)
  add_custom_target(gmdc_msmodellib_implib DEPENDS ${GMDC_MSMODELLIB_IMPLIB})
endif()

function(gmdc_add_plugin name)
  set(parts)
  foreach(part ${ARGN})
    list(APPEND parts "$<LINK_LIBRARY:WHOLE_ARCHIVE,${part}>")
  endforeach()
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/shared/plugin_entry.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    # The parts link msModelLib for the Linux build; here its names must come
    # from the .def import library alone, so that goes right after the parts
    # (ld binds each name to the first library after its use that has it).
    target_link_libraries(${name} PRIVATE ${parts}
                                          ${GMDC_MSMODELLIB_IMPLIB} gmdc_shared comdlg32 user32)
    add_dependencies(${name} gmdc_msmodellib_implib)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${GMDC_MSMODELLIB_IMPLIB})
    # No compiler runtime DLLs: libgcc and libstdc++ are linked in.
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-undefined
                        -Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)
    set(rc ${GMDC_WINDOWS_DIR}/${name}.rc)
    if(NOT EXISTS ${rc})
      message(FATAL_ERROR "${name}: no version resource ${rc}")
    endif()
    target_sources(${name} PRIVATE ${rc})
    target_include_directories(${name} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${GMDC_VERSION_HEADER_DIR}>)
    # windres reports no included files, so the build is told them.
    set_source_files_properties(
      ${rc} PROPERTIES OBJECT_DEPENDS
                       "${GMDC_WINDOWS_DIR}/plugin_version.rc2;${GMDC_VERSION_HEADER_DIR}/gmdc_version.h")
  else()
    # Nothing in the entry file refers to the parts, so all of them are pulled in.
    target_link_libraries(${name} PRIVATE ${parts} gmdc_shared
                                          msModelLib)
    target_link_libraries(${name} PRIVATE hostui)
    target_link_options(${name} PRIVATE -Wl,--no-undefined
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS
                                             ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  endif()
endfunction()
