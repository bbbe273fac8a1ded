# The DV codec's libFuzzer harness: every operation on mutated frames, seeded
# with the frames of tests/data (run: dvengine_fuzz tests/data/*.dv or an
# empty corpus folder; see fuzz/dvengine_fuzz.cpp for the input layout).
# Coverage feedback from the codec's own code, not only from the harness.
target_compile_options(qel_dvengine_objects PRIVATE -fsanitize=fuzzer-no-link)

add_executable(dvengine_fuzz ${CMAKE_CURRENT_LIST_DIR}/dvengine_fuzz.cpp
                             ${PROJECT_SOURCE_DIR}/tests/support/DvAudioWriter.cpp
                             ${PROJECT_SOURCE_DIR}/tests/support/TempFile.cpp)
target_include_directories(dvengine_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/dvengine)
target_compile_definitions(dvengine_fuzz PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_compile_options(dvengine_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(dvengine_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(dvengine_fuzz PRIVATE qel_dvengine_static)

# The picture decoder's harness: mutated video segments in every format
# (see fuzz/dvengine_video_fuzz.cpp).
add_executable(dvengine_video_fuzz ${CMAKE_CURRENT_LIST_DIR}/dvengine_video_fuzz.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/support/TempFile.cpp)
target_include_directories(dvengine_video_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(dvengine_video_fuzz PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_compile_options(dvengine_video_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(dvengine_video_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(dvengine_video_fuzz PRIVATE qel_dvengine_static)
