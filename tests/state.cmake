intro_test(state_test core_services)
