# One function for every tool of the project, so that a tool is added by one call in its own
# folder and the build, the installation and the packages take it up from there:
#
#   ds1_tool(NAME SOURCES file.cpp... LIBRARIES lib... DESCRIPTION "what it does")
#
# makes the executable, gives it the project's version (DS1_VERSION, for --version and the help
# text) and the warnings, installs it with its manual page man/NAME.1 (compressed on POSIX, as
# plain text with CR LF line ends on Windows), and on Windows links in a version resource and
# the application manifest. The names of all tools are kept in the global property DS1_TOOLS,
# from which the tests and the packages take their list.
include_guard(GLOBAL)

set(DS1_TOOL_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../packaging)

if(WIN32)
    find_program(DS1_GROFF groff REQUIRED)
else()
    include(GNUInstallDirs)
    find_program(DS1_GZIP gzip REQUIRED)
endif()

function(ds1_tool name)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_DESCRIPTION)
        message(FATAL_ERROR "ds1_tool(${name}): a DESCRIPTION is needed for the version resource")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} ds1_warnings)
    # The C++ runtime linked in, as on Windows: of its shared library every process keeps more
    # than a MiB of pages, a third of the memory the tools stay under. Not under the
    # sanitizers, whose runtime wants the shared one.
    if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
        target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    target_compile_definitions(${name} PRIVATE DS1_VERSION="${PROJECT_VERSION}")
    set_property(GLOBAL APPEND PROPERTY DS1_TOOLS ${name})

    set(page ${PROJECT_SOURCE_DIR}/man/${name}.1)
    if(NOT EXISTS ${page})
        message(FATAL_ERROR "ds1_tool(${name}): no manual page ${page}")
    endif()
    set(generated ${PROJECT_BINARY_DIR}/packaging)

    if(WIN32)
        # The manifest declares the tool long-path aware, so that a directory deeper than
        # MAX_PATH can be the current directory; the resource script carries it and the
        # version. Both are made from templates in packaging/windows/.
        set(DS1_TOOL_NAME ${name})
        set(DS1_TOOL_DESCRIPTION "${ARG_DESCRIPTION}")
        configure_file(${DS1_TOOL_TEMPLATES}/windows/tool.manifest.in
                       ${generated}/${name}.manifest @ONLY)
        configure_file(${DS1_TOOL_TEMPLATES}/windows/tool.rc.in ${generated}/${name}.rc @ONLY)
        target_sources(${name} PRIVATE ${generated}/${name}.rc)
        set_property(SOURCE ${generated}/${name}.rc APPEND PROPERTY OBJECT_DEPENDS
                     ${generated}/${name}.manifest)
        # The manual as plain text with DOS line ends, for the .zip.
        set(text ${generated}/${name}.txt)
        add_custom_command(
            OUTPUT ${text}
            COMMAND ${CMAKE_COMMAND} -DGROFF=${DS1_GROFF} -DPAGE=${page} -DOUT=${text}
                    -P ${DS1_TOOL_TEMPLATES}/windows/manual_text.cmake
            DEPENDS ${page} ${DS1_TOOL_TEMPLATES}/windows/manual_text.cmake
            COMMENT "Manual page ${name}.1 as plain text")
        add_custom_target(${name}_manual ALL DEPENDS ${text})
        install(TARGETS ${name} RUNTIME DESTINATION .)
        install(FILES ${text} DESTINATION .)
    else()
        # Manual pages are installed compressed, as man finds them and Debian wants them:
        # gzip -9 without the name and time stamp, so that a build is reproducible.
        set(compressed ${generated}/${name}.1.gz)
        add_custom_command(
            OUTPUT ${compressed}
            COMMAND ${CMAKE_COMMAND} -E copy ${page} ${generated}/${name}.1
            COMMAND ${DS1_GZIP} -9nf ${generated}/${name}.1
            DEPENDS ${page}
            COMMENT "Compressing manual page ${name}.1")
        add_custom_target(${name}_manual ALL DEPENDS ${compressed})
        install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endfunction()
