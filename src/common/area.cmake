find_package(TBB REQUIRED)
quoril_area(common common UNITY TEST_UNITY LIBS fmt::fmt Threads::Threads TBB::tbb)
