// What a point-of-sale ticket recovery found out about one ticket. All members
// are texts and start empty.
#pragma once

#include <QString>

namespace ravelo {

class clsTKRecoverData
{
public:
    QString TKNo;
    QString ReturnCode;
    QString ReturnMsg;
    QString TKType;
    QString TKName;
    QString TKPrice;
    QString TK_RNo;
    QString RecvNo;
    QString IssNo;

    void Clear() { *this = clsTKRecoverData(); }
};

} // namespace ravelo
