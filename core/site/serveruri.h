#pragma once

#include <QString>

// The parts of a "postgresql://" URI that decide how a station signs in and how its link is
// protected. libpq reads the URI itself; this only looks.
struct ServerUri {
    bool hasPassword = false;  // in the user part, or any setting that names a secret
    bool overNetwork = false;  // a host that is no socket folder, or a network address
    bool hasHost = false;
    QString sslMode;
};

ServerUri inspectServerUri(const QString &uri);

// A setting's name that says it holds a secret: libpq reads "password" and "sslpassword" (the
// client key's), and a file written by hand may say so in Chinese. Looked at in every case,
// and decoded again as long as that changes it, so no spelling of it slips through.
bool namesASecret(QString key);
