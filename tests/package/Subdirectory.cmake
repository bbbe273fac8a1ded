# add_subdirectory from another project: the outer project of subproject/
# builds the library and the example host against its target, and the host
# runs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageTest.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
qel_run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/subproject -B ${WORK_DIR} ${QEL_CONFIGURE}
        -DQEL_SOURCE_DIR=${SOURCE_DIR})
qel_run(${CMAKE_COMMAND} --build ${WORK_DIR} -j 4)
if(WINDOWS)
  qel_check_example(${WORK_DIR}/programs/example_host.exe)
else()
  qel_check_example(${WORK_DIR}/programs/example_host)
endif()
