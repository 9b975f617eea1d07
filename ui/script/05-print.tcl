# The print dialogs and print progress.
