#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "data/query.h"
#include "data/statement.h"

// Only query.cpp and querywriter.cpp include this: the writer is Query's own.

// Writes one apply's pending changes, preparing each statement once for all rows.
class Query::Writer {
public:
    explicit Writer(Query &query);

    // Automatic keys read back into rows are noted in `assignedKeys`.
    void write(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys);

    // Reads the row's stored values back by its key into the columns of the table; false when
    // the row is no longer stored.
    bool reread(Row &row);

private:
    void requireKey() const;

    void update(Row &row);

    // The rule inputs an update of `changed` must find as read: all of them when it changes
    // one, none otherwise.
    const std::vector<int> &guardedInputs(const std::vector<int> &changed) const;

    // Each input as read. A server stores exact decimals; a file may hold the number in REAL
    // storage with more digits than the four the program reads back (47.12345 reads as
    // 47.1235), so a number within the rounding of the value read is the same one.
    QString unchangedInputs(const std::vector<int> &inputs) const;

    void insert(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys);

public:
    // True when an inserted row's key is known only once the database has answered.
    bool assignsKeys() const { return autoKeyField() >= 0; }

    // Throws, once, when an update or a delete sent so far found no row to change.
    void reportMissing();
    bool anyMissing() const { return missing_ != nullptr; }
    Row *missingRow() const { return missing_; }
    // When the row an update or delete did not find is still stored but no longer holds the
    // values read (another program or station changed it): the operator's words for it.
    std::optional<QString> staleReason(const Row &row) const;

    // The row whose write failed: the first one sent and not answered.
    Row *failedRow() const { return awaiting_.empty() ? nullptr : awaiting_.front(); }

    // Called while the failure of `row`'s write is handled, once the apply is undone: throws
    // it again in the operator's words when it is a new row's key already stored or held by
    // another new row of the list, or a row another station kept locked for longer than the
    // session waits. Other failures are left to the caller.
    void nameFailure(const Row &row);

private:
    // Sends an update or a delete; one that changes nothing is noted for reportMissing().
    // `guarded`: it also required the rule inputs as read.
    void send(Statement &statement, Row &row, bool guarded = false);

    int autoKeyField() const;

    void remove(Row &row);

    QString keyCondition() const;

    // On an engine that checks them: the columns must still hold the values read.
    QString unchanged(const std::vector<int> &fields) const;

    // The row's values as read, from parameter `first` on; returns the next one's position.
    int bindOld(Statement &statement, const Row &row, const std::vector<int> &fields,
                int first) const {
        for (int i : fields)
            statement.bindInPlace(first++, query_.oldValueOf(row, i));
        return first;
    }
    int bindKey(Statement &statement, const Row &row, int first) const;

    // The key a row is stored under; a new row's, the one it is to be stored under.
    const Value &keyValue(const Row &row, int field) const;

    bool isStored(const Row &row) const;

    // Another new row of the list has the same key.
    bool keyHeldElsewhere(const Row &row) const;

    // A row deleted or renumbered elsewhere: the change has nowhere to go, and saying nothing
    // would report a save that stored nothing.
    [[noreturn]] void requireRowFound(const Row &row) const;

    QString keyNames() const;

    QString keyText(const Row &row) const;

    Query &query_;
    const bool checksOldValues_;
    QString table_;
    std::vector<int> tableFields_;
    std::vector<int> keyFields_;
    std::vector<int> nonKeyFields_;
    std::vector<int> ruleInputs_;
    std::map<std::vector<int>, std::unique_ptr<Statement>> updates_;
    std::map<quint64, std::unique_ptr<Statement>> inserts_;
    std::unique_ptr<Statement> delete_;
    Row *missing_ = nullptr;  // the first row an update or delete did not find
    bool missingGuarded_ = false;
    std::deque<Row *> awaiting_;  // rows whose writes were sent, in order, until answered
};
