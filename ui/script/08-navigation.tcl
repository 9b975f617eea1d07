# The review navigation bar.
