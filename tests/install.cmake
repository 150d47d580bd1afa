# What an install puts beside the programs, checked with the validators of Debian's own tools
# (a missing tool skips its test and names the package that has it), and an install into a
# scratch prefix, as a player makes one.

# brimfill_validator_test(NAME SUCCESS PROGRAM PACKAGE ARGUMENT...): PROGRAM must succeed and
# print nothing but the line SUCCESS ("" for nothing at all).
function(brimfill_validator_test name success program package)
  find_program(BRIMFILL_TOOL_${program} ${program})
  if(BRIMFILL_TOOL_${program})
    add_test(NAME ${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validate_quietly.sh --success "${success}"
                     ${BRIMFILL_TOOL_${program}} ${ARGN})
  else()
    add_test(NAME ${name}
             COMMAND bash -c "echo '${program} is missing: apt-get install ${package}'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

if(BRIMFILL_DESKTOP_ENTRY)
  brimfill_validator_test(DesktopEntryValidates "" desktop-file-validate desktop-file-utils
                          ${BRIMFILL_DESKTOP_ENTRY})
endif()
if(BRIMFILL_METAINFO)
  brimfill_validator_test(MetainfoValidates "✔ Validation was successful." appstreamcli appstream
                          validate --no-net --pedantic --no-color ${BRIMFILL_METAINFO})
endif()
if(BRIMFILL_MIME_TYPE)
  find_program(BRIMFILL_TOOL_update-mime-database update-mime-database)
  if(BRIMFILL_TOOL_update-mime-database)
    add_test(NAME MimeTypeTakesSaves
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mime_type_test.sh ${BRIMFILL_MIME_TYPE}
                     ${BRIMFILL_DESKTOP_ENTRY})
  else()
    add_test(NAME MimeTypeTakesSaves COMMAND bash -c
             "echo 'update-mime-database is missing: apt-get install shared-mime-info'; exit 77")
    set_tests_properties(MimeTypeTakesSaves PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# The man pages and the completion against the programs' own help, so that neither drifts.
if(TARGET brimfill-cli AND TARGET brimfill AND BRIMFILL_MAN_brimfill-cli)
  add_test(NAME ManPagesFollowTheHelp
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man_pages_test.sh
                   $<TARGET_FILE:brimfill-cli> ${BRIMFILL_MAN_brimfill-cli}
                   $<TARGET_FILE:brimfill> ${BRIMFILL_MAN_brimfill})
endif()
if(TARGET brimfill-cli)
  add_test(NAME CompletionKnowsTheHelp
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/completion_test.sh
                   $<TARGET_FILE:brimfill-cli> ${PROJECT_SOURCE_DIR}/data/completion/brimfill-cli)
endif()

# The words on which saves Brimfill takes, the same in each place a player reads them.
if(TARGET brimfill-cli AND TARGET brimfill AND BRIMFILL_MAN_brimfill-cli AND BRIMFILL_DESKTOP_ENTRY)
  add_test(NAME SavesWordsAreInEveryDescription
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/saves_words_test.sh "${BRIMFILL_SAVES_TEXT}"
                   $<TARGET_FILE:brimfill-cli> $<TARGET_FILE:brimfill>
                   ${BRIMFILL_MAN_brimfill-cli} ${BRIMFILL_MAN_brimfill}
                   ${BRIMFILL_DESKTOP_ENTRY} ${BRIMFILL_METAINFO}
                   ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
endif()

# The listing of the built-in catalogue is installed, and the installed brimfill-cli fills every
# real-looking character with the built-in catalogue in an empty home.
if(TARGET brimfill-cli)
  add_test(NAME InstallCarriesTheBuiltInCatalogue
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${PROJECT_BINARY_DIR}
                   ${BRIMFILL_CATALOGUE_TSV} $<TARGET_FILE:brimfill_make_characters>)
endif()
