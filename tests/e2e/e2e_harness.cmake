# The end-to-end harness (a private Xvfb, XTEST input, screenshots matched
# against the built-in frames) and the traced program. Included by the e2e
# tests and by the benchmarks, whichever comes first.
include_guard(GLOBAL)

pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xext xtst)

add_executable(zivozada_traced "${CMAKE_CURRENT_LIST_DIR}/traced_main.cpp")
target_link_libraries(zivozada_traced PRIVATE animation_window)

add_library(zivozada_e2e_harness STATIC
  "${CMAKE_CURRENT_LIST_DIR}/child_process.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/frame_matcher.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/program_run.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/trace_log.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/x_session.cpp")
target_include_directories(zivozada_e2e_harness PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(zivozada_e2e_harness PUBLIC forms_runtime frame_pictures PkgConfig::E2E_X11)
target_compile_definitions(zivozada_e2e_harness PRIVATE
  ZIVOZADA_EXE="$<TARGET_FILE:zivozada>"
  ZIVOZADA_TRACED_EXE="$<TARGET_FILE:zivozada_traced>"
  FRAME_PICTURES_SOURCE_DIR="${FRAME_PICTURES_SOURCE_DIR}")
# Whoever uses the harness runs both programs.
add_dependencies(zivozada_e2e_harness zivozada zivozada_traced)
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/frame_matcher.cpp" PROPERTIES COMPILE_OPTIONS "-O3")
