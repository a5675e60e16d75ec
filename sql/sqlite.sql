-- Ravelo schema for SQLite (the embedded default).
-- Safe to run again: it creates only what is missing and never drops data.
-- Dates are kept as the text 'YYYY/MM/DD hh:mm:ss' that the program writes,
-- so date columns are TEXT (a DATETIME column would turn some texts into numbers).
-- Text columns default to '' but accept NULL: older databases hold NULLs and
-- the program reads a NULL as the empty text.

CREATE TABLE IF NOT EXISTS Ticket_Recv (
    RNo          INTEGER PRIMARY KEY AUTOINCREMENT,
    RecvNo       VARCHAR(20)  DEFAULT '',
    GroupID      VARCHAR(100) DEFAULT '',
    TKType       VARCHAR(10)  DEFAULT '',
    TKNoB        VARCHAR(20)  DEFAULT '',
    TKNoE        VARCHAR(20)  DEFAULT '',
    IssueTKNo    VARCHAR(20)  DEFAULT '',
    TKCount      INTEGER      DEFAULT 0,
    ExpiryDate   TEXT,
    ReceiveDate  TEXT,
    UserID       VARCHAR(20)  DEFAULT '',
    UpdUserID    VARCHAR(20)  DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);
CREATE INDEX IF NOT EXISTS IX_Ticket_Recv_RecvNo ON Ticket_Recv (RecvNo);
CREATE INDEX IF NOT EXISTS IX_Ticket_Recv_TKNo ON Ticket_Recv (TKNoB, TKNoE);
CREATE INDEX IF NOT EXISTS IX_Ticket_Recv_TKNoE ON Ticket_Recv (TKNoE);

CREATE TABLE IF NOT EXISTS Ticket_Issue (
    RNo          INTEGER PRIMARY KEY AUTOINCREMENT,
    RecvNo       VARCHAR(20)  DEFAULT '',
    IssNo        VARCHAR(20)  DEFAULT '',
    GroupID      VARCHAR(100) DEFAULT '',
    TKType       VARCHAR(10)  DEFAULT '',
    TKNoB        VARCHAR(20)  DEFAULT '',
    TKNoE        VARCHAR(20)  DEFAULT '',
    TKCount      INTEGER      DEFAULT 0,
    ExpiryDate   TEXT,
    ReceiveDate  TEXT,
    IssueUser    VARCHAR(20)  DEFAULT '',
    IssueDate    TEXT,
    StoreID      VARCHAR(20)  DEFAULT '',
    UserID       VARCHAR(20)  DEFAULT '',
    UpdUserID    VARCHAR(20)  DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);
CREATE INDEX IF NOT EXISTS IX_Ticket_Issue_RecvNo ON Ticket_Issue (RecvNo);
CREATE INDEX IF NOT EXISTS IX_Ticket_Issue_TKNo ON Ticket_Issue (TKNoB, TKNoE);

CREATE TABLE IF NOT EXISTS Tickets (
    RNo          INTEGER PRIMARY KEY AUTOINCREMENT,
    RecvNo       VARCHAR(20)  DEFAULT '',
    IssNo        VARCHAR(20)  DEFAULT '',
    GroupID      VARCHAR(100) DEFAULT '',
    TKNo         VARCHAR(20)  DEFAULT '',
    TKType       VARCHAR(10)  DEFAULT '',
    TKPrice      NUMERIC      DEFAULT 0,
    IssueDate    TEXT,
    SaleDate     TEXT,
    UseDate      TEXT,
    VoidDate     TEXT,
    ExpiryDate   TEXT,
    SCheckNo     VARCHAR(30)  DEFAULT '',
    UCheckNo     VARCHAR(30)  DEFAULT '',
    SShiftID     VARCHAR(10)  DEFAULT '',
    UShiftID     VARCHAR(10)  DEFAULT '',
    SPOSID       VARCHAR(10)  DEFAULT '',
    UPOSID       VARCHAR(10)  DEFAULT '',
    StoreID      VARCHAR(20)  DEFAULT '',
    UStoreID     VARCHAR(20)  DEFAULT '',
    UserID       VARCHAR(20)  DEFAULT '',
    IssueUser    VARCHAR(20)  DEFAULT '',
    SUserID      VARCHAR(20)  DEFAULT '',
    UUserID      VARCHAR(20)  DEFAULT '',
    VUserID      VARCHAR(20)  DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    SOrderPID    VARCHAR(30)  DEFAULT '',
    UOrderPID    VARCHAR(30)  DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);
