# The installed package as a host developer meets it: the build installed
# into a fresh prefix; the example host built with find_package, and once
# more by hand with pkg-config's flags and the plain -lQelDvAviEngine; both
# run on the sample; every header compiles alone without a warning.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageTest.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
qel_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

if(WINDOWS)
  set(exe .exe)
  set(expected bin/QelDvAviEngine.dll bin/QelDvEngine.dll bin/QelUtility.dll bin/dvavi.exe
               lib/libQelDvAviEngine.a lib/libQelDvEngine.a)
else()
  set(expected lib/libQelDvAviEngine.so lib/libQelDvEngine.so lib/libQelUtility.so bin/dvavi)
endif()
list(APPEND expected include/QelDvAviEngine/QelDvAviDecode.h include/QelDvAviEngine/QelDvEngine.h
     lib/cmake/QelDvAviEngine/QelDvAviEngineConfig.cmake lib/cmake/QelDvAviEngine/QelDvAviEngineConfigVersion.cmake
     lib/pkgconfig/QelDvAviEngine.pc lib/pkgconfig/QelDvEngine.pc)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed dvavi runs from its own folder.
qel_run(${EMULATOR} ${prefix}/bin/dvavi${exe} info ${SAMPLE})

# find_package. A cross build's search is kept inside the MinGW root, so it
# is told the package's folder.
qel_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/cmake ${QEL_CONFIGURE}
        "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" -DCMAKE_PREFIX_PATH=${prefix} -DQelDvAviEngine_DIR=${prefix}/lib/cmake/QelDvAviEngine)
qel_run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
qel_check_example(${WORK_DIR}/cmake/example_host${exe})

# pkg-config as README gives it: the flags of QelDvAviEngine.pc and nothing
# else, and natively the run path from its libdir, without which the
# program links but cannot start from a prefix the loader does not search.
find_program(PKG_CONFIG NAMES pkgconf pkg-config REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
qel_run(${PKG_CONFIG} --cflags --libs QelDvAviEngine)
string(STRIP "${QEL_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT "-lQelDvAviEngine" IN_LIST flags)
  message(FATAL_ERROR "pkg-config gives no plain -lQelDvAviEngine: ${flags}")
endif()
set(program ${WORK_DIR}/pkg-config/example_host${exe})
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
if(WINDOWS)
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${WORK_DIR}/pkg-config)
  qel_run(${CXX} -std=c++17 -Wall -Wextra -Werror ${SOURCE_DIR}/examples/host.cpp ${flags} -static -o ${program})
  qel_check_example(${program})
else()
  qel_run(${PKG_CONFIG} --variable=libdir QelDvAviEngine)
  string(STRIP "${QEL_OUTPUT}" libdir)
  if(NOT EXISTS ${libdir}/libQelDvAviEngine.so)
    message(FATAL_ERROR "pkg-config's libdir holds no libQelDvAviEngine.so: ${libdir}")
  endif()
  qel_run(${CXX} -std=c++17 -Wall -Wextra -Werror ${SOURCE_DIR}/examples/host.cpp ${flags} -Wl,-rpath,${libdir}
          -o ${program})
  qel_check_example(${program})
  # Without the run path: the failure README names, and the loader's path
  # as the other way.
  set(bare ${WORK_DIR}/pkg-config/example_host_no_rpath)
  qel_run(${CXX} -std=c++17 -Wall -Wextra -Werror ${SOURCE_DIR}/examples/host.cpp ${flags} -o ${bare})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${bare} ${SAMPLE} RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_VARIABLE err)
  string(FIND "${err}" "libQelDvAviEngine.so: cannot open shared object file" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "a host without the run path was expected not to start, as README says (${rc}): ${err}")
  endif()
  qel_check_example(${bare} ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir})
endif()

# Every installed header on its own, as the oldest C++ the targets ask for
# and as the project's, with the build's compiler and, natively, with Clang:
# each compiles alone and without a warning.
set(compilers ${CXX})
if(NOT WINDOWS)
  find_program(CLANGXX NAMES clang++)
  if(CLANGXX)
    list(APPEND compilers ${CLANGXX})
  endif()
endif()
file(GLOB headers RELATIVE ${prefix}/include/QelDvAviEngine ${prefix}/include/QelDvAviEngine/*.h)
foreach(header IN LISTS headers)
  file(WRITE ${WORK_DIR}/headers/${header}.cpp "#include \"${header}\"\n")
  foreach(compiler IN LISTS compilers)
    foreach(standard 11 17)
      qel_run(${compiler} -std=c++${standard} -Wall -Wextra -Wpedantic -Werror -fsyntax-only
              -I${prefix}/include/QelDvAviEngine ${WORK_DIR}/headers/${header}.cpp)
    endforeach()
  endforeach()
endforeach()
