#include "bench/verify.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/generate.h"
#include "core/record/recordformat.h"
#include "core/record/verifier.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/statement.h"

namespace {

using Values = std::vector<std::pair<QString, Value>>;

// Appends the rows of the record as the program writes them: 序号 without a gap, each linked to
// the one before.
class RecordAppender {
public:
    explicit RecordAppender(Connection &connection)
        : insert_(
              connection,
              QStringLiteral("INSERT INTO jilu (序号, 时间, 站名, 操作员, 版本, 种类, 票号, 内容, "
                             "来源, 状态哈希, 前哈希, 哈希) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?)")),
          time_(QDate(2025, 12, 13), QTime(8, 0)) {}

    void append(const QString &kind, const QString &ticket, const QString &content,
                const Values &state) {
        recordformat::Row row;
        row.sequence = ++sequence_;
        row.time = time_;
        row.operatorName = QStringLiteral("张伟");
        row.version = QStringLiteral("bench");
        row.kind = kind;
        row.ticket = ticket;
        row.content = content;
        row.stateHash = recordformat::stateHash(recordformat::stateText(state));
        row.previousHash = previous_;
        row.hash = recordformat::rowHash(row);
        previous_ = row.hash;
        const Value values[] = {Value::integer(row.sequence),
                                Value::dateTime(row.time),
                                row.station,
                                row.operatorName,
                                row.version,
                                row.kind,
                                row.ticket,
                                row.content,
                                row.origin,
                                row.stateHash,
                                row.previousHash,
                                row.hash};
        insert_.reset();
        int at = 1;
        for (const Value &value : values)
            insert_.bind(at++, value);
        insert_.execute();
    }
    qint64 rows() const { return sequence_; }

private:
    Statement insert_;
    QDateTime time_;
    qint64 sequence_ = 0;
    QString previous_ = recordformat::genesisHash;
};

// The record of the generated tickets, in one transaction.
qint64 writeRecord(const QString &path) {
    Connection connection;
    connection.setDatabaseName(path);
    connection.open();
    connection.execute(QStringLiteral("BEGIN"));
    const std::vector<tables::Column> &columns = tables::named(QStringLiteral("bangdan")).columns;
    QStringList names;
    for (const tables::Column &column : columns)
        names << quotedIdentifier(column.name);
    RecordAppender record(connection);
    std::vector<Values> changed;
    {
        Statement all(connection,
                      QStringLiteral("SELECT %1 FROM bangdan ORDER BY 票号").arg(names.join(u',')));
        std::vector<recordformat::Change> content;
        for (qint64 n = 0; all.step(); ++n) {
            Values state;
            content.clear();
            for (int i = 0; i < int(columns.size()); ++i) {
                state.emplace_back(columns[std::size_t(i)].name,
                                   all.value(i, tables::fieldKind(columns[std::size_t(i)])));
                if (!state.back().second.isNull())
                    content.push_back({state.back().first, Value(), state.back().second});
            }
            record.append(recordformat::kind::Start, state[0].second.asText(),
                          recordformat::changeText(content), state);
            if (n % 10 == 0)
                changed.push_back(std::move(state));
        }
    }
    Statement update(connection, QStringLiteral("UPDATE bangdan SET 备注 = ? WHERE 票号 = ?"));
    for (std::size_t n = 0; n < changed.size(); ++n) {
        Values &state = changed[n];
        const Value remark(QStringLiteral("复磅"));
        const QString number = state[0].second.asText();
        update.reset();
        update.bind(1, remark);
        update.bind(2, Value(number));
        update.execute();
        for (auto &[column, value] : state)
            if (column == QStringLiteral("备注")) {
                const Value before = value;
                value = remark;
                record.append(recordformat::kind::Changed, number,
                              recordformat::changeText({{column, before, remark}}), state);
            }
        if (n % 2 == 0)
            record.append(recordformat::kind::Printed, number, QStringLiteral("第 1 次"), state);
    }
    connection.execute(QStringLiteral("COMMIT"));
    return record.rows();
}

}  // namespace

int runVerifyBench(const QString &file, long tickets) {
    if (!QFileInfo::exists(file)) {
        if (const int failed = generate(file, tickets); failed != 0)
            return failed;
        std::fprintf(stderr, "writing the record\n");
        writeRecord(file);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The walk of the chain is the first half of the work told, the tickets the second.
    double chainSeconds = 0;
    verifier::Options options;
    options.progress = [&](qint64 done, qint64 total) {
        if (chainSeconds == 0 && done * 2 >= total)
            chainSeconds = since();
        return true;
    };
    const verifier::Report report = verifier::verify(file, options);
    const double seconds = since();
    std::printf(
        "verify: %lld tickets, %lld record rows: %.2f s (the chain %.2f s, the tickets "
        "%.2f s) (%s)\n",
        static_cast<long long>(report.tickets), static_cast<long long>(report.rows), seconds,
        chainSeconds, seconds - chainSeconds, report.clean() ? "clean" : "findings");
    if (!report.clean())
        std::printf("%s\n", verifier::reportText(report).left(2000).toUtf8().constData());
    return report.clean() ? 0 : 1;
}
