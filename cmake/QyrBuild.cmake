# How the suite is built fast enough for CI on a small machine: ccache when present, a faster
# linker, precompiled headers shared between targets, and less debug information for what
# only tests the product. Included before the modules; qyr_finish_build() runs after them,
# so module CMakeLists.txt files need nothing of their own.

option(QYR_PCH "Precompile the Qt, GoogleTest and standard headers shared by many targets (GCC)" ON)
set(QYR_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of test programs in RelWithDebInfo (empty: as the rest)")
option(QYR_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo (default: line tables only)" OFF)
option(QYR_UNITY "Compile the files of libraries and programs in batches (unity build)" ON)
set(QYR_UNITY_BATCH 8 CACHE STRING "Most library or program files compiled together in one batch")
set(QYR_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld, mold, bfd, gold); empty takes lld when found")

# ccache: paths below the source folder are hashed relative to it and precompiled headers may be
# cached. The build folder stays in the hash: a precompiled header made in one clone and served
# to another crashes the compiler there, and the unity batches name their sources by absolute
# path, so clones in other folders shared little else anyway. Depend mode takes the headers from the compiler's own dependency list
# instead of running the preprocessor a second time, which a cold cache (a fresh CI machine)
# paid on every file.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_DEPEND=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld links a test program in a third of the time ld.bfd takes (mold was no faster here).
include(CheckLinkerFlag)
set(linker ${QYR_LINKER})
if(NOT linker)
    check_linker_flag(CXX -fuse-ld=lld QYR_HAVE_LD_lld)
    if(QYR_HAVE_LD_lld)
        set(linker lld)
    endif()
endif()
if(linker)
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linker: ${linker}")
endif()

# Precompiled headers are made once per kind of target and reused by every target of that kind
# whose flags match (GCC takes a header only when they do, and otherwise reads the text).
# clang refuses a header made with other definitions instead, so only GCC builds use them.
set(QYR_PCH_ACTIVE OFF)
if(QYR_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QYR_PCH_ACTIVE ON)
endif()

set(QYR_PCH_STD <algorithm> <cstdint> <functional> <map> <memory> <optional> <string> <vector>)
set(QYR_PCH_QT
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDir> <QFile> <QHBoxLayout>
    <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMdiArea> <QMdiSubWindow> <QMenu> <QMouseEvent>
    <QPainter> <QPointer> <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>)
set(QYR_PCH_TEST <filesystem> <fstream> <gtest/gtest.h>)

# qyr_pch_donor(<name> <pic|pie> <libs...> HEADERS <headers...>)
function(qyr_pch_donor name pic)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/qyr_pch/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header that other targets reuse.\n")
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(pic STREQUAL "pie")
        # Like the test programs it serves: position-independent executable code.
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${name} PRIVATE -fPIE)
    endif()
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

if(QYR_PCH_ACTIVE)
    qyr_pch_donor(qyr_pch_qt pic LIBS Qt6::Widgets HEADERS ${QYR_PCH_STD} ${QYR_PCH_QT})
    qyr_pch_donor(qyr_pch_qt_test pic LIBS Qt6::Widgets GTest::gtest
                  HEADERS ${QYR_PCH_STD} ${QYR_PCH_TEST} ${QYR_PCH_QT})
    qyr_pch_donor(qyr_pch_test pie LIBS GTest::gtest HEADERS ${QYR_PCH_STD} ${QYR_PCH_TEST})
endif()

# Collects the names every target links, directly or through other targets, into the global
# property QYR_LINKS_<target>.
function(qyr_link_closure target out)
    get_property(known GLOBAL PROPERTY QYR_LINKS_${target} SET)
    if(known)
        get_property(result GLOBAL PROPERTY QYR_LINKS_${target})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY QYR_LINKS_${target} "")
    set(result "")
    get_target_property(type ${target} TYPE)
    set(direct "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} LINK_LIBRARIES)
        if(links)
            list(APPEND direct ${links})
        endif()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
        list(APPEND direct ${links})
    endif()
    foreach(item IN LISTS direct)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(item MATCHES "^\\$<" OR item MATCHES "^-")
            continue()
        endif()
        list(APPEND result ${item})
        if(TARGET ${item})
            get_target_property(imported ${item} IMPORTED)
            if(NOT imported)
                qyr_link_closure(${item} nested)
                list(APPEND result ${nested})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES result)
    set_property(GLOBAL PROPERTY QYR_LINKS_${target} "${result}")
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# The names whose headers a target compiles with: what it links directly, and what those
# targets pass on to their users (their interface links, followed down). A library linked only
# privately by a dependency adds nothing to the target's compile line.
function(qyr_usage_closure target out)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(pending "")
    if(links)
        set(pending ${links})
    endif()
    set(result "")
    while(pending)
        list(POP_FRONT pending item)
        if(item MATCHES "^\\$<" OR item MATCHES "^-" OR item IN_LIST result)
            continue()
        endif()
        list(APPEND result ${item})
        if(TARGET ${item})
            get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
            if(passed)
                list(APPEND pending ${passed})
            endif()
        endif()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qyr_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qyr_targets_below(${subdir} nested)
        list(APPEND targets ${nested})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# qyr_finish_build(): after every module is added, gives each target its shared precompiled
