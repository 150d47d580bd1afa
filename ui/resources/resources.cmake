# The dialog's icon, desktop entry, the MIME type of a save and the AppStream metainfo, included
# from ui/CMakeLists.txt: the icon's PNG sizes rendered from its SVG at build time, the window
# icon as a Qt resource of `brimfill_program`, and their install rules.

set(BRIMFILL_ICON_SIZES 16 22 24 32 48 64 128 256)

find_program(BRIMFILL_RSVG_CONVERT rsvg-convert)
if(NOT BRIMFILL_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the icon: apt-get install librsvg2-bin")
endif()

set(icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/resources/brimfill.svg)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_pngs)
foreach(size IN LISTS BRIMFILL_ICON_SIZES)
  set(png ${icon_dir}/${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${BRIMFILL_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME brimfill.png)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

qt_add_resources(brimfill_program brimfill_icons PREFIX /brimfill/icons BASE ${icon_dir}
                 FILES ${icon_pngs})

set(BRIMFILL_DESKTOP_ENTRY ${CMAKE_CURRENT_BINARY_DIR}/brimfill.desktop)
configure_file(resources/brimfill.desktop.in ${BRIMFILL_DESKTOP_ENTRY} @ONLY)
install(FILES ${BRIMFILL_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The type application/x-diablo2-save, which the desktop entry opens. A package's install
# triggers the update of the MIME database; after an install to a prefix it is run by hand.
set(BRIMFILL_MIME_TYPE ${CMAKE_CURRENT_SOURCE_DIR}/resources/brimfill.mime.xml)
install(FILES ${BRIMFILL_MIME_TYPE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME brimfill.xml)

set(BRIMFILL_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/${BRIMFILL_APP_ID}.metainfo.xml)
configure_file(resources/brimfill.metainfo.xml.in ${BRIMFILL_METAINFO} @ONLY)
install(FILES ${BRIMFILL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# For the tests, which check the files with their validators.
set(BRIMFILL_METAINFO ${BRIMFILL_METAINFO} PARENT_SCOPE)
set(BRIMFILL_DESKTOP_ENTRY ${BRIMFILL_DESKTOP_ENTRY} PARENT_SCOPE)
set(BRIMFILL_MIME_TYPE ${BRIMFILL_MIME_TYPE} PARENT_SCOPE)
