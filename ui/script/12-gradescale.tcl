# The grade-scale dialog.
