# The folder that a person copies to Windows, build/windows/dist/Vorlane/, and its zip,
# build/windows/Vorlane-<version>.zip. Each area registers what it ships with the functions below;
# the folder is put together only after the whole tree has been read (cmake/Package.cmake), so a
# registration may name a target that is defined later, and one whose target does not exist yet
# is left out with a note instead of breaking the build. Outside the Windows build they do nothing.
#
#   vorlane_dist_target(TARGET t [DEST subdir])
#   vorlane_dist_file(FILE path [DEST subdir] [RENAME name] [DEPENDS targets...])
#   vorlane_dist_tree(DIR path DEST subdir [DEPENDS targets...])
#
# A relative FILE or DIR is taken from the registering folder's source directory; a generated one
# is given with its full path and the target that makes it in DEPENDS. DEST is relative to the
# folder, with forward slashes ("X11/FONTS"). A tree is copied whole, below DEST.

# The native build has a cache variable of the same name that points at the Windows build's folder
# (tests/protocol/CMakeLists.txt).
if(WIN32)
    set(VORLANE_DIST_DIR ${CMAKE_BINARY_DIR}/dist/Vorlane)
    set(VORLANE_DIST_ZIP ${CMAKE_BINARY_DIR}/Vorlane-${PROJECT_VERSION}.zip)
endif()

# A place inside the folder: relative, and never climbing out of it.
function(_vorlane_dist_check_place what place)
    if(IS_ABSOLUTE "${place}" OR "${place}" MATCHES "(^|/)\\.\\.(/|$)" OR "${place}" MATCHES "[|\\\\]")
        message(FATAL_ERROR "${what} must be a relative path inside the Vorlane folder: ${place}")
    endif()
endfunction()

# The registrations share one parser: KEY is the argument that names the source (a target's name,
# or a file or folder, taken from the registering folder's source directory), SINGLE and MULTI the
# further arguments that the kind takes, REQUIRED those it cannot do without.
function(_vorlane_dist_register kind key single multi required)
    cmake_parse_arguments(ARG "" "${key};DEST;${single}" "${multi}" ${ARGN})
    foreach(argument IN ITEMS ${key} ${required})
        if(NOT ARG_${argument})
            message(FATAL_ERROR "vorlane_dist_${kind} needs ${argument}")
        endif()
    endforeach()
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vorlane_dist_${kind}: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT WIN32)
        return()
    endif()
    set(source "${ARG_${key}}")
    if(NOT kind STREQUAL "target")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    _vorlane_dist_check_place("DEST" "${ARG_DEST}")
    _vorlane_dist_check_place("RENAME" "${ARG_RENAME}")
    string(REPLACE ";" "," depends "${ARG_DEPENDS}")
    set_property(GLOBAL APPEND PROPERTY VORLANE_DIST_ENTRIES
                 "${kind}|${source}|${ARG_DEST}|${ARG_RENAME}|${depends}")
endfunction()

function(vorlane_dist_target)
    _vorlane_dist_register(target TARGET "" "" "" ${ARGN})
endfunction()

function(vorlane_dist_file)
    _vorlane_dist_register(file FILE RENAME DEPENDS "" ${ARGN})
endfunction()

function(vorlane_dist_tree)
    _vorlane_dist_register(tree DIR "" DEPENDS DEST ${ARGN})
endfunction()

# Resolves the registrations into a list of copies and adds the target that makes the folder and
# the zip. Called once, at the end of the top-level CMakeLists.txt.
function(vorlane_dist_assemble)
    get_property(entries GLOBAL PROPERTY VORLANE_DIST_ENTRIES)
    set(manifest "")
    set(needed "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 kind)
        list(GET fields 1 source)
        list(GET fields 2 dest)
        list(GET fields 3 rename)
        list(GET fields 4 depends)
        string(REPLACE "," ";" depends "${depends}")
        if(dest)
            set(dest "${dest}/")
        endif()
        if(kind STREQUAL "target")
            if(NOT TARGET ${source})
                message(STATUS "Vorlane folder: target ${source} is not built yet; left out")
                continue()
            endif()
            list(APPEND needed ${source})
            string(APPEND manifest
                   "file\t$<TARGET_FILE:${source}>\t${dest}$<TARGET_FILE_NAME:${source}>\n")
            continue()
        endif()
        foreach(dependency IN LISTS depends)
            if(TARGET ${dependency})
                list(APPEND needed ${dependency})
            else()
                message(STATUS "Vorlane folder: ${source} waits for target ${dependency}, "
                               "which is not built yet; left out")
                set(source "")
            endif()
        endforeach()
        if(NOT source)
            continue()
        endif()
        if(kind STREQUAL "file")
            if(NOT rename)
                cmake_path(GET source FILENAME rename)
            endif()
            string(APPEND manifest "file\t${source}\t${dest}${rename}\n")
        else()
            string(APPEND manifest "tree\t${source}\t${dest}\n")
        endif()
    endforeach()

    set(manifest_file ${CMAKE_BINARY_DIR}/dist-manifest.txt)
    file(GENERATE OUTPUT ${manifest_file} CONTENT "${manifest}")
    add_custom_target(dist ALL
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DDIST=${VORLANE_DIST_DIR}
                -DZIP=${VORLANE_DIST_ZIP} -P ${PROJECT_SOURCE_DIR}/cmake/DistAssemble.cmake
        VERBATIM)
    if(needed)
        list(REMOVE_DUPLICATES needed)
        add_dependencies(dist ${needed})
    endif()
endfunction()
