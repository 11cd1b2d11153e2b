#include "core/register/stationnotices.h"

#include "data/connection.h"

namespace stationnotices {

QString channel() {
    return QStringLiteral("bangdan_changed");
}

void add(Connection &connection) {
    // One notice per ticket: the server folds notices of equal text within one transaction,
    // and sends them all at its commit, never for work that was rolled back. The body is a
    // quoted text rather than dollar-quoted, which the statement layer would read as
    // parameters.
    connection.execute(
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION bangdan_notify() RETURNS trigger LANGUAGE plpgsql AS "
            "'BEGIN PERFORM pg_notify(''%1'', COALESCE(NEW.\"票号\", OLD.\"票号\")); "
            "RETURN NULL; END'")
            .arg(channel()));
    connection.execute(QStringLiteral(
        "CREATE OR REPLACE TRIGGER bangdan_changed AFTER INSERT OR UPDATE OR DELETE ON bangdan "
        "FOR EACH ROW EXECUTE FUNCTION bangdan_notify()"));
}

}  // namespace stationnotices
