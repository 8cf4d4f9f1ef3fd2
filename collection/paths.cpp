#include "paths.h"

#include "walk.h"

#include "host/error.h"
#include "host/folder.h"
#include "host/paths.h"

#include <string>
#include <utility>
#include <vector>

namespace collection {

namespace {

constexpr std::string_view kCantOpen = "can't open";
constexpr std::string_view kCantEnter = "can't enter";

class Run final : public WalkVisitor {
public:
    explicit Run(PathVisitor& visitor) : visitor_(visitor) {}

    // One PATH.
    void path(const std::string& given, const std::vector<host::FolderId>& roots,
              std::size_t index) {
        host::Folder folder;
        host::Error reason;
        if (folder.open(given.c_str(), reason)) {
            root_ = given;
            std::vector<host::FolderId> others;
            for (std::size_t i = 0; i < roots.size(); ++i)
                if (i != index)
                    others.push_back(roots[i]);
            walk_tree(std::move(folder), others, *this);
            return;
        }
        // Not a directory: a file, named by the directory part and its last name.
        const std::string_view name = host::last_name(given);
        const std::string_view dir = host::directory_part(given);
        root_ = dir.empty() ? std::string(".") : std::string(dir);
        ds1::Ds1File file;
        if (file.open(given.c_str())) {
            opened(file, name);
            return;
        }
        // Something that exists but is not a regular file: a directory that cannot be
        // entered says why it cannot.
        const host::Error& problem = file.open_problem();
        if (problem.kind == host::ErrorKind::not_regular &&
            reason.kind != host::ErrorKind::not_a_directory)
            refused(name, kCantEnter, reason.text);
        else
            refused(name, kCantOpen, problem.text);
    }

    bool file(const host::Folder& at, const char* name, host::EntryKind kind,
              std::string_view path) override {
        ds1::Ds1File file;
        if (!file.open(at, name, kind)) {
            refused(path, kCantOpen, file.open_problem().text);
            return false;
        }
        opened(file, path);
        return file.cold();
    }

    void directory_refused(std::string_view path, std::string_view why,
                           std::string_view reason) override {
        refused(path, why, reason);
    }

    void directory_entered(std::string_view path) override { visitor_.entered(root_, path); }

    void unsorted(std::string_view path) override { visitor_.unsorted(root_, path); }

private:
    void opened(ds1::Ds1File& file, std::string_view path) {
        visitor_.opened(file, root_, path);
        // What was read has been handed on: a failure to close loses nothing of it.
        static_cast<void>(file.close());
    }

    void refused(std::string_view path, std::string_view why, std::string_view reason) {
        status_.assign(why);
        if (!reason.empty()) {
            status_ += ": ";
            status_ += reason;
        }
        visitor_.refused(root_, path, status_);
    }

    PathVisitor& visitor_;
    std::string root_;
    std::string status_;
};

} // namespace

void walk_paths(std::span<const std::string> paths, PathVisitor& visitor) {
    // The identities of the directories given, so that one inside another is walked once,
    // as its own PATH; a PATH given twice is walked once.
    std::vector<host::FolderId> roots(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        host::Folder folder;
        host::Error reason;
        if (folder.open(paths[i].c_str(), reason))
            roots[i] = folder.id();
    }
    Run run(visitor);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bool again = false;
        for (std::size_t j = 0; j < i; ++j)
            again |= paths[j] == paths[i] || roots[j].same(roots[i]);
        if (again)
            visitor.given_before(paths[i]);
        else
            run.path(paths[i], roots, i);
    }
}

} // namespace collection
