# check_sample_scenes_repeat.cmake: make-sample-scenes writes the same bytes on every run.
# -DGENERATOR=path -DOUTPUT=scratch folder. Both runs save under the same relative name
# "scenes" (line 1 of a scene holds the name it was saved under) from two working folders,
# over two seconds apart: a zip entry's time counts in steps of two seconds, so dates taken
# from the clock would differ.
file(REMOVE_RECURSE ${OUTPUT})
foreach(run first second)
  if(run STREQUAL "second")
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2.5)
  endif()
  file(MAKE_DIRECTORY ${OUTPUT}/${run}/scenes)
  execute_process(COMMAND ${GENERATOR} scenes WORKING_DIRECTORY ${OUTPUT}/${run}
                  RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "make-sample-scenes failed on the ${run} run (${result}):\n${err}")
  endif()
  file(GLOB ${run} RELATIVE ${OUTPUT}/${run}/scenes ${OUTPUT}/${run}/scenes/*)
  list(SORT ${run})
endforeach()
if(NOT first OR NOT first STREQUAL second)
  message(FATAL_ERROR "the runs wrote \"${first}\" and \"${second}\"")
endif()
foreach(file ${first})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/first/scenes/${file}
                          ${OUTPUT}/second/scenes/${file} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "two runs of make-sample-scenes wrote different bytes to ${file}")
  endif()
endforeach()
