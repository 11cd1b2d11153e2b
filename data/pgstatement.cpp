#include <QStringList>
#include <cstdlib>

#include "data/connection.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/pgdetail.h"
#include "data/pgengine.h"
#include "data/pgsqltext.h"

using namespace pgdetail;

namespace {

using Kind = DatabaseError::Kind;

class PgStatement : public EngineStatement {
public:
    PgStatement(Connection &connection, PgEngine &engine, const QString &sql)
        : connection_(connection), engine_(engine) {
        QStringList names;
        const QString text = pgStatementText(sql, &names, &patternSites_);
        text_ = text.toUtf8();
        if (!patternSites_.isEmpty())
            patternText_ = text;
        names_ = names;
        writes_ = pgStatementWrites(sql);
        values_.resize(std::size_t(names_.size()));
    }

    int parameterCount() const override { return int(names_.size()); }
    QString parameterName(int index) const override { return names_.value(index - 1); }

    void bind(int index, const Value &value, bool) override {
        if (index < 1 || index > parameterCount())
            throw DatabaseError(QStringLiteral("参数序号 %1 超出范围").arg(index), Kind::Range);
        values_[std::size_t(index - 1)] = serverText(value);
    }

    void clearBindings() override {
        for (auto &v : values_)
            v.reset();
    }

    bool send(const ReplyHandler &done) override {
        if (!writes_)
            return false;
        switch (engine_.queue(text_, values_, done)) {
            case PgEngine::Queued::Sent:
                return true;
            case PgEngine::Queued::NotBatched:
                return false;
            case PgEngine::Queued::Failed:
                break;
        }
        connection_.raiseLastError();
    }

    bool step() override {
        if (!result_) {
            if (engine_.leavePipeline() != 0 || engine_.beginIfWanted(writes_) != 0)
                connection_.raiseLastError();
            const ParameterArrays params(values_);
            const QByteArray text =
                patternSites_.isEmpty()
                    ? text_
                    : pgPatternText(patternText_, patternSites_, values_, engine_.asciiWordsOnly())
                          .toUtf8();
            const auto run = [&] {
                result_.reset(engine_.execParams(text.constData(), int(params.values.size()),
                                                 params.values.data(), params.lengths.data()));
                return engine_.finish(result_.get());
            };
            int code = run();
            // A read that met the end of a session the server had already closed (a restart
            // the station had not yet seen) is asked once more on a new one: nothing was done.
            if (code != 0 && !writes_ && engine_.reconnectAfterLoss())
                code = run();
            if (code != 0) {
                result_.reset();
                connection_.raiseLastError();
            }
            row_ = 0;
        } else {
            ++row_;
        }
        return row_ < PQntuples(result_.get());
    }

    void reset() override {
        result_.reset();
        row_ = -1;
    }

    int columnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    QString columnName(int column) const override {
        return QString::fromUtf8(PQfname(result_.get(), column));
    }

    QString declaredType(int column) const override {
        const int modifier = PQfmod(result_.get(), column);
        switch (PQftype(result_.get(), column)) {
            case int2Oid:
                return QStringLiteral("SMALLINT");
            case int4Oid:
                return QStringLiteral("INTEGER");
            case int8Oid:
                return QStringLiteral("BIGINT");
            case float4Oid:
                return QStringLiteral("REAL");
            case float8Oid:
                return QStringLiteral("DOUBLE PRECISION");
            case numericOid:
                return modifier >= 4 ? QStringLiteral("NUMERIC(%1,%2)")
                                           .arg((modifier - 4) >> 16)
                                           .arg((modifier - 4) & 0xffff)
                                     : QStringLiteral("NUMERIC");
            case dateOid:
                return QStringLiteral("DATE");
            case timestampOid:
                return QStringLiteral("TIMESTAMP");
            case timestamptzOid:
                return QStringLiteral("TIMESTAMPTZ");
            case varcharOid:
                return modifier >= 4 ? QStringLiteral("VARCHAR(%1)").arg(modifier - 4)
                                     : QStringLiteral("VARCHAR");
            case bpcharOid:
                return modifier >= 4 ? QStringLiteral("CHAR(%1)").arg(modifier - 4)
                                     : QStringLiteral("CHAR");
            case textOid:
                return QStringLiteral("TEXT");
            case boolOid:
                return QStringLiteral("BOOLEAN");
            default:
                return {};
        }
    }

