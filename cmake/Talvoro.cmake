# What the plugins, the host and the suite have in common: libraries, skins, pictures and translations.
# Installing gives the plugins alone. What only the box needs passes HOST, and goes into the component "host".

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)
find_program(MSGCMP msgcmp REQUIRED)
find_program(XGETTEXT xgettext REQUIRED)

set(TALVORO_DATA /usr/share/enigma2)
set(TALVORO_PLUGINS /usr/lib/enigma2/python/Plugins)

# talvoro_install(DESTINATION folder [HOST] FILES file...)
# Installs files, generated or not, and has the box's copy made anew when one of them changes.
function(talvoro_install)
    cmake_parse_arguments(ARG "HOST" "DESTINATION" "FILES" ${ARGN})
    list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    if(ARG_HOST)
        install(FILES ${ARG_FILES} DESTINATION ${ARG_DESTINATION} COMPONENT host EXCLUDE_FROM_ALL)
    else()
        install(FILES ${ARG_FILES} DESTINATION ${ARG_DESTINATION})
    endif()
    list(GET ARG_FILES 0 first)
    file(RELATIVE_PATH name ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    cmake_path(GET first FILENAME file)
    string(MD5 unique "${ARG_DESTINATION}")
    string(SUBSTRING ${unique} 0 6 unique)
    string(MAKE_C_IDENTIFIER "files_${name}_${file}_${unique}" target)
    add_custom_target(${target} ALL DEPENDS ${ARG_FILES})
    set_property(GLOBAL APPEND PROPERTY TALVORO_INSTALLED ${target} ${ARG_FILES})
endfunction()

# talvoro_plugin(name DESTINATION folder ENTRY file EXPORTS symbol... SOURCES file...)
# Builds name.so. ENTRY defines the exported functions; the rest is also the library name_code, for unit tests.
function(talvoro_plugin name)
    cmake_parse_arguments(ARG "" "DESTINATION;ENTRY" "EXPORTS;SOURCES" ${ARGN})
    add_library(${name}_code STATIC ${ARG_SOURCES})
    target_include_directories(${name}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_code PUBLIC common)
    talvoro_skins(${name}_code)

    set(exports ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
    file(CONFIGURE OUTPUT ${exports} CONTENT "{ global: ${ARG_EXPORTS}; local: *; };\n")
    add_library(${name} MODULE ${ARG_ENTRY})
    set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${exports})
    target_link_libraries(${name} PRIVATE ${name}_code)
    target_link_options(${name} PRIVATE LINKER:--version-script=${exports} LINKER:--gc-sections)
    install(TARGETS ${name} DESTINATION ${ARG_DESTINATION})
    set_property(GLOBAL APPEND PROPERTY TALVORO_INSTALLED ${name})
endfunction()

# Embeds skins/*.xml of the current folder as "skins.h". NAME.large.xml and NAME.small.xml become the
# common::SkinPair skins::NAME; a lone NAME.xml becomes a text.
function(talvoro_skins target)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/skins/*.xml)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/generated/skins.h)
    add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" -DHEADER=${header} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedSkins.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedSkins.cmake
        VERBATIM)
    target_sources(${target} PRIVATE ${header})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set_property(GLOBAL APPEND PROPERTY TALVORO_SKINS ${files})
endfunction()

# talvoro_pictures(list DESTINATION folder [HOST])
# Draws and installs the pictures that the file `list` names, one a line:
#     output.png  source.svg  WIDTHxHEIGHT  [RRGGBB]
# The source lies beside the list; the output may name a subfolder; the colour becomes the source's currentColor.
function(talvoro_pictures list)
    cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
    cmake_path(ABSOLUTE_PATH list)
    cmake_path(GET list PARENT_PATH sources)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    set(drawn ${CMAKE_CURRENT_BINARY_DIR}/pictures)
    set(folders "")
    file(STRINGS ${list} lines REGEX "^[^#]" ENCODING UTF-8)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([^ ]+) +([^ ]+) +([0-9]+)x([0-9]+) *([0-9a-f]*)$")
            message(FATAL_ERROR "${list}: can't read \"${line}\"")
        endif()
        set(output ${drawn}${ARG_DESTINATION}/${CMAKE_MATCH_1})
        set(options --width ${CMAKE_MATCH_3} --height ${CMAKE_MATCH_4})
        if(NOT CMAKE_MATCH_5 STREQUAL "")
            file(CONFIGURE OUTPUT ${drawn}/${CMAKE_MATCH_5}.css CONTENT "svg { color: #${CMAKE_MATCH_5}; }\n")
            list(APPEND options --stylesheet ${drawn}/${CMAKE_MATCH_5}.css)
        endif()
        add_custom_command(
            OUTPUT ${output}
            COMMAND ${RSVG_CONVERT} ${options} --output ${output} ${sources}/${CMAKE_MATCH_2}
            DEPENDS ${sources}/${CMAKE_MATCH_2}
            VERBATIM)
        cmake_path(SET folder ${ARG_DESTINATION}/${CMAKE_MATCH_1})
        cmake_path(GET folder PARENT_PATH folder)
        list(APPEND folders ${folder})
        list(APPEND in_${folder} ${output})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    foreach(folder IN LISTS folders)
        talvoro_install(DESTINATION ${folder} ${ARG_UNPARSED_ARGUMENTS} FILES ${in_${folder}})
    endforeach()
endfunction()

# talvoro_translations(domain CATALOGUE es.po DESTINATION folder [HOST] [FOLDERS folder...])
# Compiles the Spanish catalogue, and fails when it lacks a text that the sources in FOLDERS (by default the current
# folder) pass to _ or N_.
function(talvoro_translations domain)
    cmake_parse_arguments(ARG "" "CATALOGUE;DESTINATION" "FOLDERS" ${ARGN})
    cmake_path(ABSOLUTE_PATH ARG_CATALOGUE)
    if(NOT ARG_FOLDERS)
        set(ARG_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(sources "")
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
        list(APPEND sources ${found})
    endforeach()
    # A catalogue also holds texts that come from data, such as month names, which msgcmp would call unused.
    set(quietly [[report=$(LC_ALL=C "$@" 2>&1) || { echo "$report" | grep -v "is not used"; exit 1; }]])
    set(texts ${CMAKE_CURRENT_BINARY_DIR}/${domain}.pot)
    set(compiled ${CMAKE_CURRENT_BINARY_DIR}/${domain}.mo)
    add_custom_command(
        OUTPUT ${compiled}
        COMMAND ${XGETTEXT} --c++ --from-code=UTF-8 --keyword=_ --keyword=N_ --force-po --output=${texts} ${sources}
        COMMAND sh -c "${quietly}" sh ${MSGCMP} --no-fuzzy-matching ${ARG_CATALOGUE} ${texts}
        COMMAND ${MSGFMT} --check-format --output-file=${compiled} ${ARG_CATALOGUE}
        DEPENDS ${ARG_CATALOGUE} ${sources}
        VERBATIM)
    talvoro_install(DESTINATION ${ARG_DESTINATION}/es/LC_MESSAGES ${ARG_UNPARSED_ARGUMENTS} FILES ${compiled})
endfunction()
