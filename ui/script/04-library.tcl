# The library view: classes, tests and administrations.
