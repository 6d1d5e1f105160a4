# region_join.cmake: renders SCENE whole and as four regions with vsdk-render, joins the
# regions and checks that the join is the whole render; then checks the join's refusals.
# -DDRIVER=path -DSCENE=file -DOUTPUT=folder
# The scene draws no random number (pinhole camera, no antialiasing, point lights), so each
# pixel is the same whichever region renders it: the join must equal the whole image exactly.
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
get_filename_component(name "${SCENE}" NAME_WE)
set(camera "./Scenes/${name}/Cameras/camera")
set(common "${SCENE}" --set "${camera}/Resolution=40x30"
           --set "./Ray Tracers/Standard Ray Tracer/Antialiasing=None")

function(run expect_success)
  execute_process(COMMAND ${DRIVER} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(expect_success AND NOT result EQUAL 0)
    message(FATAL_ERROR "vsdk-render ${ARGN} failed (${result}):\n${out}\n${err}")
  endif()
  if(NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "vsdk-render ${ARGN} succeeded but should have failed:\n${out}")
  endif()
  set(last_error "${err}" PARENT_SCOPE)
endfunction()

run(ON ${common} -o "${OUTPUT}/whole.pfm")
# Four bands of unequal height, the last two on one thread and on three.
set(regions "0,0,40,7" "0,7,40,16" "0,16,40,23" "0,23,40,30")
set(threads 2 4 1 3)
set(tiles "")
foreach(i RANGE 3)
  list(GET regions ${i} region)
  list(GET threads ${i} count)
  run(ON ${common} --region ${region} --threads ${count} -o "${OUTPUT}/tile${i}.pfm")
  list(APPEND tiles "${OUTPUT}/tile${i}.pfm")
endforeach()
# A tile is the whole image's size, black outside its region.
file(SIZE "${OUTPUT}/whole.pfm" whole_size)
file(SIZE "${OUTPUT}/tile0.pfm" tile_size)
if(NOT whole_size EQUAL tile_size)
  message(FATAL_ERROR "a tile holds ${tile_size} bytes, the whole image ${whole_size}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUTPUT}/whole.pfm"
                        "${OUTPUT}/tile0.pfm" RESULT_VARIABLE same)
if(same EQUAL 0)
  message(FATAL_ERROR "a tile of a quarter of the image is the whole image")
endif()

run(ON --join "${OUTPUT}/joined.pfm" ${tiles})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUTPUT}/whole.pfm"
                        "${OUTPUT}/joined.pfm" RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the joined regions are not the whole render")
endif()

# Refusals, each leaving what was there: overlapping tiles, a missing tile, a file that is
# no PFM image, an output that is not PFM.
file(WRITE "${OUTPUT}/not-an-image.pfm" "PF\n40 30\n-1.0\nshort")
set(cases
  "overlap at pixel [(][0-9]+,[0-9]+[)]" "${OUTPUT}/tile0.pfm" "${OUTPUT}/whole.pfm"
  "cannot open [^\n]*no-such-tile.pfm" "${OUTPUT}/tile0.pfm" "${OUTPUT}/no-such-tile.pfm"
  "not-an-image.pfm does not hold the 40x30 pixels" "${OUTPUT}/not-an-image.pfm" "${OUTPUT}/tile0.pfm")
foreach(first RANGE 0 6 3)
  math(EXPR a "${first} + 1")
  math(EXPR b "${first} + 2")
  list(GET cases ${first} pattern)
  list(GET cases ${a} one)
  list(GET cases ${b} two)
  run(OFF --join "${OUTPUT}/joined.pfm" "${one}" "${two}")
  if(NOT last_error MATCHES "^error: [^\n]*${pattern}")
    message(FATAL_ERROR "the join failed without saying \"${pattern}\":\n${last_error}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUTPUT}/whole.pfm"
                          "${OUTPUT}/joined.pfm" RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "a refused join changed the output it had made before")
  endif()
endforeach()
run(OFF --join "${OUTPUT}/joined.exr" ${tiles})
if(NOT last_error MATCHES "^error: --join writes a PFM image" OR EXISTS "${OUTPUT}/joined.exr")
  message(FATAL_ERROR "a join to a name that is no PFM was not refused:\n${last_error}")
endif()
