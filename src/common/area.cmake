quoril_area(common common LIBS fmt::fmt Threads::Threads)
