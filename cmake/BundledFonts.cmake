# The X fonts shipped in the packaged folder's X11\FONTS: Debian's xfonts-base as MISC and
# xfonts-75dpi as 75DPI, each with its "fonts.dir" and "fonts.ali", laid out in the build
# by scripts/make-font-tree, and WINDOWS, whose "fonts.dir" names the faces that every
# Windows has; the target `vorlane_fonts` makes them.
set(VORLANE_XFONTS_BASE_DEB "$ENV{VORLANE_XFONTS_BASE_DEB}" CACHE FILEPATH
    "Debian's xfonts-base .deb at hand (empty: download it)")
set(VORLANE_XFONTS_75DPI_DEB "$ENV{VORLANE_XFONTS_75DPI_DEB}" CACHE FILEPATH
    "Debian's xfonts-75dpi .deb at hand (empty: download it)")

set(VORLANE_FONTS_DIR ${CMAKE_BINARY_DIR}/fonts/X11/FONTS)
set(_vorlane_font_licences ${CMAKE_BINARY_DIR}/fonts/licences)
set(_vorlane_font_deps ${PROJECT_SOURCE_DIR}/scripts/make-font-tree
    ${PROJECT_SOURCE_DIR}/scripts/lib/debian-apt.sh)
foreach(_deb ${VORLANE_XFONTS_BASE_DEB} ${VORLANE_XFONTS_75DPI_DEB})
    list(APPEND _vorlane_font_deps ${_deb})
endforeach()

add_custom_command(
    OUTPUT ${VORLANE_FONTS_DIR}/MISC/fonts.dir ${VORLANE_FONTS_DIR}/75DPI/fonts.dir
           ${_vorlane_font_licences}/xfonts-base.txt ${_vorlane_font_licences}/xfonts-75dpi.txt
    COMMAND ${CMAKE_COMMAND} -E env VORLANE_XFONTS_BASE_DEB=${VORLANE_XFONTS_BASE_DEB}
            VORLANE_XFONTS_75DPI_DEB=${VORLANE_XFONTS_75DPI_DEB}
            ${PROJECT_SOURCE_DIR}/scripts/make-font-tree ${VORLANE_DOWNLOAD_CACHE}
            ${VORLANE_FONTS_DIR} ${_vorlane_font_licences}
    DEPENDS ${_vorlane_font_deps}
    COMMENT "Laying out the bundled X fonts"
    VERBATIM)
add_custom_command(
    OUTPUT ${VORLANE_FONTS_DIR}/WINDOWS/fonts.dir
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/fonts/WINDOWS/fonts.dir
            ${VORLANE_FONTS_DIR}/WINDOWS/fonts.dir
    DEPENDS ${PROJECT_SOURCE_DIR}/data/fonts/WINDOWS/fonts.dir
    COMMENT "Listing the Windows fonts"
    VERBATIM)
add_custom_target(vorlane_fonts ALL
    DEPENDS ${VORLANE_FONTS_DIR}/MISC/fonts.dir ${VORLANE_FONTS_DIR}/75DPI/fonts.dir
            ${VORLANE_FONTS_DIR}/WINDOWS/fonts.dir)

# The packaged folder: the font tree and the licences of libXfont and of the fonts. Deferred
# to the end of the top directory, by which time the packaging functions are defined.
function(_vorlane_register_font_dist)
    if(COMMAND vorlane_dist_tree)
        vorlane_dist_tree(DIR ${VORLANE_FONTS_DIR} DEST X11/FONTS DEPENDS vorlane_fonts)
        vorlane_dist_file(FILE ${_vorlane_libxfont_src}/debian/copyright DEST LICENCES
                          RENAME LIBXFONT.TXT)
        vorlane_dist_file(FILE ${_vorlane_font_licences}/xfonts-base.txt DEST LICENCES
                          RENAME XFONTS-BASE.TXT DEPENDS vorlane_fonts)
        vorlane_dist_file(FILE ${_vorlane_font_licences}/xfonts-75dpi.txt DEST LICENCES
                          RENAME XFONTS-75DPI.TXT DEPENDS vorlane_fonts)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vorlane_register_font_dist)
