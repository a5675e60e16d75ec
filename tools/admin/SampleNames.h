// The people, remarks and reasons of generated history (the demo
// installation and scale data), so that both read alike.
#pragma once

#include <QStringList>

namespace ravelo::admin::sample {

inline const QStringList kOperators{ QStringLiteral("DEMO"), QStringLiteral("A0012"), QStringLiteral("B0105") };
inline const QStringList kReceivers{ QStringLiteral("王小明"), QStringLiteral("陳美玲"), QStringLiteral("林志偉"),
                                     QStringLiteral("張雅婷") };
inline const QStringList kCashiers{ QStringLiteral("C0101"), QStringLiteral("C0102"), QStringLiteral("C0207"),
                                    QStringLiteral("C0315") };
// Most batches carry no remark: the empty texts weigh the draw.
inline const QStringList kRemarks{ QStringLiteral(""), QStringLiteral(""), QStringLiteral("週年慶"),
                                   QStringLiteral("母親節活動"), QStringLiteral("會員招待"),
                                   QStringLiteral("年終慶促銷"), QStringLiteral("補印") };
inline const QStringList kVoidReasons{ QStringLiteral("印刷瑕疵"), QStringLiteral("破損"), QStringLiteral("遺失"),
                                       QStringLiteral("污損") };

} // namespace ravelo::admin::sample