# header, and in RelWithDebInfo line tables only as debug information: enough for a backtrace
# with file and line, at a fraction of the compile and link time. Full debug information is
# the Debug build's job (the asan preset), or -DQYR_FULL_DEBUG_INFO=ON.
function(qyr_finish_build)
    qyr_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        # The header donors get the same level, so every user of a shared header matches it.
        if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT QYR_FULL_DEBUG_INFO)
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:-g1>)
        endif()
        # Test code is compiled once and run once per build: -Og costs it a third less compile
        # time than -O2 (a sixth less than -O1), and the code under test keeps its own level in
        # its libraries. Their header donors get the same level, so the tests still share them;
        # the fuzz targets' seed replays are tests of the same kind.
        if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND QYR_TEST_OPTIMIZE)
            qyr_link_closure(${target} links)
            get_target_property(replay ${target} QYR_SEED_REPLAY)
            if(links MATCHES "GTest::" OR replay)
                target_compile_options(${target} PRIVATE
                                       $<$<COMPILE_LANGUAGE:CXX,C>:${QYR_TEST_OPTIMIZE}>)
            endif()
        endif()
        if(target MATCHES "^qyr_pch_")
            continue()
        endif()

        # Libraries and programs in batches like the test programs (see qyr_unity_groups): a
        # file's own code is a small part of its compile time next to the headers it parses.
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(test ${target} QYR_TEST_PROGRAM)
        if(QYR_UNITY AND NOT unity AND NOT test)
            get_target_property(sources ${target} SOURCES)
            qyr_unity_groups(${target} ${QYR_UNITY_BATCH} ${sources})
        endif()

        if(NOT QYR_PCH_ACTIVE)
            continue()
        endif()
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(own OR reuse)
            continue()
        endif()
        qyr_link_closure(${target} links)
        set(qt OFF)
        set(widgets OFF)
        set(gtest OFF)
        foreach(item IN LISTS links)
            if(item MATCHES "^Qt6::")
                set(qt ON)
            endif()
            if(item STREQUAL "Qt6::Widgets")
                set(widgets ON)
            endif()
            if(item MATCHES "^GTest::")
                set(gtest ON)
            endif()
        endforeach()
        set(donor "")
        if(widgets AND gtest)
            set(donor qyr_pch_qt_test)
        elseif(widgets)
            set(donor qyr_pch_qt)
        elseif(gtest AND type STREQUAL "EXECUTABLE")
            # Qt linked only privately by a library under test leaves the compile line plain.
            qyr_usage_closure(${target} used)
            if(NOT used MATCHES "Qt6::")
                set(donor qyr_pch_test)
            endif()
        endif()
        if(donor)
            target_precompile_headers(${target} REUSE_FROM ${donor})
        endif()
    endforeach()
endfunction()
