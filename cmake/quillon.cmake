# One static library per subsystem folder; every .cpp/.h of the folder belongs to it.
function(quillon_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# One QtTest executable per test_*.cpp file of the calling folder, registered with CTest.
# Every test carries one label: `e2e` for the tests named under E2E (they talk to the simulated module
# on a pseudo-terminal, start processes or serve HTTP on loopback), `unit` for all others (values, files,
# the window and the procedures on the in-memory port). `scripts/test --unit` runs the unit half.
#
# A program named under SPLIT gets no entry of its own: its folder registers several with
# quillon_test_entry(), each running a part of its functions or rows, so that the parts run side by side.
function(quillon_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;E2E;SPLIT" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    foreach(_src ${_tests})
        get_filename_component(_name ${_src} NAME_WE)
        add_executable(${_name} ${_src})
        target_link_libraries(${_name} PRIVATE Qt6::Test ${ARG_LIBS})
        set_target_properties(${_name} PROPERTIES AUTOMOC ON)
        target_compile_definitions(${_name} PRIVATE
            QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            QUILLON_PROGRAM_DIR="${QUILLON_PROGRAM_DIR}")
        if(_name IN_LIST ARG_SPLIT)
            continue()
        endif()
        add_test(NAME ${_name} COMMAND ${_name})
        # End-to-end tests spend their time in the exchanges' own pauses and time limits (an
        # identification takes over a second, a firmware update 4.6 s of wire time) and use a small
        # part of a core meanwhile, so each counts as one processor like the rest.
        if(_name IN_LIST ARG_E2E)
            set(_label e2e)
        else()
            set(_label unit)
        endif()
        if(QUILLON_TSAN AND _name MATCHES "${QUILLON_TSAN_TESTS}")
            list(APPEND _label tsan)
            add_dependencies(tsan_tests ${_name})
        endif()
        set(_environment QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ${QUILLON_TSAN_ENVIRONMENT})
        set_tests_properties(${_name} PROPERTIES
            ENVIRONMENT "${_environment}"
            LABELS "${_label}"
            TIMEOUT 300)
    endforeach()
endfunction()

# One entry that runs a part of test program `program` (QtTest arguments: functions, or
# function:row), labelled like the program's own entry would be.
# Every argument is listed for the check that the entries together run all rows (split_entries_complete).
function(quillon_test_entry entry program label)
    add_test(NAME ${entry} COMMAND ${program} ${ARGN})
    foreach(_arg ${ARGN})
        set_property(GLOBAL APPEND PROPERTY QUILLON_SPLIT_ARGUMENTS "$<TARGET_FILE:${program}>|${_arg}")
    endforeach()
    set(_labels ${label})
    if(QUILLON_TSAN AND program MATCHES "${QUILLON_TSAN_TESTS}")
        list(APPEND _labels tsan)
        add_dependencies(tsan_tests ${program})
    endif()
    set(_environment QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ${QUILLON_TSAN_ENVIRONMENT})
    set_tests_properties(${entry} PROPERTIES
        ENVIRONMENT "${_environment}"
        LABELS "${_labels}"
        TIMEOUT 300)
endfunction()
