# Pages for the test ROM set: trace it headless on the interpreter with
# scripted inputs, translate, and link a second program with them.
  set(trace_dir ${CMAKE_CURRENT_BINARY_DIR}/testrom_trace)
  set(testrom_zip ${PROJECT_BINARY_DIR}/testrom/skarnvle.zip)
  set(trace_script ${PROJECT_SOURCE_DIR}/tools/translate/testrom_inputs.txt)
  add_custom_command(
    OUTPUT ${trace_dir}/trace_main.txt ${trace_dir}/trace_snd.txt
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${trace_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${trace_dir}
    COMMAND ${CMAKE_COMMAND} -E chdir ${trace_dir}
            $<TARGET_FILE:skarnvale> --headless 3000 --trace --script ${trace_script} ${testrom_zip}
    DEPENDS skarnvale skv_testrom ${testrom_zip} ${trace_script}
    COMMENT "Tracing the test ROM set for its translated pages"
    VERBATIM)
  skv_generate_pages(skv_pages_testrom ${testrom_zip} ${trace_dir}
                     ${trace_dir}/trace_main.txt ${trace_dir}/trace_snd.txt)

  # The same program as skarnvale, but for its pages.
  add_executable(skarnvale_testrom ${PROJECT_SOURCE_DIR}/frontend/main.cpp)
  target_link_libraries(skarnvale_testrom skv_frontend skv_board skv_pages_testrom)
  set_target_properties(skarnvale_testrom PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/frontend)
