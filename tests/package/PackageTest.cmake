# Steps shared by the package tests (cmake -P scripts).

# Runs a command; a failure ends the test with its output.
function(qel_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  set(QEL_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# The configure arguments of a build with the project's compiler.
set(QEL_CONFIGURE -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
  list(APPEND QEL_CONFIGURE -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

# Runs the example host (under Wine for Windows) on the sample and checks
# what it says about it: 60 frames of 625/50, the first picture, a second of
# sound, the four scenes. Further arguments are a command that starts it
# (cmake -E env VAR=value).
function(qel_check_example program)
  qel_run(${ARGN} ${EMULATOR} ${program} ${SAMPLE})
  foreach(line "video 720 x 576, 60 frames, 25/1 frames/s" "frame 0 result 0, 1244160 bytes"
               "audio result 0, 192000 bytes" "scenes at 0 15 30 45")
    string(FIND "${QEL_OUTPUT}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program}: \"${line}\" missing in:\n${QEL_OUTPUT}")
    endif()
  endforeach()
endfunction()
