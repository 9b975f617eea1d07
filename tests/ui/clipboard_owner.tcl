# Another X client holding the clipboard: it offers the UTF-8 text of the
# file named on its command line, says "ready", and serves selection requests
# until its standard input closes.
package require Tk
wm withdraw .
set channel [open [lindex $argv 0] r]
fconfigure $channel -translation lf -encoding utf-8
set text [read $channel]
close $channel
clipboard clear
clipboard append -- $text
# Xlib holds the claim of the selection in its buffer until the event loop
# flushes it; "ready" may only be said once the server knows the owner.
update
puts ready
flush stdout
fileevent stdin readable exit
