// Serial numbers per (code, sub-key), the application log table and delete by
// record number.
#pragma once

#include <QString>

namespace ravelo {

bool getXXNo(const QString &noCode, const QString &noBy, long &noNext, QString &noNextStr);
void WriteAPLog(const QString &progId, const QString &actionId, const QString &msg,
                const QString &remark = QString());
bool DelByRNo(const QString &table, long rno);

} // namespace ravelo
