# The Help menu and the update check.

proc autoUpdateCheck {} {}
