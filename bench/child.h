#pragma once

#include <QString>
#include <string>
#include <vector>

// Runs this bench program again with `arguments` and returns what it printed: each cold
// figure is measured in a fresh process. Throws when the run fails.
std::string runSelf(const std::vector<std::string> &arguments);

// The copy of `file` the bench works on, with the program's search helpers (added as the
// program adds them when it opens an older file), and optionally a second copy without them,
// for the old plain-LIKE path. Both are removed when this goes.
class BenchCopies {
public:
    explicit BenchCopies(const QString &file, bool withPlain);
    ~BenchCopies();
    BenchCopies(const BenchCopies &) = delete;
    BenchCopies &operator=(const BenchCopies &) = delete;

    QString helpers;
    QString plain;

private:
    void remove();
};

// Opens `path` as the program does at start-up (which adds what the file lacks), then closes it.
void prepareLikeTheProgram(const QString &path);

// Takes the search helpers out of a file: what a file made before them looks like.
void dropHelpers(const QString &path);
