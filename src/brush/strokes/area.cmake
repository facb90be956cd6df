# Kernels over the lines of an editable stroke layer: bounds, dynamics and the smoothed
# centerline, nearest points and hit tests, point edits, arc length, interval erase and
# crossings. They follow the brush's own smoothing and flattening, so they sit above brush.
quoril_area(vector_strokes brush/strokes DEPS common brush)
