// The stock overview: for every activity, how many numbers are in stock,
// issued, voided and sold, and how many tickets (with their value) are
// redeemed, outstanding, expired unredeemed or expiring soon, as of a date
// and optionally for one store. Computed by the database in two statements,
// whatever the number of batches and tickets.
#pragma once

#include "app/globals.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace ravelo {

struct OverviewQuery
{
    QDate asOf;    // the figures as they stood at the end of this day
    QString store; // store code (first digit of the ticket numbers); empty: every store
};

// The expiry windows, in days from the as-of date.
inline constexpr std::array<int, 3> kExpiryWindows{ 30, 60, 90 };

struct OverviewRow
{
    QString activity; // activity code (second digit of the numbers); empty on the total row
    QString name;     // the type name the list shows; "合計" on the total row

    // Numbers as the list counts them: a book once.
    qint64 received = 0;
    qint64 issued = 0;
    qint64 voided = 0;
    qint64 sold = 0;
    qint64 inStock() const { return received - issued - voided; }
    // The total of books (本) and sheets (張) together: its five numbers add
    // different units and are shown empty. Tickets and values stay summed.
    bool mixedUnits = false;

    // Tickets (a book's twelve each) and their value.
    qint64 redeemed = 0;
    double redeemedValue = 0;
    qint64 outstanding = 0; // sold, not redeemed, not expired
    double outstandingValue = 0;
    qint64 expired = 0; // sold, not redeemed, expired
    double expiredValue = 0;
    std::array<qint64, 3> expiring{}; // outstanding and expiring within each window
    std::array<double, 3> expiringValue{};

    void add(const OverviewRow &other);
};

struct OverviewMonth
{
    QDate month; // first day of the month
    qint64 sold = 0;
    qint64 redeemed = 0;
};

struct Overview
{
    OverviewQuery query;
    QList<OverviewRow> rows; // by activity code
    OverviewRow total;
    QList<OverviewMonth> months; // the twelve months up to the as-of date, oldest first
};

// The two statements of the overview (numbers by batch, tickets), as texts
// for the current database type (gDateQuote). The store code must be one
// digit or empty. Throws RvError on anything else.
QStringList OverviewStatements(const OverviewQuery &query);
// Runs them on cn and reads the figures. Throws RvError.
Overview ReadOverview(Connection &cn, const OverviewQuery &query);
// The same with the statements built beforehand (by OverviewStatements for
// this query), for a connection on another thread.
Overview ReadOverview(Connection &cn, const OverviewQuery &query, const QStringList &statements);
// The same in the failure convention, on the main connection: false after an
// error report.
bool GetOverview(const OverviewQuery &query, Overview &result);

// The conditions of the list query that brings the batches of one activity
// (all activities when empty) counted in the overview: the WHERE text the
// query dialog would build, for the stock-in list.
QString OverviewListWhere(const OverviewQuery &query, const QString &activity);

// The type name of an activity as the list shows it.
QString OverviewActivityName(const QString &activity);
// True when the numbers of the activity count books (本), not sheets (張).
bool OverviewActivityIsBooks(const QString &activity);

// The table as people read it (the screen, its report, the command line):
// column headings, each with its unit, and the texts of a row (the numbers
// of a total of books and sheets empty). The keys name
// the same columns for scripts (CSV and JSON of ravelo-admin overview).
QStringList OverviewHeaders();
QStringList OverviewKeys();
QStringList OverviewRowTexts(const OverviewRow &row);
// A value in dollars as the tables show it: whole dollars bare, else cents.
QString AmountText(double value);

} // namespace ravelo
