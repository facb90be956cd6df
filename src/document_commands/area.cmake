# The commands that record undo steps: they change the document model through the undo
# history, so they sit above both (and above the layer effects and paints they edit). The
# command tests composite with the CPU reference compositor and compare documents through
# their saved form.
quoril_area(document_commands document_commands UNITY TEST_UNITY DEPS document edit color_paint canvas_effects
            TEST_LIBS quoril_canvas_cpu quoril_io_native)
