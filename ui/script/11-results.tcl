# The results view, the graded print and the export.
