include(GNUInstallDirs)

# The Debian 12 package, made with CPack from the install rules:
#   cpack --config build/release/CPackConfig.cmake    (scripts/package makes and checks it)
# It installs to /usr, takes its dependencies from dpkg-shlibdeps and adds the files Debian
# asks of every package (the copyright and the changelog), and a lintian override for its
# static brimfill-cli (lintian-overrides says why).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimfill)
set(CPACK_PACKAGE_VENDOR "The Brimfill developers")
set(CPACK_PACKAGE_CONTACT "The Brimfill developers <brimfill@users.noreply.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "fill a Diablo II character's containers with items of one type")
# Debian wants the lines of a description shorter than 80 characters.
function(brimfill_debian_lines out text)
  string(REPLACE " " ";" words "${text}")
  set(lines "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)  # in bytes: never fewer than the characters
    if(NOT line)
      set(line "${word}")
    elseif(length GREATER 79)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${lines}${line}" PARENT_SCOPE)
endfunction()
brimfill_debian_lines(saves_lines "${BRIMFILL_SAVES_TEXT}")
set(CPACK_PACKAGE_DESCRIPTION
    "Brimfill fills a Diablo II character's backpack, stash and Horadric Cube
with new items of one type chosen from an item catalogue, pads the gaps
with a 1x1 type and writes the result back into the character's save file
(.d2s). A save is never left corrupted or half-written.
.
${saves_lines}
.
It comes as a small Qt dialog, brimfill, and a scriptable command line,
brimfill-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for a game, not a game: Debian's "games" section is for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian's own files, in a component of their own that only the package installs.
set(debian_dir ${PROJECT_BINARY_DIR}/packaging)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(BRIMFILL_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence_text "${licence}")
string(STRIP "${licence_text}" licence_text)
# In a copyright file a licence's text is indented by one space, a blank line written " .".
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " BRIMFILL_LICENCE_TEXT " ${licence_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${debian_dir}/copyright @ONLY)

execute_process(COMMAND date -u -R -d "${BRIMFILL_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE BRIMFILL_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND gzip -9 -n -c ${debian_dir}/changelog > ${debian_dir}/changelog.gz
  DEPENDS ${debian_dir}/changelog
  VERBATIM)
add_custom_target(brimfill_debian_files ALL DEPENDS ${debian_dir}/changelog.gz)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brimfill COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides RENAME brimfill
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)

# One package of both components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

include(CPack)
