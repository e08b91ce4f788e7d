# libXfont 2 for the Windows build: Debian's source package with its security patches and
# our own patches, laid out beside the build at configure time and compiled here into the
# static library `vorlane_libxfont` (font directories with the PCF, BDF and SNF readers,
# scaled bitmaps, XLFD handling and the font-server client; no FreeType, no built-in
# fonts). None of its source is kept in the repository.
if(NOT WIN32)
    return()
endif()

set(VORLANE_LIBXFONT_VERSION 2.0.6)
set(VORLANE_LIBXFONT_SHA256 a944df7b6837c8fa2067f6a5fc25d89b0acc4011cd0bc085106a03557fb502fc)

get_filename_component(_vorlane_build_parent ${CMAKE_BINARY_DIR} DIRECTORY)
set(VORLANE_DOWNLOAD_CACHE "${_vorlane_build_parent}/downloads" CACHE PATH
    "Where the downloaded Debian packages are kept between builds")
set(VORLANE_LIBXFONT_TARBALL "$ENV{VORLANE_LIBXFONT_TARBALL}" CACHE FILEPATH
    "libxfont_${VORLANE_LIBXFONT_VERSION}.orig.tar.gz at hand (empty: download it)")
set(VORLANE_LIBXFONT_DIFF "$ENV{VORLANE_LIBXFONT_DIFF}" CACHE FILEPATH
    "Debian's libxfont_${VORLANE_LIBXFONT_VERSION}-*.diff.gz at hand (empty: download it)")

set(_vorlane_libxfont_dir ${CMAKE_BINARY_DIR}/libxfont)
set(_vorlane_libxfont_src ${_vorlane_libxfont_dir}/source)
file(GLOB _vorlane_libxfont_patches ${CMAKE_CURRENT_LIST_DIR}/libxfont/*.patch)
list(SORT _vorlane_libxfont_patches)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            VORLANE_LIBXFONT_TARBALL=${VORLANE_LIBXFONT_TARBALL}
            VORLANE_LIBXFONT_DIFF=${VORLANE_LIBXFONT_DIFF}
            ${PROJECT_SOURCE_DIR}/scripts/fetch-libxfont ${VORLANE_DOWNLOAD_CACHE}
            ${_vorlane_libxfont_src} ${VORLANE_LIBXFONT_VERSION} ${VORLANE_LIBXFONT_SHA256}
            ${_vorlane_libxfont_patches}
    RESULT_VARIABLE _vorlane_libxfont_result)
if(NOT _vorlane_libxfont_result EQUAL 0)
    message(FATAL_ERROR "libXfont's source could not be laid out (see the message above).")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/fetch-libxfont ${_vorlane_libxfont_patches})

# The X protocol, font-protocol and transport headers are the build machine's; the
# cross-compiler sees only the X11 folder of them, never the rest of that include tree.
find_path(VORLANE_X11_HEADERS X11/Xproto.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT VORLANE_X11_HEADERS OR NOT EXISTS ${VORLANE_X11_HEADERS}/X11/Xtrans/transport.c
   OR NOT EXISTS ${VORLANE_X11_HEADERS}/X11/fonts/FSproto.h)
    message(FATAL_ERROR "The X protocol headers are missing: install x11proto-dev and xtrans-dev.")
endif()
set(_vorlane_x11_include ${_vorlane_libxfont_dir}/x11-include)
file(MAKE_DIRECTORY ${_vorlane_x11_include})
file(CREATE_LINK ${VORLANE_X11_HEADERS}/X11 ${_vorlane_x11_include}/X11 SYMBOLIC)

find_library(VORLANE_ZLIB NAMES libz.a z)
if(NOT VORLANE_ZLIB)
    message(FATAL_ERROR "zlib for MinGW-w64 is missing: install libz-mingw-w64-dev.")
endif()

# What the library's configure would find with MinGW-w64.
file(WRITE ${_vorlane_libxfont_dir}/config/config.h.new [=[
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_STRINGS_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define HAVE_WCHAR_H 1
#define HAVE_STRCASECMP 1
#define HAVE_LIBWS2_32 1
#define STDC_HEADERS 1
#define TCPCONN 1
#define XFONT_BITMAP 1
#define XFONT_BDFFORMAT 1
#define XFONT_PCFFORMAT 1
#define XFONT_SNFFORMAT 1
#define XFONT_FONTFILE 1
#define XFONT_FC 1
#define X_GZIP_FONT_COMPRESSION 1
#define PACKAGE "libXfont2"
#define PACKAGE_NAME "libXfont2"
#define PACKAGE_TARNAME "libXfont2"
#define PACKAGE_VERSION "2.0.6"
#define PACKAGE_STRING "libXfont2 2.0.6"
#define PACKAGE_VERSION_MAJOR 2
#define PACKAGE_VERSION_MINOR 0
#define PACKAGE_VERSION_PATCHLEVEL 6
#define VERSION "2.0.6"
]=])
file(COPY_FILE ${_vorlane_libxfont_dir}/config/config.h.new
     ${_vorlane_libxfont_dir}/config/config.h ONLY_IF_DIFFERENT)

set(_vorlane_libxfont_sources)
foreach(_file
        stubs/atom.c stubs/libxfontstubs.c
        util/fontaccel.c util/fontnames.c util/fontutil.c util/fontxlfd.c util/format.c
        util/miscutil.c util/patcache.c util/private.c util/utilbitmap.c
        util/reallocarray.c util/realpath.c util/strlcat.c util/strlcpy.c
        fontfile/bitsource.c fontfile/bufio.c fontfile/decompress.c fontfile/defaults.c
        fontfile/dirfile.c fontfile/fileio.c fontfile/filewr.c fontfile/fontdir.c
        fontfile/fontfile.c fontfile/fontscale.c fontfile/gunzip.c
        fontfile/register.c fontfile/renderers.c fontfile/catalogue.c
        bitmap/bitmap.c bitmap/bitmapfunc.c bitmap/bitmaputil.c bitmap/bitscale.c
        bitmap/fontink.c bitmap/bdfread.c bitmap/bdfutils.c bitmap/pcfread.c
        bitmap/pcfwrite.c bitmap/snfread.c
        fc/fsconvert.c fc/fserve.c fc/fsio.c fc/fstrans.c)
    list(APPEND _vorlane_libxfont_sources ${_vorlane_libxfont_src}/src/${_file})
endforeach()

add_library(vorlane_libxfont STATIC ${_vorlane_libxfont_sources})
# Its warnings are its own: none of the project's warning options apply to it.
set_target_properties(vorlane_libxfont PROPERTIES C_EXTENSIONS ON)
target_compile_definitions(vorlane_libxfont PRIVATE HAVE_CONFIG_H)
target_include_directories(vorlane_libxfont PRIVATE ${_vorlane_libxfont_dir}/config
                                                    ${_vorlane_libxfont_src})
target_include_directories(vorlane_libxfont SYSTEM PUBLIC ${_vorlane_libxfont_src}/include
                                                          ${_vorlane_x11_include})
# The font-server client uses Winsock through the transport layer.
set_source_files_properties(
    ${_vorlane_libxfont_src}/src/fc/fsconvert.c ${_vorlane_libxfont_src}/src/fc/fserve.c
    ${_vorlane_libxfont_src}/src/fc/fsio.c ${_vorlane_libxfont_src}/src/fc/fstrans.c
    PROPERTIES COMPILE_FLAGS "-include X11/Xwinsock.h -include X11/Xwindows.h")
target_link_libraries(vorlane_libxfont PUBLIC ${VORLANE_ZLIB} ws2_32)

include(BundledFonts)
