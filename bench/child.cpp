#include "bench/child.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <array>
#include <stdexcept>

#include "bench/rawsqlite.h"
#include "core/database.h"
#include "core/startup.h"

extern char **environ;

std::string runSelf(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    // Looked up once per process. readlink adds no closing NUL, so the string is built from the
    // returned length.
    static std::string self = [] {
        std::array<char, 4096> path{};
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
        if (n <= 0)
            throw std::runtime_error("cannot find the bench program itself");
        return std::string(path.data(), std::size_t(n));
    }();
    argv.push_back(self.data());
    // argv needs writable strings, so the arguments are copied; the vector is complete before
    // pointers into it are taken, since growing it would move them.
    std::vector<std::string> copies = arguments;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading: while it stays open, read never sees the end
    // of the child's output.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start the bench program again");
    }
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    // Reading to the end comes before waiting, or a child that filled the pipe would block while
    // the parent waited for it.
    while ((n = read(out[0], buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string &a : arguments)
            command += ' ' + a;
        throw std::runtime_error("the run of" + command + " failed");
    }
    return text;
}

void prepareLikeTheProgram(const QString &path) {
    Database database;
    connectDatabase(database, path);
}

// Takes the search helpers out of a copy: what a file made before them looks like.
void dropHelpers(const QString &path) {
    RawDb raw(path);
    std::vector<std::pair<std::string, std::string>> parts;
    {
        // Triggers first, then tables, then the rest: dropping a table also drops its triggers,
        // and a later drop of one by name would fail.
        RawStatement s(
            raw.db,
            "select type, name from sqlite_master where name like 'bangdan\\_values\\_%' "
            "escape '\\' or name like 'bangdan\\_by\\_%' escape '\\' "
            "order by type = 'trigger' desc, type = 'table' desc");
        while (s.step())
            parts.emplace_back(s.columnText(0), s.columnText(1));
    }
    for (const auto &[type, name] : parts)
        exec(raw.db, ("drop " + type + " \"" + name + "\"").c_str());
}

namespace {

void copyFile(const QString &from, const QString &to) {
    // QFile::copy does not overwrite, so a leftover copy goes first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy the database to " + utf8(to));
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

BenchCopies::BenchCopies(const QString &file, bool withPlain) {
    if (!QFile::exists(file))
        throw std::runtime_error("no such file: " + utf8(file));
    try {
        helpers = file + QStringLiteral(".bench-helpers");
        copyFile(file, helpers);
        // In a process of its own, so that the bench's heap starts as the program's would.
        runSelf({"prepare", utf8(helpers)});
        if (withPlain) {
            plain = file + QStringLiteral(".bench-plain");
            copyFile(file, plain);
            dropHelpers(plain);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the copies made so far are removed
        // here.
        remove();
        throw;
    }
}

BenchCopies::~BenchCopies() {
    remove();
}

void BenchCopies::remove() {
    for (const QString &path : {helpers, plain})
        if (!path.isEmpty()) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
        }
}
