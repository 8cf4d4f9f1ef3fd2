// Where the DOS model stands, from the record of dos/model.h.
#include "position.h"

#include "dos/model.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace dos_position {

char current_drive() {
    // Index 2 gives 'C'; from kLetters up there is no letter to give.
    return dos::current < dos::os::kLetters ? static_cast<char>('A' + dos::current) : '\0';
}

std::string current_directory() {
    return dos::drives_started ? dos::drives[dos::current].path : std::string();
}

bool current_identity(std::uint64_t& volume, std::uint64_t& file) {
    const dos::DirHandle here = dos::here();
    struct stat st;
    // AT_EMPTY_PATH with an empty name asks about the handle itself; on failure volume and file
    // keep their old values.
    if (here == dos::kNoDir || ::fstatat(static_cast<int>(here), "", &st, AT_EMPTY_PATH) != 0)
        return false;
    volume = static_cast<std::uint64_t>(st.st_dev);
    file = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

} // namespace dos_position
