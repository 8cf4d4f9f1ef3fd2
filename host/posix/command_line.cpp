// The command line on POSIX: the shell's words as they are.
#include "../os.h"

namespace host::os {

std::vector<std::string> command_line(int argc, char** argv) {
    // The shell has already split the words, removed the quotes and expanded the wildcards.
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace host::os
