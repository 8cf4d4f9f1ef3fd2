// FIXME: placeholder while the drive map and directory searches are being written.
#include "../host.h"
#include "../os.h"
namespace host::os {
void start_directories() {}
} // namespace host::os
