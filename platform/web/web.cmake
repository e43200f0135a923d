# The game for the browser, built with emscripten (emcmake cmake): the same
# libraries over the web implementation of the PC, into a static site.
# The waits of the game suspend it (ASYNCIFY) and the page wakes it.
set(KLACKK_WEB_DIR ${PROJECT_SOURCE_DIR}/platform/web)
set(KLACKK_SITE_DIR ${PROJECT_BINARY_DIR}/site)

# Exceptions carry a hang-up out of a service and end a simulated run. The
# game is built for size (what the page loads); the speaker's wasm for speed.
target_compile_options(klackk_pc PUBLIC -fexceptions -Oz)
target_link_options(klackk_pc PUBLIC -fexceptions -Oz)

# The shared room is built for size too, but for the speaker's synthesizer,
# which the page's audio thread runs (its wasm takes no exceptions either).
target_compile_options(klackk_pc_common PRIVATE -Oz)
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/common/speaker_synth.cpp
  TARGET_DIRECTORY klackk_pc_common PROPERTIES COMPILE_OPTIONS -O3)

# The web PC.
add_library(klackk_web STATIC ${KLACKK_WEB_DIR}/web.cpp ${KLACKK_WEB_DIR}/idle.cpp ${KLACKK_WEB_DIR}/files.cpp
  ${KLACKK_WEB_DIR}/page_keys.cpp)
target_link_libraries(klackk_web PUBLIC klackk_pc klackk_pc_common)

set(KLACKK_WEB_ASYNC_IMPORTS "['klackk_page_sleep','klackk_page_lock_member_file','klackk_page_unlock_member_file']")
add_executable(klackk ${KLACKK_WEB_DIR}/main.cpp ${KLACKK_WEB_DIR}/file_mode_mask.cpp)
target_link_libraries(klackk PRIVATE
  -Wl,--start-group klackk_app klackk_members klackk_words klackk_console klackk_text klackk_pc klackk_web -Wl,--end-group)
target_link_options(klackk PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=${KLACKK_WEB_ASYNC_IMPORTS} -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM -sMALLOC=emmalloc
  -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createKlackk
  "-sINCOMING_MODULE_JS_API=['preRun','print','printErr']"
  "-sEXPORTED_FUNCTIONS=['_main','_klackk_key_names','_klackk_decode_key']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','HEAPU8','addRunDependency','removeRunDependency']"
  --js-library ${KLACKK_WEB_DIR}/page_library.js)
set_target_properties(klackk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLACKK_SITE_DIR} SUFFIX .js
  LINK_DEPENDS ${KLACKK_WEB_DIR}/page_library.js)
# The page's own files beside the program's.
set(site_files)
foreach(file index.html klackk.css)
  add_custom_command(OUTPUT ${KLACKK_SITE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${KLACKK_WEB_DIR}/site/${file} ${KLACKK_SITE_DIR}/${file}
    DEPENDS ${KLACKK_WEB_DIR}/site/${file} VERBATIM)
  list(APPEND site_files ${KLACKK_SITE_DIR}/${file})
endforeach()
# The page's scripts, ES modules each, without their comments.
file(GLOB page_scripts CONFIGURE_DEPENDS RELATIVE ${KLACKK_WEB_DIR}/site ${KLACKK_WEB_DIR}/site/*.js)
foreach(file ${page_scripts})
  add_custom_command(OUTPUT ${KLACKK_SITE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -DIN=${KLACKK_WEB_DIR}/site/${file} -DOUT=${KLACKK_SITE_DIR}/${file}
            -P ${KLACKK_WEB_DIR}/shrink_script.cmake
    DEPENDS ${KLACKK_WEB_DIR}/site/${file} ${KLACKK_WEB_DIR}/shrink_script.cmake VERBATIM)
  list(APPEND site_files ${KLACKK_SITE_DIR}/${file})
endforeach()
add_custom_target(klackk_site_files DEPENDS ${site_files})
add_dependencies(klackk klackk_site_files)

# The speaker synthesizer on its own, with no imports, for the page's AudioWorklet.
add_executable(klackk_speaker ${KLACKK_WEB_DIR}/speaker_worklet.cpp)
target_link_libraries(klackk_speaker PRIVATE klackk_pc_common)
target_link_options(klackk_speaker PRIVATE --no-entry -sSTANDALONE_WASM -sINITIAL_MEMORY=1048576 -sTOTAL_STACK=65536)
set_target_properties(klackk_speaker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLACKK_SITE_DIR} SUFFIX .wasm)
add_dependencies(klackk klackk_speaker)

# The test suites of the simulated PC, built with emscripten and run under
# node: the game's code as the browser runs it, held by the same tests.
# GoogleTest is built from Debian's sources (package googletest). Node.js is
# kept from fetch(), which this emscripten would use to load the wasm of a path.
if(KLACKK_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PUBLIC -fexceptions)
  target_compile_options(gtest_main PUBLIC -fexceptions)
  klackk_library(klackk_sim platform/sim klackk_pc)
  set(game_libraries klackk_app klackk_members klackk_words klackk_console klackk_text)
  # Each suite with the tests it cannot run here: no second process to fork,
  # no file size limit (setrlimit) to make a write fail.
  foreach(entry
      "text_numbers_test:" "text_screen_test:" "keyboard_clock_test:" "speaker_test:" "speaker_synth_test:"
      "words_test:" "member_file_test:-*AWaiterForTheLockFollowsAFileRenamedOverTheOldOne" "statistics_test:"
      "ranking_test:-*TheReportIsWholeOrAbsent" "export_import_test:-*AFailedWriteLeavesNeitherHalfAFileNorATemporaryOne"
      "game_flow_test:" "game_loop_test:" "sign_in_test:" "game_result_test:" "command_line_test:")
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(LENGTH parts count)
    set(filter "")
    if(count GREATER 1)
      list(SUBLIST parts 1 -1 filter_parts)
      string(JOIN ":" filter ${filter_parts})
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
      continue()
    endif()
    add_executable(web_${name} ${PROJECT_SOURCE_DIR}/tests/${name}.cpp ${KLACKK_WEB_DIR}/file_mode_mask.cpp)
    target_include_directories(web_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(web_${name} PRIVATE
      -Wl,--start-group ${game_libraries} klackk_pc klackk_sim -Wl,--end-group gtest gtest_main)
    target_link_options(web_${name} PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH -sTOTAL_STACK=1048576)
    # The word table's test reads the list it is generated from on the host.
    if(name STREQUAL "words_test")
      target_compile_definitions(web_${name} PRIVATE KLACKK_WORD_LIST="${PROJECT_SOURCE_DIR}/words/word_list.txt")
      target_link_options(web_${name} PRIVATE -sNODERAWFS)
    endif()
    if(name STREQUAL "speaker_synth_test")
      target_link_libraries(web_${name} PRIVATE klackk_pc_common)
    endif()
    set(test_filter "")
    if(filter)
      set(test_filter "--gtest_filter=${filter}")
    endif()
    add_test(NAME web_${name} COMMAND node --no-experimental-fetch $<TARGET_FILE:web_${name}> ${test_filter})
  endforeach()
endif()
