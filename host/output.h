// Binary output: a file written whole, which takes its name only once it is complete, and
// what a tool asks before it writes one. The naming is written once in host/output.cpp;
// creating, writing and renaming a file is the host's (host/posix/output.cpp,
// host/windows/output.cpp).
#pragma once

#include "files.h"
#include "folder.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// A file that gets its name only once it is complete: no reader ever finds a partial file under
// the final name, what stood there is replaced at once, and a failure leaves nothing behind.
// Where the host can, the file has no name at all while it is written (on Linux, O_TMPFILE),
// so that not even a process killed outright leaves anything; elsewhere it is written under a
// short temporary name in the same directory, never longer than the final name, which a signal
// or an early end of the process removes. The file is created for this process alone (an
// existing file is never touched before the commit) with the permissions new files get. Only a
// regular file or a symbolic link (the link, not what it points to) is replaced: a device, a
// FIFO, a socket or a folder at the name is refused ("not a regular file"), when the file is
// created and again when it is committed, so that not even root replaces /dev/null.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file neither committed nor discarded is discarded.
    ~OutputFile();

    // Creates the file that is to be name inside the folder at: a name, or a relative host path
    // below it. Every later step (the temporary, the link, the rename, the removal) is taken
    // relative to at, which stays open until the file is committed and no longer to be
    // withdrawn, or discarded. False, with the host's error, when it cannot be created.
    bool create(const Folder& at, std::string_view name, Error& reason);
    // The same for a host path (relative: to where the tool stands, host/start.h): the folder
    // that holds it is opened once, here, and held by the file for every later step.
    bool create(std::string_view path, Error& reason);
    // Writes all of data. False, with the reason, when the host refuses (a full disk, a file
    // size limit); the caller then discards the file.
    bool write(const unsigned char* data, std::size_t size, Error& reason);
    // Closes the file and gives it its final name, replacing what had that name. False, with
    // the reason, when closing or renaming fails; the temporary file is then removed.
    bool commit(Error& reason);
    // Closes the file and removes it.
    void discard();
    // Removes the file that commit() named, for a file that must not stand without another
    // that could not be written: false when the host refuses.
    bool withdraw();
    // From now on the file being written never opens as an InputFile: a run does not read
    // the output it is writing.
    void refuse_as_input() const;

private:
    // create() in the folder whose handle is at.
    bool create_in(std::intptr_t at, std::string_view name, Error& reason);
    // Makes a temporary name beside final_name_ and creates the file under it (named_ when it
    // is written under that name), or links the nameless file there; false with the reason.
    bool make_temporary(bool link_unnamed, Error& reason);
    // Lets go of the temporary name: removed when remove is set.
    void drop_temporary(bool remove);

    // The folder that final_name_ and temporary_name_ are relative to, and the one opened by
    // create(path) to be it.
    std::intptr_t at_ = -1;
    Folder own_;
    std::string final_name_;
    std::string temporary_name_;
    FileHandle handle_ = kNoFile;
    // Whether the open file has no name yet.
    bool unnamed_ = false;
    // The slot that holds temporary_name_ for removal at an early end, or -1.
    int slot_ = -1;
};

// Whether a file written whole can take the name inside the folder at: the last name fits the
// host's limit in its directory, and nothing stands there that must never be replaced (a
// device, a FIFO, a socket or a directory). False with the host's error. Known before anything
// is written.
bool can_take_name(const Folder& at, std::string_view name, Error& reason);

// Whether something stands at the name inside the folder at (links followed).
bool exists(const Folder& at, std::string_view name);

// Where a file written whole is to go: the folder that holds it, opened once, and its name
// there. A tool that asks about a name before it writes (same_output()) and then writes it
// opens its place once and asks and writes relative to it.
struct OutputPlace {
    Folder folder;
    std::string name;
    std::string path;
    // Opens the folder of the host path (relative: to where the tool stands); false, with the
    // host's error, when it cannot be opened.
    bool open(std::string_view host_path, Error& reason);
};

// Whether two places that a run writes files to would be one file, so that one would replace
// the other: the same name in the same folder, one file where both exist (by the host's
// identity, links followed), or the same last name in the same directory where they do not.
bool same_output(const OutputPlace& a, const OutputPlace& b);

} // namespace host
