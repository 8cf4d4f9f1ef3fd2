// The start of a tool, and what one word alone asks for.
#include "start.h"

#include "command_line.h"
#include "common.h"
#include "os.h"

namespace host {

std::vector<std::string> start(int argc, char** argv, std::size_t used) {
    os::start_process();
    follow_standard_output();
    return command_words(argc, argv, used);
}

Request sole_request(int argc, char** argv) {
    if (argc != 2 || argv[1] == nullptr)
        return Request::work;
    const std::string_view word = argv[1];
    if (word == "--help" || word == "-h")
        return Request::help;
    if (word == "--version")
        return Request::version;
    return Request::work;
}

} // namespace host
