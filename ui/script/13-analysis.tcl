# The analysis view.
