intro_test(osd_test platform_osd)
