# Tools: the title picture converter and the video writer.
intro_test(titel_convert_test titel-convert-lib)
intro_test(titel_convert_cli_test titel-convert-lib)
intro_test(titel_convert_exif_test titel-convert-lib)
add_dependencies(titel_convert_cli_test titel-convert)
target_compile_definitions(titel_convert_cli_test PRIVATE
                           TITEL_CONVERT="$<TARGET_FILE:titel-convert>")
intro_test(video_writer_test io)
intro_test(gif_writer_test io)
