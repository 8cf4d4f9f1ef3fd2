// The process on POSIX: its number, and its end at once.
#include "../os.h"
#include "posix.h"

#include <unistd.h>

namespace host::os {

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

void exit_now(int status) {
    posix::remove_temporaries();
    ::_exit(status);
}

} // namespace host::os
