// Runs a program and prints its peak memory: "KIB STATUS\n", the most resident memory it had
// (ru_maxrss, in KiB) and its exit status (128 + the signal's number when a signal ended it).
// The program is started from this small process rather than from a test, since a child
// forked from a large process counts that process's pages as its own until it starts the
// program: the figure is then the program's, or this launcher's when that is larger.
//   peak_memory PROGRAM [ARGUMENT...]
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const pid_t pid = ::fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return 2;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%ld %d\n", usage.ru_maxrss, code);
    return 0;
}
