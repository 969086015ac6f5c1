# The programs' command lines, read from their option tables.
intro_test(option_table_test apps_common)
