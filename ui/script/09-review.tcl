# The review view, starting and polling a scan.
