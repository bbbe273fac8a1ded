# The writer's round-trip harness (rewrap_fuzz): a mutated file opened through
# the host's interface, rewritten by CDvAviWriter in each form, read back and
# compared (see fuzz/rewrap_fuzz.cpp). Its seeds are made at run time by
# make_rewrap_seeds OUTPUT-FOLDER from fuzz/corpus/avi and the fixtures.
target_compile_options(qel_avi_writer PRIVATE -fsanitize=fuzzer-no-link)

add_executable(rewrap_fuzz ${CMAKE_CURRENT_LIST_DIR}/rewrap_fuzz.cpp)
target_compile_options(rewrap_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(rewrap_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(rewrap_fuzz PRIVATE qel_engine_static qel_avi_writer Threads::Threads)

add_executable(make_rewrap_seeds ${CMAKE_CURRENT_LIST_DIR}/make_rewrap_seeds.cpp)
target_compile_definitions(make_rewrap_seeds PRIVATE QEL_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                                     QEL_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/corpus")
target_link_libraries(make_rewrap_seeds PRIVATE qel_avi_writer)