CREATE INDEX IF NOT EXISTS IX_Tickets_TKNo ON Tickets (TKNo);
-- "TKNo like 'head%'" (a book's tickets): SQLite's LIKE ignores case, so it can
-- use only an index of the same (NOCASE) collation; ticket numbers are digits,
-- so both orders agree. An index and not "PRAGMA case_sensitive_like": it
-- serves every program that opens the file, and LIKE keeps its meaning in the
-- other statements (the query conditions).
CREATE INDEX IF NOT EXISTS IX_Tickets_TKNo_Like ON Tickets (TKNo COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS IX_Tickets_RecvNo ON Tickets (RecvNo);
-- The redemptions of a period (the settlement and audit between stores).
CREATE INDEX IF NOT EXISTS IX_Tickets_UseDate ON Tickets (UseDate);

CREATE TABLE IF NOT EXISTS Ticket_Log (
    RNo          INTEGER PRIMARY KEY AUTOINCREMENT,
    RecvNo       VARCHAR(20)  DEFAULT '',
    IssueNo      VARCHAR(20)  DEFAULT '',
    OPType       VARCHAR(10)  DEFAULT '',
    TKNo         VARCHAR(20)  DEFAULT '',
    TKType       VARCHAR(10)  DEFAULT '',
    OPDate       VARCHAR(30)  DEFAULT '',
    UserID       VARCHAR(20)  DEFAULT '',
    StoreID      VARCHAR(20)  DEFAULT '',
    POSID        VARCHAR(10)  DEFAULT '',
    CheckNo      VARCHAR(30)  DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);
CREATE INDEX IF NOT EXISTS IX_Ticket_Log_RecvNo ON Ticket_Log (RecvNo, OPType, TKNo);
CREATE INDEX IF NOT EXISTS IX_Ticket_Log_TKNo ON Ticket_Log (TKNo);
-- Bill numbers attached afterwards find their rows by business date and bill.
CREATE INDEX IF NOT EXISTS IX_Ticket_Log_OPDate ON Ticket_Log (OPDate, CheckNo);
-- One forced redemption per ticket number: two terminals forcing the same
-- ticket at once cannot both pay it out.
CREATE UNIQUE INDEX IF NOT EXISTS UX_Ticket_Log_Forced ON Ticket_Log (TKNo) WHERE OPType = '回收';

CREATE TABLE IF NOT EXISTS xxNO (
    NoCode       VARCHAR(20)  NOT NULL,
    NoBy         VARCHAR(20)  NOT NULL,
    NoNext       INTEGER      DEFAULT 1,
    NoType       VARCHAR(20)  DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT,
    PRIMARY KEY (NoCode, NoBy)
);

CREATE TABLE IF NOT EXISTS xxAPLOG (
    RNo          INTEGER PRIMARY KEY AUTOINCREMENT,
    UserID       VARCHAR(20)  DEFAULT '',
    LoginWS      VARCHAR(20)  DEFAULT '',
    ProgID       VARCHAR(30)  DEFAULT '',
    ActionID     VARCHAR(30)  DEFAULT '',
    LogMsg       VARCHAR(1000) DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT
);

CREATE TABLE IF NOT EXISTS xxPARAM (
    ParamID      VARCHAR(30)  NOT NULL PRIMARY KEY,
    ParamValue   VARCHAR(255) DEFAULT '',
    ParamDesc    VARCHAR(100) DEFAULT '',
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);

CREATE TABLE IF NOT EXISTS KQ_User (
    UserID       VARCHAR(20)  NOT NULL PRIMARY KEY,
    UserName     VARCHAR(50)  DEFAULT '',
    UserPWD      VARCHAR(100) DEFAULT '',
    GrpID        VARCHAR(20)  DEFAULT '',
    FreezeDate   TEXT,
    Remark       VARCHAR(255) DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT
);
CREATE INDEX IF NOT EXISTS IX_KQ_User_UserPWD ON KQ_User (UserPWD);

CREATE TABLE IF NOT EXISTS KQ_Right (
    GrpID        VARCHAR(20)  NOT NULL,
    APID         VARCHAR(20)  NOT NULL,
    ProgID       VARCHAR(30)  NOT NULL,
    RFlag        VARCHAR(1)   DEFAULT '',
    AFlag        VARCHAR(1)   DEFAULT '',
    DFlag        VARCHAR(1)   DEFAULT '',
    UFlag        VARCHAR(1)   DEFAULT '',
    QFlag        VARCHAR(1)   DEFAULT '',
    PFlag        VARCHAR(1)   DEFAULT '',
    FileDate     TEXT,
    UpdDate      TEXT,
    PRIMARY KEY (GrpID, APID, ProgID)
);

-- Tills of the ticket service: each calls with its own token, kept only as the
-- SHA-256 of the token (hexadecimal). The till's store comes from this row,
-- never from the request. A revoked till keeps its row.
CREATE TABLE IF NOT EXISTS POS_Till (
    StoreID      VARCHAR(20)  NOT NULL,
    POSID        VARCHAR(10)  NOT NULL,
    TokenHash    VARCHAR(64)  NOT NULL,
    Remark       VARCHAR(255) DEFAULT '',
    RevokeDate   TEXT,
    FileDate     TEXT,
    UpdDate      TEXT,
    PRIMARY KEY (StoreID, POSID)
);
CREATE UNIQUE INDEX IF NOT EXISTS IX_POS_Till_TokenHash ON POS_Till (TokenHash);

-- What a till may say of itself and how it has used staff cards: the
-- business days it may name (the service's date minus DaysBack to plus
-- DaysAhead), and its staff-card failures in a row with the time (ms since
-- 1970, the service's clock) before which it may not try another card.
-- A till without a row has the defaults.
CREATE TABLE IF NOT EXISTS POS_TillGuard (
    StoreID      VARCHAR(20)  NOT NULL,
    POSID        VARCHAR(10)  NOT NULL,
    DaysBack     INTEGER      DEFAULT 1,
    DaysAhead    INTEGER      DEFAULT 0,
    CardFails    INTEGER      DEFAULT 0,
    CardRetryAt  INTEGER      DEFAULT 0,
    PRIMARY KEY (StoreID, POSID)
);

-- One row per request of a till with an idempotency key on a business day,
-- written with the operation in one transaction and holding its answer;
-- later copies get that answer. ClaimedAt (milliseconds since 1970, the
-- service's clock) is when it ran: a key answers again for a day after it.
-- A row without answer is a claim of an earlier version of the service.
CREATE TABLE IF NOT EXISTS POS_Request (
    StoreID      VARCHAR(20)  NOT NULL,
    POSID        VARCHAR(10)  NOT NULL,
    IdemKey      VARCHAR(100) NOT NULL,
    OPDay        VARCHAR(10)  NOT NULL,
    Operation    VARCHAR(20)  DEFAULT '',
    RequestHash  VARCHAR(64)  DEFAULT '',
    ClaimedAt    INTEGER       DEFAULT 0,
    HttpStatus   INTEGER,
    Answer       TEXT,
    FileDate     TEXT,
    UpdDate      TEXT,
    PRIMARY KEY (StoreID, POSID, IdemKey, OPDay)
);
