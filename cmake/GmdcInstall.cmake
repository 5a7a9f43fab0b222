# cmake --install BUILD --prefix PREFIX puts gmdc-host where a user runs it:
#   PREFIX/lib/gmdc-host/  gmdc-host, the plug-ins vorload.so and vorsave.so
#                          beside it (where it looks for them), and the model
#                          library and dialog stand-ins it and they load
#   PREFIX/bin/gmdc-host   a link to it, so PREFIX/bin on the PATH is enough
# Each finds the others through its own folder ($ORIGIN), never through the
# build tree. The Windows build installs nothing: its package is
# scripts/package.
if(WIN32)
  return()
endif()
set(GMDC_INSTALL_DIR lib/gmdc-host)
install(TARGETS gmdc-host vorload vorsave msModelLib hostui
        RUNTIME DESTINATION ${GMDC_INSTALL_DIR}
        LIBRARY DESTINATION ${GMDC_INSTALL_DIR})
install(CODE "
  set(gmdc_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${gmdc_bin}\")
  file(REMOVE \"\${gmdc_bin}/gmdc-host\")
  file(CREATE_LINK ../${GMDC_INSTALL_DIR}/gmdc-host \"\${gmdc_bin}/gmdc-host\" SYMBOLIC)
  message(STATUS \"Installing: \${gmdc_bin}/gmdc-host (a link to ../${GMDC_INSTALL_DIR}/gmdc-host)\")
")
