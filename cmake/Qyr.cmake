# Helpers shared by every module's CMakeLists.txt.

# Test programs are compiled in batches of several test files each (unity build): every file
# of a test program would otherwise load the same large precompiled header and instantiate the
# same GoogleTest and Qt templates again, which was half of a cold build. Two files that define
# the same name at file scope (a helper in an anonymous namespace, a constant, a type) go into
# different batches, so test files need nothing of their own; see qyr_unity_groups below.
# -DQYR_UNITY_TESTS=OFF compiles every test file on its own, e.g. to check that each includes
# what it uses. A file can leave the batches with
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
option(QYR_UNITY_TESTS "Compile the files of a test program in batches (unity build)" ON)
set(QYR_UNITY_TEST_BATCH 8 CACHE STRING "Most test files compiled together in one batch")

# qyr_file_scope_names(<file> <out>)
# The names a source file defines or declares at file scope, read from the lines that start in
# column 0 (the code's style: namespace bodies are not indented). Generous on purpose: a name
# too many only puts two files into different batches, a name missed breaks the batch.
function(qyr_file_scope_names file out)
    file(STRINGS ${file} lines REGEX "^[A-Za-z_#]")
    set(names "")
    set(directives "")
    set(includes "")
    set(types "")
    foreach(line IN LISTS lines)
        # A template with its entity on the same line: the entity's name is what counts.
        if(line MATCHES "^template[ \t]*<([^<>]|<[^<>]*>)*>[ \t]*([A-Za-z_].*)$")
            set(line "${CMAKE_MATCH_2}")
        endif()
        if(line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
            list(APPEND includes ${CMAKE_MATCH_1})
        elseif(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z0-9_:]+)")
            list(APPEND directives ${CMAKE_MATCH_1})
        elseif(line MATCHES "^using[ \t]+(([A-Za-z0-9_:]*::)?([A-Za-z_][A-Za-z0-9_]*))[ \t]*$")
            # A using-declaration names its entity here: kept as name=entity, like an alias.
            list(APPEND names "${CMAKE_MATCH_3}=${CMAKE_MATCH_1}")
        elseif(line MATCHES "^#(define|undef)")
            # A macro reaches every later file of the batch: such a file is compiled alone.
            list(APPEND names "#define")
        elseif(line MATCHES "^(using|namespace)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([^ \t].*)$")
            # An alias may be repeated with the same meaning: kept as name=meaning.
            set(alias ${CMAKE_MATCH_2})
            string(REGEX REPLACE "[ \t]" "" meaning "${CMAKE_MATCH_3}")
            list(APPEND names "${alias}=${meaning}")
        elseif(line MATCHES "^(namespace|using|extern|template|typedef[ \t]+struct)[ \t{]")
            # Namespaces, using-directives and -declarations may repeat; templates name their
            # parameters here and the entity on the next line.
        elseif(line MATCHES "^(class|struct|union|enum)([ \t]+class|[ \t]+struct)?[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
            set(type ${CMAKE_MATCH_3})
            list(APPEND names ${type})
            # A definition, not a declaration: two of them are what cannot share a batch.
            if(NOT line MATCHES ";[ \t]*(//.*)?$")
                list(APPEND types ${type})
            endif()
        elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_:<>,*& \t]*[ \t*&]([A-Za-z_][A-Za-z0-9_]*)[ \t]*([(={[]|$)")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    # The enumerators of a plain enum at file scope are file-scope names too (their lines are
    # indented, so the loop above never sees them).
    file(READ ${file} text)
    string(REPLACE ";" " " text "${text}")
    string(REGEX MATCHALL "\nenum([ \t]+[A-Za-z_][^{}]*)?[ \t\n]*{[^}]*}" enums "${text}")
    foreach(enum IN LISTS enums)
        if(enum MATCHES "^\nenum[ \t]+(class|struct)[ \t]")
            continue()
        endif()
        string(REGEX REPLACE "^[^{]*{" "" body "${enum}")
        string(REGEX REPLACE "//[^\n]*" "" body "${body}")
        string(REGEX MATCHALL "(^|[,{\n])[ \t\n]*[A-Za-z_][A-Za-z0-9_]*" enumerators "${body}")
        foreach(enumerator IN LISTS enumerators)
            string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" enumerator "${enumerator}")
            list(APPEND names ${enumerator})
        endforeach()
    endforeach()
    # A using-directive brings its namespace into every later file of the batch, where one of
    # its names may meet a file's own (a test fixture named after the class it tests): only
    # files with the same directives share a batch.
    list(REMOVE_DUPLICATES directives)
    list(SORT directives)
    list(JOIN directives "," directives)
    list(APPEND names "@using=${directives}")
    list(REMOVE_DUPLICATES names)
    set(${out} ${names} PARENT_SCOPE)
    if(ARGC GREATER 2)
        set(${ARGV2} ${includes} PARENT_SCOPE)
    endif()
    if(ARGC GREATER 3)
        set(${ARGV3} ${types} PARENT_SCOPE)
    endif()
endfunction()

# qyr_header_names(<file> <out> <types-out>)
# The names a file's own headers (quoted includes, found beside the file or below a top folder
# of the project, and what they include in turn) declare at file scope: in a batch they are
# visible to the files after it, where a file's own helper of the same name becomes ambiguous.
# <types-out> lists the classes those headers define, as name@header: two headers may define
# classes of the same name for different libraries, which one batch cannot hold.
function(qyr_header_names file out types_out)
    get_property(known GLOBAL PROPERTY "QYR_HEADER_NAMES ${file}" SET)
    if(known)
        get_property(result GLOBAL PROPERTY "QYR_HEADER_NAMES ${file}")
        get_property(types GLOBAL PROPERTY "QYR_HEADER_TYPES ${file}")
        set(${out} ${result} PARENT_SCOPE)
        set(${types_out} ${types} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY "QYR_HEADER_NAMES ${file}" "")
    set_property(GLOBAL PROPERTY "QYR_HEADER_TYPES ${file}" "")
    get_property(roots GLOBAL PROPERTY QYR_INCLUDE_ROOTS)
    if(NOT roots)
        file(GLOB roots LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
        list(FILTER roots EXCLUDE REGEX "/(build|\\.[^/]*)$")
        list(PREPEND roots ${PROJECT_SOURCE_DIR})
        set_property(GLOBAL PROPERTY QYR_INCLUDE_ROOTS ${roots})
    endif()
    qyr_file_scope_names(${file} unused includes)
    get_filename_component(dir ${file} DIRECTORY)
    set(result "")
    set(result_types "")
    foreach(include IN LISTS includes)
        foreach(root IN ITEMS ${dir} ${roots})
            if(EXISTS ${root}/${include} AND NOT IS_DIRECTORY ${root}/${include})
                get_filename_component(header ${root}/${include} ABSOLUTE)
                qyr_file_scope_names(${header} names unused types)
                foreach(name IN LISTS names)
                    if(name MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
                        list(APPEND result ${CMAKE_MATCH_1})
                    endif()
                endforeach()
                foreach(type IN LISTS types)
                    list(APPEND result_types "${type}@${header}")
                endforeach()
                qyr_header_names(${header} nested nested_types)
                list(APPEND result ${nested})
                list(APPEND result_types ${nested_types})
                break()
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES result)
    list(REMOVE_DUPLICATES result_types)
    set_property(GLOBAL PROPERTY "QYR_HEADER_NAMES ${file}" "${result}")
    set_property(GLOBAL PROPERTY "QYR_HEADER_TYPES ${file}" "${result_types}")
    set(${out} ${result} PARENT_SCOPE)
    set(${types_out} ${result_types} PARENT_SCOPE)
endfunction()

# qyr_unity_clash(<names> <group> <out>): whether a file's names clash with a batch's. An alias
# (kept as name=meaning) clashes with a plain name or with another meaning of the same alias.
macro(qyr_unity_clash file_names group out)
    set(${out} OFF)
    foreach(name IN LISTS ${file_names})
        if(name MATCHES "^([^=]+)=")
            if(CMAKE_MATCH_1 IN_LIST names_${group} OR
               (CMAKE_MATCH_1 IN_LIST aliases_${group} AND NOT name IN_LIST names_${group}))
                set(${out} ON)
            endif()
        elseif(name IN_LIST names_${group} OR name IN_LIST aliases_${group})
            set(${out} ON)
        endif()
        if(${out})
            break()
        endif()
    endforeach()
    # A file's own name against a name the batch's headers declare, and the other way round.
    if(NOT ${out})
        foreach(name IN LISTS local)
            if(name IN_LIST visible_${group})
                set(${out} ON)
                break()
            endif()
        endforeach()
    endif()
    if(NOT ${out})
        foreach(name IN LISTS local_${group})
            if(name IN_LIST visible)
                set(${out} ON)
                break()
            endif()
        endforeach()
    endif()
    # A class of the same name defined by another header.
    if(NOT ${out})
        foreach(type IN LISTS visible_types)
            if(type MATCHES "^([^@]+)@" AND NOT type IN_LIST types_${group})
                if(CMAKE_MATCH_1 IN_LIST type_names_${group})
                    set(${out} ON)
                    break()
                endif()
            endif()
        endforeach()
    endif()
endmacro()

# qyr_unity_groups(<target> <batch> <sources...>)
# Puts the target's C++ files into batches of at most <batch> files in their listed order,
# each file into the first batch that defines none of its file-scope names. Batches are named
# qyr_batch<n> in every target of a folder, so a file that several targets share (a test main
# or set-up file, batched by the first of them) joins batch <n> of the others too; should it
# clash there, that target is compiled file by file. Relative sources are the target's folder's.
function(qyr_unity_groups target batch)
    get_target_property(folder ${target} SOURCE_DIR)
    set(count 0)
    set(unity ON)
    set(batched 0)
    foreach(source IN LISTS ARGN)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
        if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS ${path})
            continue()
        endif()
        get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(skip)
            continue()
        endif()
        qyr_file_scope_names(${path} names)
        if("#define" IN_LIST names)
            set_property(SOURCE ${path} TARGET_DIRECTORY ${target}
                         PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
            continue()
        endif()
        # Names declared by the file's headers are visible; those it defines beyond them are
        # its own (helpers, constants), which must not meet a visible name of another file.
        qyr_header_names(${path} visible visible_types)
        set(local "")
        foreach(name IN LISTS names)
            if(name MATCHES "^([A-Za-z_][A-Za-z0-9_]*)" AND NOT CMAKE_MATCH_1 IN_LIST visible)
                list(APPEND local ${CMAKE_MATCH_1})
            endif()
        endforeach()
        get_source_file_property(given ${path} TARGET_DIRECTORY ${target} UNITY_GROUP)
        set(chosen "")
        if(given MATCHES "^qyr_batch([0-9]+)$")
            set(chosen ${CMAKE_MATCH_1})
            while(count LESS_EQUAL chosen)
                set(size_${count} 0)
                set(names_${count} "")
                set(aliases_${count} "")
                set(visible_${count} "")
                set(local_${count} "")
                set(types_${count} "")
                set(type_names_${count} "")
                math(EXPR count "${count} + 1")
            endwhile()
            qyr_unity_clash(names ${chosen} clash)
            if(clash)
                set(unity OFF)
            endif()
        elseif(given)
            continue()
        else()
            foreach(group RANGE ${count})
                if(group EQUAL count)
                    break()
                endif()
                if(size_${group} GREATER_EQUAL batch)
                    continue()
                endif()
                qyr_unity_clash(names ${group} clash)
                if(NOT clash)
                    set(chosen ${group})
                    break()
                endif()
            endforeach()
            if(chosen STREQUAL "")
                set(chosen ${count})
                math(EXPR count "${count} + 1")
                set(size_${chosen} 0)
                set(names_${chosen} "")
                set(aliases_${chosen} "")
                set(visible_${chosen} "")
                set(local_${chosen} "")
                set(types_${chosen} "")
                set(type_names_${chosen} "")
            endif()
            set_property(SOURCE ${path} TARGET_DIRECTORY ${target}
                         PROPERTY UNITY_GROUP qyr_batch${chosen})
        endif()
        math(EXPR batched "${batched} + 1")
        math(EXPR size_${chosen} "${size_${chosen}} + 1")
        list(APPEND names_${chosen} ${names})
        list(APPEND local_${chosen} ${local})
        list(APPEND visible_${chosen} ${visible})
        list(REMOVE_DUPLICATES visible_${chosen})
        list(APPEND types_${chosen} ${visible_types})
        list(REMOVE_DUPLICATES types_${chosen})
        foreach(type IN LISTS visible_types)
            if(type MATCHES "^([^@]+)@")
                list(APPEND type_names_${chosen} ${CMAKE_MATCH_1})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES type_names_${chosen})
        foreach(name IN LISTS names)
            if(name MATCHES "^([^=]+)=")
                list(APPEND aliases_${chosen} ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endforeach()
    if(batched LESS 2)
        # Nothing to share: a batch of one only costs the extra file.
    elseif(unity)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
        # GCC warns of a type with a member in an anonymous namespace whenever the file is
        # included rather than compiled, which a batch always does.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    else()
        message(STATUS "${target}: a shared file clashes with a batch; compiled file by file")
    endif()
endfunction()

# qyr_add_test(<target> SOURCES <files...> [LIBS <libs...>] [QT] [SERIAL])
# One GoogleTest executable, registered test by test with CTest. Tests that touch Qt
# run on the offscreen platform so that no display is ever needed.
function(qyr_add_test target)
    cmake_parse_arguments(ARG "QT;SERIAL" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    # Batched here or not at all: qyr_finish_build() leaves test programs alone.
    set_property(TARGET ${target} PROPERTY QYR_TEST_PROGRAM ON)
    if(QYR_UNITY_TESTS)
        qyr_unity_groups(${target} ${QYR_UNITY_TEST_BATCH} ${ARG_SOURCES})
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    # One value per property: a list would be split into separate property arguments on its
    # way through test discovery.
    # The sanitizers make a test many times slower: a generated table that takes half a minute
    # in the default build takes over ten minutes there beside another suite (the dump's fault
    # table: 680 s alone at a load of 15, past 900 s beside two suites). The limit only catches
    # a hang.
    if(QYR_SANITIZE)
        set(properties ENVIRONMENT "QYR_TEST=1" TIMEOUT 2400)
    else()
        set(properties ENVIRONMENT "QYR_TEST=1" TIMEOUT 600)
    endif()
    if(ARG_QT)
        list(APPEND properties ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
    endif()
    # SERIAL: tests that time a program's own waits, run with nothing else beside them.
    if(ARG_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# qyr_add_scalar_tests(<target> <suite>...)
# The suites of a test program once more with the plain paths beside the vector instructions
# forced (QYR_SCALAR=1, platform/os/VectorPaths.h), so those are tested on machines that have the
# instructions too: one CTest test per suite, Scalar.<suite>.
function(qyr_add_scalar_tests target)
    foreach(suite IN LISTS ARGN)
        add_test(NAME Scalar.${suite} COMMAND ${target} --gtest_filter=${suite}.*)
        # A suite that runs nothing (a renamed suite) fails rather than passing unseen.
        set_tests_properties(Scalar.${suite} PROPERTIES TIMEOUT 300
            ENVIRONMENT "QYR_TEST=1;QYR_SCALAR=1;QT_QPA_PLATFORM=offscreen"
            FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
    endforeach()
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
        # Every target has its own entry point, which the shared replay main, compiled once
        # for all of them, calls.
        if(NOT TARGET qyr_fuzz_replay_main)
            add_library(qyr_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
            set_target_properties(qyr_fuzz_replay_main PROPERTIES QYR_SEED_REPLAY ON)
        endif()
        add_executable(${target} ${ARG_SOURCES} $<TARGET_OBJECTS:qyr_fuzz_replay_main>)
        set_target_properties(${target} PROPERTIES QYR_SEED_REPLAY ON)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(QYR_FUZZ)
        # Given a folder, libFuzzer fuzzes on for ever and adds what it finds to it: the test
        # runs the seeds once each and leaves the folder as it is.
        add_test(NAME Fuzz.${name} COMMAND ${target} -runs=0 ${corpus})
    else()
        add_test(NAME Fuzz.${name} COMMAND ${target} ${corpus})
    endif()
    set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()

# qyr_help_pages(<program> <folder>): the program's help pages (a folder per help file) copied
# into the build's help folder before the program is built, and installed into the program's
# folder. The program's help files are emptied before each copy, and the list of pages is a
# dependency, so a page removed from the sources is gone from the build too.
function(qyr_help_pages program folder)
    file(GLOB_RECURSE pages CONFIGURE_DEPENDS ${folder}/*.html)
    file(GLOB entries RELATIVE ${folder} ${folder}/*)
    set(clear)
    foreach(entry IN LISTS entries)
        list(APPEND clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${QYR_BIN_DIR}/help/${entry})
    endforeach()
    # Written only when the list changes: a removed page alone changes no page's time.
    set(listed ${CMAKE_CURRENT_BINARY_DIR}/${program}_help_pages.txt)
    list(JOIN pages "\n" text)
    file(CONFIGURE OUTPUT ${listed} CONTENT "${text}\n" @ONLY)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${program}_help.stamp)
    add_custom_command(OUTPUT ${stamp}
        ${clear}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${QYR_BIN_DIR}/help
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${pages} ${listed}
        COMMENT "Help pages of ${program}")
    add_custom_target(${program}_help DEPENDS ${stamp} SOURCES ${pages})
    add_dependencies(${program} ${program}_help)
    install(DIRECTORY ${folder}/ DESTINATION ${program}/help)
endfunction()
