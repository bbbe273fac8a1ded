# The audio taken out of DV frames: a small input expanded into a run of
# real frames whose sound it describes (locked, unlocked, of another rate or
# quantisation, damaged), read whole and in pieces through the frame object
# and the real codec (see fuzz/frame_audio_fuzz.cpp). Any input makes
# frames; fuzz/corpus/frame_audio/ keeps the inputs of faults it found.
add_executable(frame_audio_fuzz ${CMAKE_CURRENT_LIST_DIR}/frame_audio_fuzz.cpp
                                ${PROJECT_SOURCE_DIR}/tests/support/DvAudioWriter.cpp
                                ${PROJECT_SOURCE_DIR}/tests/support/TempFile.cpp)
target_include_directories(frame_audio_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(frame_audio_fuzz PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_compile_options(frame_audio_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(frame_audio_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(frame_audio_fuzz PRIVATE qel_engine_static)
