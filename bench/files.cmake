intro_bench(files_bench core_files)
