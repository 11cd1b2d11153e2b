#include "data/changenotifier.h"

#include <QSocketNotifier>

#include "data/connection.h"
#include "data/engine.h"

namespace {
// Within a second of another station's commit, as the operator expects of a shared register.
constexpr int pollMs = 250;
}  // namespace

ChangeNotifier::ChangeNotifier(Connection &connection, const QString &channel, QObject *parent)
    : QObject(parent), connection_(connection), channel_(channel) {
    poll_.setInterval(pollMs);
    connect(&poll_, &QTimer::timeout, this, &ChangeNotifier::collect);
    attach();
}

ChangeNotifier::~ChangeNotifier() = default;

void ChangeNotifier::attach() {
    readable_.reset();
    socket_ = -1;
    if (!connection_.isConnected()) {
        poll_.start();  // listens once the connection is open
        return;
    }
    Engine &engine = connection_.engine();
    if (!engine.listen(channel_) || (socket_ = engine.noticeSocket()) < 0) {
        poll_.stop();  // one file, one station: nobody else to hear from
        return;
    }
    readable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, &ChangeNotifier::collect);
    poll_.start();
}

void ChangeNotifier::collect() {
    // A connection closed, or opened again with a socket of its own, listens afresh.
    if (!connection_.isConnected() || connection_.engine().noticeSocket() != socket_) {
        attach();
        return;
    }
    QStringList payloads;
    for (const Engine::Notice &notice : connection_.engine().takeNotices())
        if (notice.channel == channel_)
            payloads << notice.payload;
    if (!payloads.isEmpty())
        Q_EMIT changed(payloads);
}
