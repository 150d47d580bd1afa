# The program entry of the dialog: its command line, the save it names and the window icon
# in-process, and the real brimfill answering without a display.
if(TARGET brimfill_program)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(program_test program_test.cpp)
  set_target_properties(program_test PROPERTIES AUTOMOC ON)
  target_link_libraries(program_test PRIVATE brimfill_program brimfill_testing Qt6::Test
                        Qt6::Widgets brimfill_settings)
  target_compile_definitions(program_test PRIVATE
                             BRIMFILL_VERSION="${PROJECT_VERSION}"
                             BRIMFILL_DIALOG_BINARY="$<TARGET_FILE:brimfill>")
  add_dependencies(program_test brimfill)
  add_test(NAME program_test COMMAND program_test)
  set_tests_properties(program_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endif()
