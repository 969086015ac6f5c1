intro_test(settings_test apps_common)
