# The glyph table: fontgen checks font8x8.txt strictly and turns it into
# font8x8.cpp in the build tree; services_text_font compiles that (text::font8x8,
# declared in font.h) and services_text links it.  Nothing reads the text file at
# run time.
add_library(fontgen_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/fontgen/font_parse.cpp)
target_include_directories(fontgen_lib PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(fontgen ${CMAKE_CURRENT_LIST_DIR}/fontgen/main.cpp)
target_link_libraries(fontgen PRIVATE fontgen_lib)

if(EMSCRIPTEN)
  # Built with the page's toolchain, the generator runs under node.
  target_link_options(fontgen PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sENVIRONMENT=node)
  set(FONTGEN_COMMAND node $<TARGET_FILE:fontgen>)
else()
  set(FONTGEN_COMMAND fontgen)
endif()

set(FONT8X8_TXT ${CMAKE_CURRENT_LIST_DIR}/font8x8.txt)
set(FONT8X8_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/font8x8.cpp)
add_custom_command(
  OUTPUT ${FONT8X8_SOURCE}
  COMMAND ${FONTGEN_COMMAND} ${FONT8X8_TXT} ${FONT8X8_SOURCE}
  DEPENDS fontgen ${FONT8X8_TXT}
  COMMENT "Compiling the glyphs of font8x8.txt"
  VERBATIM)

add_library(services_text_font STATIC ${FONT8X8_SOURCE})
target_include_directories(services_text_font PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(services_text PUBLIC services_text_font)
