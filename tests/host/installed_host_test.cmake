# The install step as the README gives it: cmake --install BUILD --prefix
# PREFIX, then gmdc-host run from PREFIX/bin through the PATH converts the
# example to the same bytes as the build's gmdc-host, loading the plug-ins
# and libraries it installed (their search path is their own folder alone,
# never the build tree).
#   cmake -DBUILD=... -DPREFIX=... -DEXAMPLE=... -DBUILD_HOST=... -P installed_host_test.cmake
foreach(var BUILD PREFIX EXAMPLE BUILD_HOST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
foreach(file bin/gmdc-host lib/gmdc-host/gmdc-host lib/gmdc-host/vorload.so
             lib/gmdc-host/vorsave.so)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the install has no ${file}:\n${out}")
  endif()
endforeach()

find_program(READELF readelf)
if(READELF)
  foreach(file gmdc-host vorload.so vorsave.so libmsModelLib.so libhostui.so)
    execute_process(COMMAND ${READELF} -d ${PREFIX}/lib/gmdc-host/${file} OUTPUT_VARIABLE dynamic)
    string(REGEX MATCH "R(UN)?PATH[^\n]*" path "${dynamic}")
    string(FIND "${path}" "${BUILD}" inBuild)
    if(NOT inBuild EQUAL -1 OR NOT path MATCHES "\\[\\$ORIGIN")
      message(FATAL_ERROR "installed ${file} searches ${path}")
    endif()
  endforeach()
endif()

# The same file name in two folders: the name goes into the container.
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work}/build ${work}/installed)
execute_process(COMMAND ${BUILD_HOST} convert ${EXAMPLE} ${work}/build/sample.5gd
                RESULT_VARIABLE status OUTPUT_VARIABLE expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build's gmdc-host failed (${status}):\n${expected}")
endif()
execute_process(COMMAND sh -c "PATH='${PREFIX}/bin':\"$PATH\" exec gmdc-host convert \"$0\" \"$1\""
                        ${EXAMPLE} ${work}/installed/sample.5gd
                RESULT_VARIABLE status OUTPUT_VARIABLE got ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed gmdc-host failed (${status}):\n${got}${err}")
endif()
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "installed gmdc-host printed\n${got}\nexpected\n${expected}")
endif()
file(SHA256 ${work}/build/sample.5gd want)
file(SHA256 ${work}/installed/sample.5gd have)
if(NOT want STREQUAL have)
  message(FATAL_ERROR "installed gmdc-host wrote other bytes than the build's")
endif()
file(REMOVE_RECURSE ${PREFIX})
