intro_bench(run_bench intro-record-lib portable_core services_program platform_virtual io)
