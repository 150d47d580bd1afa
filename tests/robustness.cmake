# Robustness: the fuzz targets' corpora and regression inputs replayed as tests, the corpus
# generator, and end-to-end fault tests with the real command line. Included from
# tests/CMakeLists.txt.

set(BRIMFILL_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)

# Writes fuzz/corpus/<target>/: brimfill_make_corpus fuzz/corpus
add_executable(brimfill_make_corpus ${BRIMFILL_FUZZ_DIR}/make_corpus.cpp)
target_link_libraries(brimfill_make_corpus PRIVATE brimfill_testing brimfill_settings)

# Each fuzz target linked to a plain driver that replays files: every committed corpus input
# and every regression input under tests/data/<target>/ runs in every build, sanitizers too.
function(brimfill_replay target)
  add_executable(replay_${target} ${BRIMFILL_FUZZ_DIR}/${target}_fuzz.cpp
                 ${BRIMFILL_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE ${ARGN} brimfill_testing brimfill_settings)
  add_test(NAME replay_${target}
           COMMAND replay_${target} ${BRIMFILL_FUZZ_DIR}/corpus/${target}
                   ${CMAKE_CURRENT_SOURCE_DIR}/data/${target})
endfunction()

brimfill_replay(catalogue)
brimfill_replay(save_section)
brimfill_replay(fill)
brimfill_replay(tsv_catalogue)

# The real command line under a file-size limit, in a folder it may not write, and killed at
# moments spread over a fill.
brimfill_test(end_to_end_fault_test)
target_compile_definitions(end_to_end_fault_test PRIVATE BRIMFILL_CLI="$<TARGET_FILE:brimfill-cli>")
add_dependencies(end_to_end_fault_test brimfill-cli)
