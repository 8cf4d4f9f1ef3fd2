// The process on Windows: its number, and its end at once.
#include "../os.h"
#include "win.h"

namespace host::os {

unsigned long process_id() {
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

void exit_now(int status) {
    win::remove_temporaries();
    ::ExitProcess(static_cast<UINT>(status));
}

} // namespace host::os
