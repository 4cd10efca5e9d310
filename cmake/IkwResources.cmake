# ikw_add_resources(<target> <script.rc> [INCLUDES dirs...]): compiles a resource script with
# tools/rc and links the result into <target>, whose resources the layer then finds through the
# exported table. Headers the script includes and the files it references are tracked.
function(ikw_add_resources target script)
    cmake_parse_arguments(A "" "" "INCLUDES" ${ARGN})
    get_filename_component(_abs ${script} ABSOLUTE)
    get_filename_component(_name ${script} NAME_WE)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${_name}_rc.cpp)
    set(_incs)
    foreach(_dir IN LISTS A_INCLUDES)
        get_filename_component(_d ${_dir} ABSOLUTE)
        list(APPEND _incs -I ${_d})
    endforeach()
    add_custom_command(OUTPUT ${_out}
                       COMMAND ikwrc ${_abs} -o ${_out} -d ${_out}.d ${_incs}
                       DEPENDS ikwrc ${_abs}
                       DEPFILE ${_out}.d
                       COMMENT "Compiling resources ${_name}.rc for ${target}"
                       VERBATIM)
    target_sources(${target} PRIVATE ${_out})
    target_include_directories(${target} PRIVATE ${IKW_PLATFORM_INCLUDE})
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
        # A program's table must be visible to the symbol lookup of its own module.
        set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    endif()
endfunction()
