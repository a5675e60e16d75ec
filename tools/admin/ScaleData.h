// Scale data: a main database of a chosen size, for measuring the program
// against the database's own speed.
#pragma once

#include <QDate>
#include <QtGlobal>

namespace ravelo {
class Connection;
}

namespace ravelo::admin {

struct ScaleSize
{
    int batches = 0;        // stock-in batches
    qint64 tickets = 0;     // Tickets rows, exactly
    quint32 seed = 1;       // the same seed and day give the same data
    QDate today;            // invalid: the current date
    // Also what the settlement and audit between stores look at: about a
    // third of the redemptions at another store than the ticket's, the
    // time of each redemption in UpdDate, bursts of 35 redemptions at one
    // till within six minutes, and forced redemptions of sold and of unsold
    // tickets. Drawn from a random sequence of their own: every other row
    // and value is the same as without.
    bool crossStore = false;
};

struct ScaleCounts
{
    qint64 batches = 0;
    qint64 issues = 0;
    qint64 tickets = 0;
    qint64 voids = 0;
    qint64 sold = 0;     // Tickets rows with a sale date
    qint64 redeemed = 0; // Tickets rows with a use date
    qint64 crossStore = 0; // redeemed at another store than the ticket's (crossStore)
    qint64 bursts = 0;     // runs of 35 redemptions at one till within six minutes (crossStore)
    qint64 forced = 0;     // forced redemptions in Ticket_Log (crossStore)
};

// Fills an empty main database (the schema is applied first) with stock-in
// batches spread over the years before today, their issue batches, one
// Tickets row per issued sheet and twelve per issued book, sales,
// redemptions, expired tickets and voids of unissued tickets, in the
// proportions of the demo installation. One transaction: on failure nothing
// is written. Throws RvError (also when the database already holds batches
// or tickets).
ScaleCounts CreateScaleData(Connection &cn, const ScaleSize &size);

} // namespace ravelo::admin
