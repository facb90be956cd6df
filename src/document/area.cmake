# The document model core knows nothing of undo or the GPU (its tiles come from the GL-free
# tile library); the commands that record undo steps sit one level up, on both the core and
# the undo history. The command tests composite with the CPU reference compositor and compare
# documents through their saved form.
quoril_area(document document UNITY TEST_UNITY DEPS common tiles)
quoril_area(document_commands document/commands UNITY TEST_UNITY DEPS document edit color_paint canvas_effects
            TEST_LIBS quoril_canvas_cpu quoril_io_native)
