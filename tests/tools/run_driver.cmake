# run_driver.cmake: runs vsdk-render once and checks its exit status and output.
# -DDRIVER=path -DARGS=a|b|c -DEXPECT_SUCCESS=ON|OFF [-DSTDOUT_REGEX=..] [-DSTDERR_REGEX=..]
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${DRIVER} ${arguments}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT_SUCCESS AND NOT result EQUAL 0)
  message(FATAL_ERROR "vsdk-render failed (${result}):\n${err}")
endif()
if(NOT EXPECT_SUCCESS AND result EQUAL 0)
  message(FATAL_ERROR "vsdk-render succeeded but should have failed:\n${out}")
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  message(FATAL_ERROR "standard output does not match \"${STDOUT_REGEX}\":\n${out}")
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
  message(FATAL_ERROR "standard error does not match \"${STDERR_REGEX}\":\n${err}")
endif()
