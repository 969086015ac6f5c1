# The cost of showing one frame: in the window (render_rgba + texture
# update + copy) and in the terminal (render_rgba + cells + escape bytes).
intro_bench(present_bench platform_sdl platform_look platform_live platform_terminal services_screen
            portable_core services_program platform_virtual)
# The terminal's cells against another viewer's: the mean colour difference
# of each half cell from the picture (not a benchmark; run by hand).
add_executable(term_quality term_quality.cpp)
target_link_libraries(term_quality PRIVATE platform_terminal io)
target_include_directories(term_quality PRIVATE ${PROJECT_SOURCE_DIR})
