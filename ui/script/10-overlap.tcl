# The chooser for sheets that an earlier scan already imported: which
# students' earlier results to replace. Filled in with the scan reading.

proc chooseScanConflicts {students} {
    return cancel
}

proc confirmScanChoices {} {}
