# The monitor page: bundled with esbuild from web/src into the build's web/ directory,
# which the station serves. npm installs the page's packages from the committed lock
# file into the build tree (web-npm/), so the source tree is never written to. Without
# node and npm the station is built all the same and its page says it is not available.
set(ORVEX_WEB_OUT ${CMAKE_BINARY_DIR}/web)
if(TARGET orvex_net)
  target_compile_definitions(orvex_net PRIVATE ORVEX_WEB_ASSETS_DIR="${ORVEX_WEB_OUT}")
endif()

find_program(ORVEX_NODE node)
find_program(ORVEX_NPM npm)
if(ORVEX_NODE AND ORVEX_NPM)
  set(ORVEX_WEB_SRC ${CMAKE_SOURCE_DIR}/web)
  set(ORVEX_WEB_NPM ${CMAKE_BINARY_DIR}/web-npm)
  foreach(f package.json package-lock.json build.mjs test/monitor_page.mjs)
    get_filename_component(name ${f} NAME)
    configure_file(${ORVEX_WEB_SRC}/${f} ${ORVEX_WEB_NPM}/${name} COPYONLY)
  endforeach()
  add_custom_command(
    OUTPUT ${ORVEX_WEB_NPM}/npm-ci.stamp
    COMMAND ${ORVEX_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${ORVEX_WEB_NPM}/npm-ci.stamp
    DEPENDS ${ORVEX_WEB_NPM}/package.json ${ORVEX_WEB_NPM}/package-lock.json
    WORKING_DIRECTORY ${ORVEX_WEB_NPM}
    COMMENT "npm ci for the monitor page")
  file(GLOB ORVEX_WEB_SOURCES CONFIGURE_DEPENDS ${ORVEX_WEB_SRC}/src/*)
  add_custom_command(
    OUTPUT ${ORVEX_WEB_OUT}/index.html ${ORVEX_WEB_OUT}/monitor.js ${ORVEX_WEB_OUT}/monitor.css
    COMMAND ${ORVEX_NODE} ${ORVEX_WEB_NPM}/build.mjs ${ORVEX_WEB_SRC}/src ${ORVEX_WEB_OUT}
    DEPENDS ${ORVEX_WEB_NPM}/npm-ci.stamp ${ORVEX_WEB_SOURCES} ${ORVEX_WEB_NPM}/build.mjs
    WORKING_DIRECTORY ${ORVEX_WEB_NPM}
    COMMENT "Bundling the monitor page")
  add_custom_target(orvex_web ALL DEPENDS ${ORVEX_WEB_OUT}/index.html ${ORVEX_WEB_OUT}/monitor.js)
  set(ORVEX_WEB_PAGE ON)
else()
  message(STATUS "node/npm not found: the station is built without its monitor page")
  set(ORVEX_WEB_PAGE OFF)
endif()
