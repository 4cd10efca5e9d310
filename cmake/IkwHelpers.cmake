# Helpers shared by every folder of the project.

# ikw_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, so a new area,
# substitute or tool needs no edit of its parent.
function(ikw_subdirectories)
    file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _children)
    foreach(_child IN LISTS _children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
            add_subdirectory(${_child})
        endif()
    endforeach()
endfunction()

# ikw_platform_area(<name> [DEPS libs...]): one area of the Win32-subset layer. Its sources are
# every .cpp of the folder; its objects go into the one shared layer library, so every module
# of a process shares one heap, one handle table and one module list.
function(ikw_platform_area name)
    cmake_parse_arguments(A "" "" "DEPS;INCLUDES" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(platform_${name} OBJECT ${_src})
    target_include_directories(platform_${name} PUBLIC ${IKW_PLATFORM_INCLUDE} PRIVATE ${A_INCLUDES})
    target_compile_definitions(platform_${name} PRIVATE IKW_BUILDING_PLATFORM)
    set_property(GLOBAL APPEND PROPERTY IKW_PLATFORM_OBJECTS platform_${name})
    if(A_DEPS)
        set_property(GLOBAL APPEND PROPERTY IKW_PLATFORM_DEPS ${A_DEPS})
    endif()
endfunction()

# ikw_system_library(<name> [DEPS libs...]): a static part of the system (foundation, engine, ...),
# its sources every .cpp of the folder.
function(ikw_system_library name)
    cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(_src)
        add_library(${name} STATIC ${_src})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
        target_link_libraries(${name} PUBLIC ikwplatform ${A_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
        target_link_libraries(${name} INTERFACE ikwplatform ${A_DEPS})
    endif()
endfunction()

# ikw_add_gtest(<name> LABEL <label> [LABELS more...] SOURCES ... [LIBS ...]): one GoogleTest
# program; every test case runs as its own CTest test (own process, own fresh root).
function(ikw_add_gtest name)
    cmake_parse_arguments(A "" "LABEL" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ikw_testing ${A_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    # A test program reads some of the machine (the user's trace switch) while it starts, before
    # any case has made its root: that start-up machine is a folder of the program's own in the
    # build, never the layer's default root in the temporary folder.
    # IKW_DISPLAY=none: a developer's desktop never shows a test's windows (the test helpers say so
    # again for every case; the X tests start an Xvfb of their own).
    # The labels and the environment are set by a file of our own that CTest reads after the
    # discovered list: passed through gtest_discover_tests's PROPERTIES, each element of a list
    # value would be read as a property name of its own (only the first label would stick).
    set(_props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${_props}
         "if(DEFINED ${name}_TESTS)\n"
         "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
         "    LABELS \"${A_LABEL};${A_LABELS}\"\n"
         "    ENVIRONMENT \"IKW_DISPLAY=none;IKW_ROOT=${CMAKE_CURRENT_BINARY_DIR}/${name}-start-root;IKW_TEST_STAGE=${IKW_STAGE_ROOT};IKW_BUILD_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gdi/lsan.supp;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gdi/tsan.supp\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
    add_dependencies(${name} stage)
endfunction()

# ikw_stage(<target> <windows path>): the built file of <target> is laid out in the staged root
# under its Windows path (C:\... maps to drive_c/...). Tests copy files from there into their
# fresh roots.
function(ikw_stage target winpath)
    string(REGEX REPLACE "^[Cc]:[\\\\/]" "drive_c/" _rel "${winpath}")
    string(REPLACE "\\" "/" _rel "${_rel}")
    set_property(GLOBAL APPEND PROPERTY IKW_STAGE_ITEMS "${target}|${_rel}")
endfunction()

# ikw_stage_file(<source file> <windows path>): a plain file (profile, setup data, fixture).
function(ikw_stage_file file winpath)
    string(REGEX REPLACE "^[Cc]:[\\\\/]" "drive_c/" _rel "${winpath}")
    string(REPLACE "\\" "/" _rel "${_rel}")
    set_property(GLOBAL APPEND PROPERTY IKW_STAGE_FILES "${file}|${_rel}")
endfunction()

# ikw_finish_stage(): the target "stage" that lays out every staged item. Each staged file is a
# build output of its own, copied when its source changed or it is missing, so a build with
# nothing new copies nothing (and no test meets a staged file being rewritten under it).
function(ikw_finish_stage)
    get_property(_items GLOBAL PROPERTY IKW_STAGE_ITEMS)
    get_property(_files GLOBAL PROPERTY IKW_STAGE_FILES)
    set(_folders)
    set(_cmds)
    foreach(_folder IN ITEMS "drive_c/Windows/System32" "drive_c/Windows/Temp" "drive_c/Program Files"
                            "drive_c/Documents and Settings/All Users/Application Data"
                            "drive_c/Windows/System32/spool/drivers/w32x86/3" "registry")
        list(APPEND _folders "${IKW_STAGE_ROOT}/${_folder}")
        list(APPEND _cmds COMMAND ${CMAKE_COMMAND} -E make_directory "${IKW_STAGE_ROOT}/${_folder}")
    endforeach()
    # A folder made once stays an output that exists: only a removed one is made again.
    add_custom_command(OUTPUT ${_folders} ${_cmds} COMMENT "Making the machine root's folders" VERBATIM)
    set(_outputs ${_folders})
    foreach(_item IN LISTS _items _files)
        string(REPLACE "|" ";" _pair "${_item}")
        list(GET _pair 0 _from)
        list(GET _pair 1 _rel)
        set(_to "${IKW_STAGE_ROOT}/${_rel}")
        get_filename_component(_dir "${_to}" DIRECTORY)
        if(TARGET ${_from})
            set(_source "$<TARGET_FILE:${_from}>")
        else()
            set(_source "${_from}")
        endif()
        add_custom_command(OUTPUT "${_to}"
                           COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
                           COMMAND ${CMAKE_COMMAND} -E copy "${_source}" "${_to}"
                           DEPENDS ${_from}
                           COMMENT "Staging ${_rel}"
                           VERBATIM)
        list(APPEND _outputs "${_to}")
    endforeach()
    add_custom_target(stage ALL DEPENDS ${_outputs})
endfunction()

include(IkwResources)
