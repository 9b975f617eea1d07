# The chooser for sheets that overlap earlier scans.
