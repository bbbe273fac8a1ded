# The whole decoder's libFuzzer harness: a mutated AVI file opened through the
# exported factory, described, and asked for pictures, stored frames, sound
# and a scene detection (see fuzz/decoder_fuzz.cpp).
foreach(target qel_engine_objects)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
add_executable(decoder_fuzz ${CMAKE_CURRENT_LIST_DIR}/decoder_fuzz.cpp)
target_compile_options(decoder_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(decoder_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(decoder_fuzz PRIVATE qel_engine_static Threads::Threads)

# Its seeds are made at run time from the fixtures (scripts/fuzz-smoke.sh runs
# every make_<name>_seeds program it finds before the harness <name>_fuzz).
add_executable(make_decoder_seeds ${CMAKE_CURRENT_LIST_DIR}/make_decoder_seeds.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/support/AviBuilder.cpp)
target_include_directories(make_decoder_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(make_decoder_seeds PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_link_libraries(make_decoder_seeds PRIVATE qel_headers qel_platform)
