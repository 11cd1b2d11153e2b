#pragma once

struct sqlite3_backup;
class SqliteFile;

// SQLite's online backup of one file's main database into another's, finished with the object.
class Backup {
public:
    Backup(SqliteFile &destination, SqliteFile &source);
    ~Backup();
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    // One step reads the whole source at once: a restore writes the destination in one
    // transaction. Many steps leave the source free in between, so that a save waits for one
    // step at most while the program's file is copied.
    enum class Steps { One, Many };
    // Copies every page. Either way the copy is the source as committed at one moment: the
    // engine starts it again when another connection writes the source (the program's saves:
    // the copy reads through a connection of its own, so that uncommitted rows stay out).
    // Many steps give up after `maxStarts` starts with kind Aborted, said once by the caller,
    // rather than hold the file for the rest. Throws DatabaseError (kind Busy when another
    // program held the file for longer than a step waits).
    void run(Steps steps, int maxStarts = defaultMaxStarts);
    // How often the last run started the copy (1 when nothing wrote the source meanwhile).
    int starts() const { return starts_; }

    static constexpr int defaultMaxStarts = 50;

private:
    void finish() noexcept;
    void syncDestination() noexcept;
    SqliteFile &destination_;
    SqliteFile &source_;
    sqlite3_backup *backup_ = nullptr;
    int starts_ = 0;
};
