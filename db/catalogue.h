// The local message catalogue (KQMSG.MDB, table Msg).
#pragma once

#include <QString>

#include <optional>

namespace ravelo {

bool InitMsgDB();
// A value replaces its placeholder (%%1, %%2, %%3) only when given; the
// second counts only when the first is given, the third only after the second.
using MsgArg = std::optional<QString>;
QString LocalMsg(const QString &msgId, const MsgArg &v1 = std::nullopt, const MsgArg &v2 = std::nullopt,
                 const MsgArg &v3 = std::nullopt);
QString KQMSG(const QString &msgId, const MsgArg &v1 = std::nullopt, const MsgArg &v2 = std::nullopt,
              const MsgArg &v3 = std::nullopt);

} // namespace ravelo
