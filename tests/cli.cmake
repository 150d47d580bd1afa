# brimfill-cli: RunCli called in-process, the real binary for what needs a process of its own
# (another user, its own folder), and the README's command-line examples.
# The tests read --json back with the library that wrote it.
find_package(nlohmann_json 3.10 CONFIG REQUIRED)
brimfill_test(cli_test)
target_link_libraries(cli_test PRIVATE brimfill_cli_lib
                      nlohmann_json::nlohmann_json)
target_compile_definitions(cli_test PRIVATE BRIMFILL_CLI_BINARY="$<TARGET_FILE:brimfill-cli>"
                           BRIMFILL_CATALOGUE_TSV="${BRIMFILL_CATALOGUE_TSV}")
add_dependencies(cli_test brimfill-cli)

add_test(NAME CliReadmeExamples
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_examples.sh $<TARGET_FILE:brimfill-cli>
                 $<TARGET_FILE:brimfill_make_characters> ${PROJECT_SOURCE_DIR}/README.md)
