#include "data/changenotifier.h"

#include <QSocketNotifier>
#include <algorithm>

#include "data/connection.h"
#include "data/engine.h"

namespace {
// Within a second of another station's commit, as the operator expects of a shared register.
constexpr int pollMs = 250;
// A server that restarts is back within seconds, and the station is to see what it missed
// within a second of that; a server away for longer is asked once a second, and no attempt
// ever waits for it.
constexpr int firstRetryMs = 250;
constexpr int longestRetryMs = 1000;
// While an attempt is under way.
constexpr int connectingPollMs = 50;
}  // namespace

ChangeNotifier::ChangeNotifier(Connection &connection, const QString &channel, QObject *parent)
    : QObject(parent), connection_(connection), channel_(channel) {
    poll_.setInterval(pollMs);
    connect(&poll_, &QTimer::timeout, this, &ChangeNotifier::collect);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &ChangeNotifier::tryReconnect);
    attach();
}

ChangeNotifier::~ChangeNotifier() = default;

void ChangeNotifier::attach() {
    readable_.reset();
    socket_ = -1;
    // Polled whatever happens here: a connection opened later, or a listen that failed while
    // the server was away, is tried again.
    poll_.start();
    if (!connection_.isConnected())
        return;
    Engine &engine = connection_.engine();
    session_ = engine.session();
    if (!engine.listen(channel_)) {
        if (!engine.connectionLost() && engine.noticeSocket() < 0)
            poll_.stop();  // one file, one station: nobody else to hear from
        return;
    }
    if ((socket_ = engine.noticeSocket()) < 0)
        return;
    readable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, &ChangeNotifier::collect);
}

void ChangeNotifier::collect() {
    if (lost_)
        return;  // the retries are under way
    if (!connection_.isConnected()) {
        attach();
        return;
    }
    Engine &engine = connection_.engine();
    if (engine.session() != session_) {
        // A statement connected again meanwhile: listen on the new session, and what was
        // missed while there was none is to be read.
        attach();
        Q_EMIT reconnected();
        return;
    }
    QStringList payloads;
    for (const Engine::Notice &notice : engine.takeNotices())
        if (notice.channel == channel_)
            payloads << notice.payload;
    if (engine.connectionLost()) {
        lost();
        return;
    }
    if (socket_ < 0)
        attach();
    if (!payloads.isEmpty())
        Q_EMIT changed(payloads);
}

void ChangeNotifier::lost() {
    // The socket is closed with the connection: nothing more to wait on.
    readable_.reset();
    socket_ = -1;
    lost_ = true;
    poll_.stop();
    retry_.setInterval(firstRetryMs);
    retry_.start();
    Q_EMIT connectionLost();
}

void ChangeNotifier::tryReconnect() {
    if (!connection_.isConnected()) {
        lost_ = false;
        attach();
        return;
    }
    switch (connection_.engine().reconnect()) {
        case Engine::Link::Up:
            break;
        case Engine::Link::Connecting:
            // Under way: looked at again shortly, the pause kept for the next failure.
            QTimer::singleShot(connectingPollMs, &retry_, [this] { tryReconnect(); });
            return;
        case Engine::Link::Down:
            if (const QString why = connection_.engine().linkProblem(); why != refusal_) {
                refusal_ = why;
                if (!why.isEmpty())
                    Q_EMIT refused(why);
            }
            retry_.setInterval(std::min(retry_.interval() * 2, longestRetryMs));
            retry_.start();
            return;
    }
    lost_ = false;
    refusal_.clear();
    attach();
    Q_EMIT reconnected();
}
