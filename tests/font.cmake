# The glyph table: fontgen's checks of font8x8.txt and the compiled table.
intro_test(font_test fontgen_lib services_text_font)
add_dependencies(font_test fontgen)
target_compile_definitions(font_test PRIVATE FONTGEN="$<TARGET_FILE:fontgen>")
