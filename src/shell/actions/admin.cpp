// The admin subcommands of `qm`: admin, editadmin, deleteadmin, examfor, pdf, csv, printpeople, printclass, printgraded, printpoll, printstop.
#include "shell/tk_actions.h"

namespace qm {

void bind_admin_actions(HandlerTable&) {}

}  // namespace qm
