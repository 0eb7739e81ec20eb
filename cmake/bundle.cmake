# The application bundle as the application expects to find it around itself:
#   Tovi.app/Contents/Info.json                       "ToviAppURL": the server's base address
#   Tovi.app/Contents/MacOS/tovi-mac                  the application (when its target is given)
#   Tovi.app/Contents/MacOS/tovictl                   its control client (the desktop runs it for
#                                                     "tovi-mac:" links)
#   Tovi.app/Contents/Resources/                      the three rule files
#   Tovi.app/Contents/Helpers/agent-desktop/          the desktop tool: here the fake tool
#                                                     ("agent-desktop"), the fake open program
#                                                     ("open") and the starting desktop
#                                                     ("world.json", a copy of the demo world),
#                                                     which the app copies into its data folder at
#                                                     its first start; the bundle is never written

set(TOVI_APP_URL "http://127.0.0.1:8765/" CACHE STRING "The server's base address in the bundle's Info.json (ToviAppURL)")

# tovi_bundle([APP <executable target>] [TARGET <name>] [DESTINATION <folder>] [WORLD <world.json>])
# adds a target (default "tovi_bundle", built by default) that assembles the bundle in
# DESTINATION (default <build>/Tovi.app). APP is copied in as Contents/MacOS/tovi-mac.
function(tovi_bundle)
  cmake_parse_arguments(ARG "" "APP;TARGET;DESTINATION;WORLD" "" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET tovi_bundle)
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${PROJECT_BINARY_DIR}/Tovi.app)
  endif()
  if(NOT ARG_WORLD)
    set(ARG_WORLD ${PROJECT_SOURCE_DIR}/resources/demo/world.json)
  endif()
  if(NOT TOVI_APP_URL MATCHES "^[!-~]+$" OR TOVI_APP_URL MATCHES "[\"\\\\]")
    message(FATAL_ERROR "TOVI_APP_URL holds a character that does not belong in an address: ${TOVI_APP_URL}")
  endif()

  set(contents ${ARG_DESTINATION}/Contents)
  set(helpers ${contents}/Helpers/agent-desktop)
  set(rules
    ${PROJECT_SOURCE_DIR}/resources/blocked-apps.json
    ${PROJECT_SOURCE_DIR}/resources/blocked-sites.json
    ${PROJECT_SOURCE_DIR}/resources/secret-labels.json)

  set(info "{}")
  string(JSON info SET "${info}" CFBundleIdentifier "\"com.quorvel.mac\"")
  string(JSON info SET "${info}" CFBundleName "\"Tovi\"")
  string(JSON info SET "${info}" CFBundleExecutable "\"tovi-mac\"")
  string(JSON info SET "${info}" CFBundleURLTypes "[{\"CFBundleURLSchemes\": [\"tovi-mac\"]}]")
  string(JSON info SET "${info}" ToviAppURL "\"${TOVI_APP_URL}\"")
  set(info_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-Info.json)
  file(GENERATE OUTPUT ${info_file} CONTENT "${info}\n")

  set(app_commands)
  set(app_depends)
  if(ARG_APP)
    set(app_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${ARG_APP}> ${contents}/MacOS/tovi-mac)
    set(app_depends ${ARG_APP})
  endif()

  add_custom_target(${ARG_TARGET} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/MacOS ${contents}/Resources ${helpers}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${info_file} ${contents}/Info.json
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${rules} ${contents}/Resources/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tovictl> ${contents}/MacOS/tovictl
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:fake-agent-desktop> ${helpers}/agent-desktop
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:fake-open> ${helpers}/open
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_WORLD} ${helpers}/world.json
    ${app_commands}
    DEPENDS tovictl fake-agent-desktop fake-open ${app_depends} ${rules} ${ARG_WORLD} ${info_file}
    COMMENT "Assembling ${ARG_DESTINATION}"
    VERBATIM)
endfunction()
