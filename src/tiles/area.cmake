find_package(TBB REQUIRED)
# The GL-free tile library: tiles, packed blobs and the tile store's shared state. Documents
# (and their tests) link only this; the GPU side of the store lives in `canvas`.
quoril_area(tiles tiles UNITY TEST_UNITY DEPS common LIBS TBB::tbb fmt::fmt)
