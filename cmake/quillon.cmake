# Precompiled headers: the Qt headers are parsed once per build tree instead of once per source file
# (most of a test file's compile time was Qt's headers). Three kinds of target share one each, made
# by a small host target, because a precompiled header is only valid where the same Qt modules are
# switched on (QT_*_LIB): `tests` (QtTest with widgets), `widgets` (the libraries below app/ that
# carry widgets) and `core` (the QtCore-only libraries). Every file of such a target sees all of
# Qt's headers of its kind: QUILLON_PCH=OFF builds without them, which shows a missing #include.
option(QUILLON_PCH "Precompile the Qt headers shared by targets" ON)
if(QUILLON_PCH)
    # QtTest's own source-folder definitions differ per folder and its headers test them, which
    # would make the header of one folder invalid in every other: one value for the whole tree.
    # (Only QFINDTESTDATA reads them, and no test uses it.)
    get_target_property(_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER _test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    list(APPEND _test_definitions "QT_TESTCASE_BUILDDIR=\"${CMAKE_BINARY_DIR}\""
                                  "QT_TESTCASE_SOURCEDIR=\"${CMAKE_SOURCE_DIR}\"")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_test_definitions}")

    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/host.cpp
         CONTENT "// The translation unit of a target that only makes a precompiled header.\n")
    function(quillon_pch_host kind)
        cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
        add_library(quillon_pch_${kind} OBJECT ${CMAKE_BINARY_DIR}/pch/host.cpp)
        set_target_properties(quillon_pch_${kind} PROPERTIES AUTOMOC OFF)
        target_link_libraries(quillon_pch_${kind} PRIVATE ${ARG_LIBS})
        target_precompile_headers(quillon_pch_${kind} PRIVATE ${ARG_HEADERS})
    endfunction()
    quillon_pch_host(tests HEADERS <QtTest> LIBS Qt6::Test Qt6::Widgets Qt6::SerialPort)
    quillon_pch_host(widgets HEADERS <QtCore> <QtWidgets> LIBS Qt6::Widgets Qt6::SerialPort)
    quillon_pch_host(core HEADERS <QtCore> LIBS Qt6::Core)
endif()

# Lets `target` use the precompiled header of `kind` (tests, widgets or core). A target whose Qt
# modules differ from its kind's still builds: the compiler then reads the headers as text
# (-Winvalid-pch, which CMake adds, says so).
function(quillon_use_pch target kind)
    if(QUILLON_PCH)
        target_precompile_headers(${target} REUSE_FROM quillon_pch_${kind})
    endif()
endfunction()

# One static library per subsystem folder; every .cpp/.h of the folder belongs to it.
function(quillon_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    # A library that links QtCore alone has no widgets' definitions.
    set(_kind core)
    foreach(_lib ${ARG_LIBS})
        if(NOT _lib STREQUAL "Qt6::Core")
            set(_kind widgets)
        endif()
    endforeach()
    quillon_use_pch(${name} ${_kind})
endfunction()

# One QtTest executable per test_*.cpp file of the calling folder, registered with CTest.
# Every test carries one label: `e2e` for the tests named under E2E (they talk to the simulated module
# on a pseudo-terminal, start processes or serve HTTP on loopback), `unit` for all others (values, files,
# the window and the procedures on the in-memory port). `scripts/test --unit` runs the unit half.
#
# A program named under SPLIT gets no entry of its own: its folder registers several with
# quillon_test_entry(), each running a part of its functions or rows, so that the parts run side by side.
#
# The programs share the precompiled QtTest header, except where PCH names another kind (`none`: a
# folder whose tests switch on other Qt modules).
function(quillon_tests)
    cmake_parse_arguments(ARG "" "PCH" "LIBS;E2E;SPLIT" ${ARGN})
    if(NOT ARG_PCH)
        set(ARG_PCH tests)
    endif()
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    foreach(_src ${_tests})
        get_filename_component(_name ${_src} NAME_WE)
        add_executable(${_name} ${_src})
        target_link_libraries(${_name} PRIVATE Qt6::Test ${ARG_LIBS})
        set_target_properties(${_name} PROPERTIES AUTOMOC ON)
        if(NOT ARG_PCH STREQUAL "none")
            quillon_use_pch(${_name} ${ARG_PCH})
            # A test's moc output is included by its own file: loading the header for the empty
            # rest would cost more than the file.
            set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${_name}_autogen/mocs_compilation.cpp
                                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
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