    QString tableName(int column) const override {
        const Oid table = PQftable(result_.get(), column);
        return table == InvalidOid ? QString() : engine_.relationName(table);
    }

    QString originName(int column) const override {
        const Oid table = PQftable(result_.get(), column);
        return table == InvalidOid
                   ? QString()
                   : engine_.attributeName(table, PQftablecol(result_.get(), column));
    }

    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column); }

    FieldKind storageKind(int column) const override {
        const Oid type = PQftype(result_.get(), column);
        if (isIntegerType(type))
            return FieldKind::Integer;
        if (type == float4Oid || type == float8Oid)
            return FieldKind::Real;
        if (type == numericOid)
            return FieldKind::Decimal;
        if (type == timestampOid || type == dateOid)
            return FieldKind::DateTime;
        return FieldKind::Text;
    }

    std::optional<std::string_view> textOrNull(int column) const override {
        if (PQgetisnull(result_.get(), row_, column))
            return std::nullopt;
        return text(column);
    }

    Value value(int column, FieldKind kind) const override {
        if (PQgetisnull(result_.get(), row_, column))
            return {};
        const std::string_view stored = text(column);
        const Oid type = PQftype(result_.get(), column);
        const bool number = isNumberType(type);
        // Only where a number's double is wanted: a weight's digits go straight into the
        // fixed-point form, on every ticket a list reads.
        const auto real = [&stored] { return std::strtod(stored.data(), nullptr); };
        switch (kind) {
            case FieldKind::Text:
                return Value::fromUtf8(stored.data(), qsizetype(stored.size()));
            case FieldKind::Integer:
                if (isIntegerType(type))
                    return Value::integer(std::strtoll(stored.data(), nullptr, 10));
                if (number) {
                    const double r = real();
                    return std::fabs(r) < 9.2e18 ? Value::integer(qint64(r)) : Value::real(r);
                }
                break;
            case FieldKind::Real:
                if (number)
                    return Value::real(real());
                break;
            case FieldKind::Decimal:
                if (number) {
                    if (const auto units = decimalUnitsOfText(stored);
                        units &&
                        std::abs(*units) < qint64(Value::decimalLimit) * Value::decimalScale)
                        return Value::decimalUnits(*units);
                    const double r = real();
                    if (std::fabs(r) < Value::decimalLimit)
                        return Value::decimal(r);
                    // Beyond the fixed-point form: kept as the number it is.
                    return isIntegerType(type)
                               ? Value::integer(std::strtoll(stored.data(), nullptr, 10))
                               : Value::real(r);
                }
                break;
            case FieldKind::DateTime:
                if (type == timestampOid || type == dateOid) {
                    if (const auto ms = dateTimeMsOfText(stored))
                        return Value::dateTimeMs(*ms);
                }
                break;
        }
        return valueOfStoredText(Value::fromUtf8(stored.data(), qsizetype(stored.size())), kind);
    }

private:
    std::string_view text(int column) const {
        return std::string_view(PQgetvalue(result_.get(), row_, column),
                                std::size_t(PQgetlength(result_.get(), row_, column)));
    }

    Connection &connection_;
    PgEngine &engine_;
    QByteArray text_;
    QStringList names_;
    // The LIKEs whose form each run chooses from its pattern, in the text they stand in.
    QList<PgPatternSite> patternSites_;
    QString patternText_;
    bool writes_ = false;
    std::vector<std::optional<std::string>> values_;
    Result result_;
    int row_ = -1;
};

}  // namespace

namespace pgdetail {

std::unique_ptr<EngineStatement> makeStatement(Connection &connection, PgEngine &engine,
                                               const QString &sql) {
    return std::make_unique<PgStatement>(connection, engine, sql);
}

}  // namespace pgdetail
