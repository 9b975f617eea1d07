# The test editor.
