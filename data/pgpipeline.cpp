#include <cstdlib>

#include "data/errors.h"
#include "data/pgdetail.h"
#include "data/pgengine.h"

using namespace pgdetail;

// The engine's batch of writes (libpq's pipeline mode) and its prepared statements.

namespace {

// Replies are read at least this often, so that neither side's buffers grow without bound.
constexpr std::size_t pipelineDepth = 1024;
// Statements kept prepared on one connection.
constexpr qsizetype preparedLimit = 64;

std::optional<Value> firstValue(const PGresult *result) {
    if (PQntuples(result) == 0 || PQnfields(result) == 0 || PQgetisnull(result, 0, 0))
        return std::nullopt;
    const char *text = PQgetvalue(result, 0, 0);
    if (isIntegerType(PQftype(result, 0)))
        return Value::integer(std::strtoll(text, nullptr, 10));
    return Value::fromUtf8(text, PQgetlength(result, 0, 0));
}

}  // namespace

int PgEngine::prepare(const QByteArray &text, int parameters, const QByteArray **name) {
    *name = nullptr;
    if (const auto found = prepared_.constFind(text); found != prepared_.cend()) {
        *name = &*found;
        return 0;
    }
    // The few shapes an apply writes are parsed and planned once a session, not once a row;
    // anything beyond them is sent whole.
    if (prepared_.size() >= preparedLimit)
        return 0;
    // Prepared outside the pipeline, so that its failure is known at once.
    if (const int code = leavePipeline(); code != 0)
        return code;
    const QByteArray made = "bangdan_w" + QByteArray::number(prepared_.size() + 1);
    Result result(prepareNamed(made.constData(), text.constData(), parameters));
    if (const int code = finish(result.get()); code != 0)
        return code;
    *name = &*prepared_.insert(text, made);
    return 0;
}

PgEngine::Queued PgEngine::queue(const QByteArray &text,
                                 const std::vector<std::optional<std::string>> &values,
                                 const ReplyHandler &done) {
    if (!batching_ || !conn_)
        return Queued::NotBatched;
    if (!inPipeline_) {
        // The transaction begins before the pipeline, which then runs inside it: a failure
        // anywhere undoes the apply as a whole. Without a transaction each write stands alone.
        if (beginIfWanted(true) != 0 || !begun_)
            return Queued::NotBatched;
    }
    const QByteArray *name = nullptr;
    if (prepare(text, int(values.size()), &name) != 0)
        return Queued::Failed;
    if (!inPipeline_) {
        if (PQenterPipelineMode(conn_) != 1) {
            finish(nullptr);
            return Queued::Failed;
        }
        inPipeline_ = true;
    }
    const ParameterArrays params(values);
    const int sent =
        name ? PQsendQueryPrepared(conn_, name->constData(), int(params.values.size()),
                                   params.values.data(), params.lengths.data(), nullptr, 0)
             : PQsendQueryParams(conn_, text.constData(), int(params.values.size()), nullptr,
                                 params.values.data(), params.lengths.data(), nullptr, 0);
    if (sent != 1) {
        finish(nullptr);
        return Queued::Failed;
    }
    replies_.push_back(done);
    if (replies_.size() >= pipelineDepth && flushBatch() != 0)
        return Queued::Failed;
    return Queued::Sent;
}

int PgEngine::readPipeline(bool handle, std::exception_ptr *thrown) {
    int code = 0;
    // The first failure is the one told; the ones it caused are not.
    const auto failed = [&](PGresult *result) {
        if (code == 0)
            code = finish(result);
    };
    timedOut_ = false;
    if (PQpipelineSync(conn_) != 1)
        failed(nullptr);
    // Each sent write answers with its results and then nothing; the sync answers last.
    for (std::size_t i = 0; i < replies_.size() && code == 0; ++i) {
        bool answered = false;
        while (PGresult *raw = nextResult()) {
            Result result(raw);
            answered = true;
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_PIPELINE_ABORTED || code != 0)
                continue;
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                failed(raw);
                continue;
            }
            finish(raw);
            if (handle && replies_[i] && !*thrown) {
                try {
                    replies_[i](WriteReply{changes_, firstValue(raw)});
                } catch (...) {
                    *thrown = std::current_exception();
                }
            }
        }
        if (!answered && PQstatus(conn_) != CONNECTION_OK)
            failed(nullptr);
    }
    replies_.clear();
    // What is left up to the sync (all of it after a failure) is read and let go.
    if (PQstatus(conn_) == CONNECTION_OK) {
        for (int empty = 0; empty < 2;) {
            PGresult *raw = nextResult();
            if (!raw) {
                ++empty;
                continue;
            }
            empty = 0;
            const bool sync = PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
            if (!sync && PQresultStatus(raw) == PGRES_FATAL_ERROR)
                failed(raw);
            PQclear(raw);
            if (sync)
                break;
        }
    }
    inPipeline_ = false;
    if (PQexitPipelineMode(conn_) != 1 && PQstatus(conn_) == CONNECTION_OK)
        failed(nullptr);
    return code;
}

int PgEngine::flushBatch() {
    if (!inPipeline_)
        return 0;
    std::exception_ptr thrown;
    const int code = readPipeline(true, &thrown);
    if (code == 0 && thrown)
        std::rethrow_exception(thrown);
    return code;
}

void PgEngine::dropPipeline() noexcept {
    if (!inPipeline_)
        return;
    std::exception_ptr ignored;
    readPipeline(false, &ignored);
}

void PgEngine::endBatch() noexcept {
    batching_ = false;
    dropPipeline();
}
