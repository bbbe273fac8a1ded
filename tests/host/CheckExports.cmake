# Checks the library's export table: QelCreateDvAviDecode under its plain
cmake_minimum_required(VERSION 3.25)
# name, CQelDvAviDecode's constructors, assignment and virtual table, and
# nothing of the implementation.
if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table.*" table "${table}")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${LIBRARY}")
endif()

set(expected
  "[ \t]QelCreateDvAviDecode\n"       # plain C name
  "_ZN15CQelDvAviDecodeC1Ev"          # default constructor
  "_ZN15CQelDvAviDecodeC2Ev"
  "_ZN15CQelDvAviDecodeC1ERKS_"       # copy constructor
  "_ZN15CQelDvAviDecodeaSERKS_"       # copy assignment
  "_ZTV15CQelDvAviDecode")            # virtual table
foreach(symbol IN LISTS expected)
  string(REGEX MATCH "${symbol}" found "${table}")
  if(NOT found)
    message(FATAL_ERROR "export missing: ${symbol}\n${table}")
  endif()
endforeach()

foreach(hidden CQelDvAviDecodeImpl CDvAviReader CAviStructure CDvFrame)
  string(FIND "${table}" "${hidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "implementation symbol exported: ${hidden}")
  endif()
endforeach()
message(STATUS "export table ok")
