# The text page's peer: HarfBuzz shaping and cairo drawing the same lines, as hb-view does.
pkg_check_modules(QUORIL_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
target_link_libraries(${bench} PRIVATE PkgConfig::QUORIL_BENCH_CAIRO)
