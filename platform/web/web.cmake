# The game for the browser, built with emscripten (emcmake cmake): the same
# libraries over the web implementation of the PC, into a static site.
# The waits of the game suspend it (ASYNCIFY) and the page wakes it.
set(KLACKK_WEB_DIR ${PROJECT_SOURCE_DIR}/platform/web)
set(KLACKK_SITE_DIR ${PROJECT_BINARY_DIR}/site)

# Exceptions carry a hang-up out of a service and end a simulated run.
target_compile_options(klackk_pc PUBLIC -fexceptions)
target_link_options(klackk_pc PUBLIC -fexceptions)

# The web PC, with the clock and the glyph table of the terminal's, compiled from where they are.
add_library(klackk_web STATIC
  ${KLACKK_WEB_DIR}/web.cpp ${KLACKK_WEB_DIR}/idle.cpp ${KLACKK_WEB_DIR}/files.cpp
  ${PROJECT_SOURCE_DIR}/platform/terminal/clock.cpp ${PROJECT_SOURCE_DIR}/platform/terminal/glyphs.cpp)
target_link_libraries(klackk_web PUBLIC klackk_pc)

set(KLACKK_WEB_ASYNC_IMPORTS "['klackk_page_sleep','klackk_page_lock_member_file','klackk_page_unlock_member_file']")
add_executable(klackk ${KLACKK_WEB_DIR}/main.cpp)
target_link_libraries(klackk PRIVATE
  -Wl,--start-group klackk_app klackk_members klackk_words klackk_console klackk_text klackk_pc klackk_web -Wl,--end-group)
target_link_options(klackk PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=${KLACKK_WEB_ASYNC_IMPORTS} -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM
  "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency']"
  --js-library ${KLACKK_WEB_DIR}/page_library.js)
set_target_properties(klackk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLACKK_SITE_DIR} SUFFIX .js
  LINK_DEPENDS ${KLACKK_WEB_DIR}/page_library.js)
add_custom_command(TARGET klackk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${KLACKK_WEB_DIR}/site/index.html ${KLACKK_WEB_DIR}/site/klackk_page.js
          ${KLACKK_WEB_DIR}/site/klackk.css ${KLACKK_SITE_DIR}
  VERBATIM)
