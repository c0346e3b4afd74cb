# LZRW1/KH block coding: pure functions without session state, used by the library's
# Compress and DeCompress exports and by the Zoki setup export.
add_library(velmora_lzrw STATIC ${CMAKE_CURRENT_LIST_DIR}/Lzrw1kh.cpp)
target_include_directories(velmora_lzrw PUBLIC ${PROJECT_SOURCE_DIR})

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Lzrw1khTest.cpp)
    qyr_add_test(velmora_lzrw_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Lzrw1khTest.cpp
        LIBS velmora_lzrw)
endif()
