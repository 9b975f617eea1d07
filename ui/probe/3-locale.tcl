# The language probe.
