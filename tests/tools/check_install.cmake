# check_install.cmake: installs the build under a scratch prefix and builds a host through
# pkg-config against it, as a user embedding the library would.
# -DBUILD=build folder -DPREFIX=scratch prefix -DCC=C compiler [-DHOST_FLAGS=a|b] (flags the
# host needs beside pkg-config's, such as the sanitizers the library was built with).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${err}")
endif()
foreach(file lib/libvsdk.so include/vsdk.h bin/vsdk-render lib/pkgconfig/vsdk.pc)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the install holds no ${file}")
  endif()
endforeach()

# The host: starts the engine, prints its version and stops it again.
file(WRITE ${PREFIX}/host.c [=[
#include <stdio.h>
#include <vsdk.h>
int main(void) {
    if (!VSDK_Init(NULL)) return 1;
    char* version = VSDK_GetVersion();
    printf("host sees engine %s\n", version ? version : "(none)");
    VSDK_Free(version);
    VSDK_Shutdown();
    return 0;
}
]=])
string(REPLACE "|" " " flags "${HOST_FLAGS}")
# The shell expands $(pkg-config ...) exactly as the README's line does.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig
          sh -c "${CC} ${flags} host.c $(pkg-config --cflags --libs vsdk) -o host"
  WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host did not build through pkg-config (${result}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${PREFIX}/lib ${PREFIX}/host
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "host sees engine [0-9]")
  message(FATAL_ERROR "the host failed (${result}):\n${out}${err}")
endif()
# The installed driver finds the installed library by itself.
execute_process(COMMAND ${PREFIX}/bin/vsdk-render --list
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "Ray Tracers +Standard Ray Tracer")
  message(FATAL_ERROR "the installed driver failed (${result}):\n${out}${err}")
endif()
