# The AVI reader's libFuzzer harness (avi_fuzz), seeded with fuzz/corpus/avi,
# and the program that made those seeds from the test AVI builder
# (make_avi_seeds OUTPUT-FOLDER).
add_executable(avi_fuzz ${CMAKE_CURRENT_LIST_DIR}/avi_fuzz.cpp)
target_compile_options(avi_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(avi_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(avi_fuzz PRIVATE qel_avi)

add_executable(make_avi_seeds ${CMAKE_CURRENT_LIST_DIR}/make_avi_seeds.cpp ${PROJECT_SOURCE_DIR}/tests/support/AviBuilder.cpp)
target_include_directories(make_avi_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(make_avi_seeds PRIVATE qel_headers qel_platform)
