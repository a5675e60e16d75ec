// Process-wide state shared by every screen and module. Written only where the
// owning routine says; read everywhere on the one user-interface thread. The
// connections, the user and the terminal state are per thread: the program
// has one thread, and the ticket service gives each of its worker threads its
// own connection and the terminal of the request it serves.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace ravelo {

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
class Command;
class Recordset;

// The program's title: captions message boxes and heads reports.
inline const QString kAppTitle = QStringLiteral("票券庫存登錄");
// Program id written into the application log and checked against the rights.
inline const QString kProgID = QStringLiteral("Ravelo");
inline const QString kReleaseTag = QStringLiteral("R.200815");

// Settings and paths (InitGlobal).
inline QString gIniFile;
inline QString gLogFile;
inline QString gErrFile;
inline QString gCustName;
inline QString gCorpName;
inline QString gCalendarFmt = QStringLiteral("YYYY/MM/DD");
inline QString gDateSep = QStringLiteral("/");
inline QString gLogoFile;
inline QString gPrintCheckLogo;
inline thread_local QString gUserID;
inline QString gWSName;
inline QString gAmtFmt = QStringLiteral("#,##0");
inline QString gCaptionFile;

// Shared message and statement texts.
inline thread_local QString gMsg;
inline thread_local QString gSQL;

// Main connection and database type (InitGCNT, SetDBType).
inline QString gGCNT;
inline QString gDBPwd;
inline QString gAPID;
inline thread_local ConnectionPtr gCn;
inline QString gDBType;
inline QString gNowFunc;
inline QString gLikeChar = QStringLiteral("%");
inline QString gDateQuote = QStringLiteral("'");
inline QString gIdentitySQL;

// The ticket module's connection: the main connection unless ConnectTK opened its own.
inline thread_local ConnectionPtr gTKCn;
inline QWidget *gMainForm = nullptr;

// Message catalogue (InitMsgDB).
inline ConnectionPtr gMsgCn;
inline std::shared_ptr<Command> gMsgCmd;
inline std::shared_ptr<Recordset> gMsgRs;

// Rights hand-off (SetRight).
inline QString gMenuCnStr;
inline QString gGrpID;

// Point-of-sale terminal state, set by the hosting program.
inline thread_local QString gOPDate;
inline thread_local QString gPOSID;
inline thread_local QString gStoreID;
inline thread_local QString gTKCode1;
inline thread_local QString gTKLogFile;

// Print configuration of the list (print field selection).
inline bool gPrintCfg = false;

} // namespace ravelo
