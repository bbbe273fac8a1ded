# dvavi's command-line harness (dvavi_cli_fuzz): the arguments fuzzed, the
# whole program run on two small fixtures (see fuzz/dvavi_cli_fuzz.cpp),
# seeded with fuzz/corpus/dvavi_cli and the words of fuzz/dvavi_cli.dict.
# The fuzz preset builds no tools, so the program's code is taken in here.
if(NOT TARGET dvavi_core)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/dvavi ${PROJECT_BINARY_DIR}/tools/dvavi)
endif()
target_compile_options(dvavi_core PRIVATE -fsanitize=fuzzer-no-link)

add_executable(dvavi_cli_fuzz ${CMAKE_CURRENT_LIST_DIR}/dvavi_cli_fuzz.cpp)
target_compile_options(dvavi_cli_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(dvavi_cli_fuzz PRIVATE -fsanitize=fuzzer)
target_compile_definitions(dvavi_cli_fuzz PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_link_libraries(dvavi_cli_fuzz PRIVATE dvavi_core)
