# The live hosts' pure parts: terminal rendering and keys, window geometry,
# window keys and screenshots.
intro_test(live_terminal_test platform_terminal)
intro_test(live_window_test platform_sdl io)
# The live player the window, the terminal and the page drive.
intro_test(live_player_test platform_live services)
# The page's audio path (feed clock and queued synthesiser) and keys.
# Its whole-run test compares with the golden WAV (gzip).
find_package(ZLIB REQUIRED)
intro_test(web_feed_test platform_web platform_virtual services_sound services_screen portable_core
           services_program io ZLIB::ZLIB)
intro_test(web_keys_test platform_web)
# The waiting pictures put up frame by frame.
intro_test(picture_queue_test services_screen)
# The page's pace for the live player, on a stand-in page.
intro_test(web_pace_test platform_web services)
# The intro's pictures in terminal cells at 80x24 and 120x40.
intro_test(terminal_picture_test platform_terminal portable_core services_program platform_virtual services_text)
# The terminal player itself in a pseudo-terminal: detection, images, and
# the terminal restored on every way out.
intro_test(terminal_pty_test ZLIB::ZLIB)
target_compile_definitions(terminal_pty_test PRIVATE INTRO_PATH="$<TARGET_FILE:intro>")
add_dependencies(terminal_pty_test intro)
