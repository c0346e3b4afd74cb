# Helpers shared by every module's CMakeLists.txt.

# qyr_add_test(<target> SOURCES <files...> [LIBS <libs...>] [QT])
# One GoogleTest executable, registered test by test with CTest. Tests that touch Qt
# run on the offscreen platform so that no display is ever needed.
function(qyr_add_test target)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    # One value per property: a list would be split into separate property arguments on its
    # way through test discovery.
    set(properties ENVIRONMENT "QYR_TEST=1" TIMEOUT 300)
    if(ARG_QT)
        list(APPEND properties ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# qyr_version_record(<target> <key> <value> [<key> <value>...])
# Compiles a version record (key to text) into the target as an ELF note, so that it can
# be read from the running program or from a loaded library without an export.
function(qyr_version_record target)
    set(pairs ${ARGN})
    list(LENGTH pairs n)
    math(EXPR odd "${n} % 2")
    if(n EQUAL 0 OR odd)
        message(FATAL_ERROR "qyr_version_record(${target}): needs key/value pairs")
    endif()
    set(body "")
    foreach(item IN LISTS pairs)
        if(item MATCHES "[\"\\\\]")
            message(FATAL_ERROR "qyr_version_record(${target}): no quotes or backslashes: ${item}")
        endif()
        string(APPEND body "    \".asciz \\\"${item}\\\"\\n\"\n")
    endforeach()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT [[
// Generated: the version record of @target@, read through VersionRecord.h.
__asm__(
    ".pushsection .note.qyr.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 4\n"
    ".long 2f - 1f\n"
    ".long 0x51595201\n"
    ".asciz \"QYR\"\n"
    ".balign 4\n"
    "1:\n"
@body@    "2:\n"
    ".balign 4\n"
    ".popsection\n");
]] @ONLY)
    target_sources(${target} PRIVATE ${file})
endfunction()

# qyr_export_only(<target> <version-script>)
# A shared library exports exactly the names its script lists; hidden visibility alone
# still leaks template code and unique symbols that pin the library after dlclose.
# The exported functions keep default visibility: the script alone decides.
function(qyr_export_only target script)
    get_filename_component(script ${script} ABSOLUTE)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    # clang leaves the sanitizer runtime to the program, so its libraries keep undefined names.
    if(NOT QYR_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# qyr_add_fuzz(<name> SOURCES <files...> CORPUS <dir> [LIBS <libs...>])
# A fuzz target is a plain LLVMFuzzerTestOneInput. The normal build replays its seed corpus
# as a CTest test; the fuzz preset builds a real libFuzzer binary.
function(qyr_add_fuzz name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
    set(target fuzz_${name})
    if(QYR_FUZZ)
        add_executable(${target} ${ARG_SOURCES})
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer,address)
    else()
        add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    add_test(NAME Fuzz.${name} COMMAND ${target} ${corpus})
    set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()
