# The text service: text on the screen, the starting display's console, code
# page 437, the keyboard queue and the image blit.
intro_test(text_output_test services_text)
intro_test(text_console_test services_text)
intro_test(text_cp437_test services_text)
intro_test(text_keyboard_test services_text services)
intro_test(text_image_test services_text)
