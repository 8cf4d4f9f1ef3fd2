// The command line of a run: where it ends the run, and what it prints when it does.
#include "options/options.h"

#include "host/start.h"
#include "host/streams.h"

#include <utility>

namespace options {

namespace {

// The status of a usage error and of a failed write, the same in every tool of the table.
constexpr int kTrouble = 2;

// The name of the running tool, for the handler of a failed write, which is given no more than
// the host's reason.
std::string running_tool;

[[noreturn]] void stdout_failed(const host::Error& reason) {
    host::exit_on_write_failure(running_tool + ": can't write standard output", reason, kTrouble);
}

} // namespace

std::vector<std::string> read(const Tool& tool, int argc, char** argv) {
    running_tool = tool.name;
    host::set_write_failure_handler(stdout_failed);
    // One word more than the tool can use tells a command line that is too long.
    Outcome outcome = parse(tool, host::start(argc, argv, most_words(tool) + 1));
    switch (outcome.kind) {
    case Outcome::Kind::work:
        break;
    case Outcome::Kind::help:
    case Outcome::Kind::version:
        host::out().text(outcome.kind == Outcome::Kind::help ? help(tool) : version(tool));
        host::exit_now(host::finish(0));
    case Outcome::Kind::usage_error:
        host::err(running_tool + ": " + outcome.problem + "; usage: " + synopsis(tool) + "\n");
        host::exit_now(kTrouble);
    }
    return std::move(outcome.operands);
}

} // namespace options
