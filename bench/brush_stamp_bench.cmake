# The dab benchmark times libmypaint on the same dab sizes as its baseline.
pkg_check_modules(QUORIL_BENCH_MYPAINT REQUIRED IMPORTED_TARGET libmypaint)
target_link_libraries(${bench} PRIVATE PkgConfig::QUORIL_BENCH_MYPAINT)
