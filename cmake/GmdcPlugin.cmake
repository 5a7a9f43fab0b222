# gmdc_add_plugin(NAME CORE)
# Makes the plug-in library NAME (no "lib" prefix, so a host finds it as a
# plug-in) from the static library CORE, which holds the plug-in's code and its
# CreatePlugIn. Only CreatePlugIn is exported; the library entry routine and the
# platform's dialog functions come in here.
function(gmdc_add_plugin name core)
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/shared/plugin_entry.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "")
  # Nothing in the entry file refers to the core, so all of it is pulled in.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>" gmdc_shared
                                        msModelLib)
  if(WIN32)
    target_link_libraries(${name} PRIVATE comdlg32 user32)
  else()
    target_link_libraries(${name} PRIVATE hostui)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
