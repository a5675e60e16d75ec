// Serial numbers per (code, sub-key), the application log table and delete by
// record number.
#pragma once

#include <QString>

namespace ravelo {

class BoundSql;

bool getXXNo(const QString &noCode, const QString &noBy, long &noNext, QString &noNextStr);
// The branches of getXXNo: the server procedure getNoNext (SQL Server,
// Oracle), and counting in xxNO (Access files, SQLite).
bool getNoNext(const QString &noCode, const QString &noBy, QString &noNextStr, long *noNext = nullptr);
bool getNoMDB(const QString &noCode, const QString &noBy, long &noNext, QString *noNextStr = nullptr);
// False when the row could not be written (the error log says why): a caller
// whose work must not stand without its log row rolls it back.
bool WriteAPLog(const QString &progId, const QString &actionId, const QString &msg,
                const QString &remark = QString());
// The application-log row of the operating user and workstation (without a
// Remark when remark is null), the one statement every writer of the table
// runs: prepared once per connection where values are bound.
BoundSql APLogInsert(const QString &progId, const QString &actionId, const QString &msg,
                     const QString &remark = QString());
bool DelByRNo(const QString &table, long rno);

} // namespace ravelo
