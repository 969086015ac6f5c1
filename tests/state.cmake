intro_test(state_test services)
