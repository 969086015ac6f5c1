# The recorder program, run as a user runs it.
intro_test(record_cli_test io)
add_dependencies(record_cli_test intro-record)
target_compile_definitions(record_cli_test PRIVATE INTRO_RECORD="$<TARGET_FILE:intro-record>")
