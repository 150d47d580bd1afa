# Tests of the dialog: Qt Test on the offscreen platform, no display needed.
if(TARGET brimfill_ui)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(main_dialog_test main_dialog_test.cpp)
  set_target_properties(main_dialog_test PROPERTIES AUTOMOC ON)
  target_link_libraries(main_dialog_test PRIVATE brimfill_ui brimfill_testing
                        Qt6::Test Qt6::Widgets
                        brimfill_settings)
  add_test(NAME main_dialog_test COMMAND main_dialog_test)
  set_tests_properties(main_dialog_test PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       TIMEOUT 120)
endif()
