# Common compile settings of every target of the project.
set(VORLANE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor
    -Wno-missing-field-initializers)
# The fuzzing build uses clang, which names its shadowing warnings otherwise and also
# reports unused constants and fields and the font headers' renamed keyword, which the
# product's compiler leaves alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VORLANE_WARNINGS -Wshadow=local)
else()
    list(APPEND VORLANE_WARNINGS -Wno-unused-const-variable -Wno-unused-private-field
         -Wno-keyword-macro)
endif()

if(VORLANE_SANITIZE AND NOT WIN32)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
# The fuzzing build (clang): every library is instrumented for libFuzzer's coverage.
if(VORLANE_FUZZ AND NOT WIN32)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
    # One self-contained program: no MinGW run-time DLLs beside it.
    add_link_options(-static -static-libgcc -static-libstdc++)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
                            __USE_MINGW_ANSI_STDIO=1)
    # The X protocol headers are plain headers of the build machine; give the cross
    # compiler that one folder of them, not the whole of the machine's include tree.
    set(VORLANE_XPROTO_INCLUDE ${CMAKE_BINARY_DIR}/xproto-include)
    file(MAKE_DIRECTORY ${VORLANE_XPROTO_INCLUDE})
    file(CREATE_LINK /usr/include/X11 ${VORLANE_XPROTO_INCLUDE}/X11 SYMBOLIC)
    include_directories(SYSTEM ${VORLANE_XPROTO_INCLUDE})
endif()

# A library of one folder of src/: its sources, its public include root and its dependencies.
function(vorlane_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # Protocol types are 32 bits wide on every platform the server is built for.
    target_compile_definitions(${name} PUBLIC _XSERVER64)
    target_compile_options(${name} PRIVATE ${VORLANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# A GoogleTest program registered with CTest; cross-built ones run under Wine.
function(vorlane_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE ${VORLANE_WARNINGS})
    if(WIN32 OR NOT ARG_DEPENDS)
        target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
    else()
        # The layers call down into the test host and the host calls back up: let the
        # linker go round the libraries until every reference is met.
        list(JOIN ARG_DEPENDS "," group)
        target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${group}>"
                                              GTest::gtest_main GTest::gmock)
    endif()
    add_test(NAME ${name} COMMAND ${name})
endfunction()
