-- Ravelo schema for Microsoft SQL Server, with the serial-number procedure
-- getNoNext. Batches are separated by GO lines. Safe to run again: it creates
-- only what is missing and never drops data (getNoNext is brought to its
-- current text).

IF OBJECT_ID(N'dbo.Ticket_Recv', N'U') IS NULL
CREATE TABLE dbo.Ticket_Recv (
    RNo          INT IDENTITY(1,1) PRIMARY KEY,
    RecvNo       NVARCHAR(20)  DEFAULT N'',
    GroupID      NVARCHAR(100) DEFAULT N'',
    TKType       NVARCHAR(10)  DEFAULT N'',
    TKNoB        NVARCHAR(20)  DEFAULT N'',
    TKNoE        NVARCHAR(20)  DEFAULT N'',
    IssueTKNo    NVARCHAR(20)  DEFAULT N'',
    TKCount      INT      DEFAULT 0,
    ExpiryDate   DATETIME,
    ReceiveDate  DATETIME,
    UserID       NVARCHAR(20)  DEFAULT N'',
    UpdUserID    NVARCHAR(20)  DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Recv_RecvNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Recv'))
CREATE INDEX IX_Ticket_Recv_RecvNo ON dbo.Ticket_Recv (RecvNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Recv_TKNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Recv'))
CREATE INDEX IX_Ticket_Recv_TKNo ON dbo.Ticket_Recv (TKNoB, TKNoE);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Recv_TKNoE' AND object_id = OBJECT_ID(N'dbo.Ticket_Recv'))
CREATE INDEX IX_Ticket_Recv_TKNoE ON dbo.Ticket_Recv (TKNoE);
GO

IF OBJECT_ID(N'dbo.Ticket_Issue', N'U') IS NULL
CREATE TABLE dbo.Ticket_Issue (
    RNo          INT IDENTITY(1,1) PRIMARY KEY,
    RecvNo       NVARCHAR(20)  DEFAULT N'',
    IssNo        NVARCHAR(20)  DEFAULT N'',
    GroupID      NVARCHAR(100) DEFAULT N'',
    TKType       NVARCHAR(10)  DEFAULT N'',
    TKNoB        NVARCHAR(20)  DEFAULT N'',
    TKNoE        NVARCHAR(20)  DEFAULT N'',
    TKCount      INT      DEFAULT 0,
    ExpiryDate   DATETIME,
    ReceiveDate  DATETIME,
    IssueUser    NVARCHAR(20)  DEFAULT N'',
    IssueDate    DATETIME,
    StoreID      NVARCHAR(20)  DEFAULT N'',
    UserID       NVARCHAR(20)  DEFAULT N'',
    UpdUserID    NVARCHAR(20)  DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Issue_RecvNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Issue'))
CREATE INDEX IX_Ticket_Issue_RecvNo ON dbo.Ticket_Issue (RecvNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Issue_TKNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Issue'))
CREATE INDEX IX_Ticket_Issue_TKNo ON dbo.Ticket_Issue (TKNoB, TKNoE);
GO

IF OBJECT_ID(N'dbo.Tickets', N'U') IS NULL
CREATE TABLE dbo.Tickets (
    RNo          INT IDENTITY(1,1) PRIMARY KEY,
    RecvNo       NVARCHAR(20)  DEFAULT N'',
    IssNo        NVARCHAR(20)  DEFAULT N'',
    GroupID      NVARCHAR(100) DEFAULT N'',
    TKNo         NVARCHAR(20)  DEFAULT N'',
    TKType       NVARCHAR(10)  DEFAULT N'',
    TKPrice      DECIMAL(12,2)      DEFAULT 0,
    IssueDate    DATETIME,
    SaleDate     DATETIME,
    UseDate      DATETIME,
    VoidDate     DATETIME,
    ExpiryDate   DATETIME,
    SCheckNo     NVARCHAR(30)  DEFAULT N'',
    UCheckNo     NVARCHAR(30)  DEFAULT N'',
    SShiftID     NVARCHAR(10)  DEFAULT N'',
    UShiftID     NVARCHAR(10)  DEFAULT N'',
    SPOSID       NVARCHAR(10)  DEFAULT N'',
    UPOSID       NVARCHAR(10)  DEFAULT N'',
    StoreID      NVARCHAR(20)  DEFAULT N'',
    UStoreID     NVARCHAR(20)  DEFAULT N'',
    UserID       NVARCHAR(20)  DEFAULT N'',
    IssueUser    NVARCHAR(20)  DEFAULT N'',
    SUserID      NVARCHAR(20)  DEFAULT N'',
    UUserID      NVARCHAR(20)  DEFAULT N'',
    VUserID      NVARCHAR(20)  DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    SOrderPID    NVARCHAR(30)  DEFAULT N'',
    UOrderPID    NVARCHAR(30)  DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Tickets_TKNo' AND object_id = OBJECT_ID(N'dbo.Tickets'))
CREATE INDEX IX_Tickets_TKNo ON dbo.Tickets (TKNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Tickets_RecvNo' AND object_id = OBJECT_ID(N'dbo.Tickets'))
CREATE INDEX IX_Tickets_RecvNo ON dbo.Tickets (RecvNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Tickets_UseDate' AND object_id = OBJECT_ID(N'dbo.Tickets'))
CREATE INDEX IX_Tickets_UseDate ON dbo.Tickets (UseDate);
GO

IF OBJECT_ID(N'dbo.Ticket_Log', N'U') IS NULL
CREATE TABLE dbo.Ticket_Log (
    RNo          INT IDENTITY(1,1) PRIMARY KEY,
    RecvNo       NVARCHAR(20)  DEFAULT N'',
    IssueNo      NVARCHAR(20)  DEFAULT N'',
    OPType       NVARCHAR(10)  DEFAULT N'',
    TKNo         NVARCHAR(20)  DEFAULT N'',
    TKType       NVARCHAR(10)  DEFAULT N'',
    OPDate       NVARCHAR(30)  DEFAULT N'',
    UserID       NVARCHAR(20)  DEFAULT N'',
    StoreID      NVARCHAR(20)  DEFAULT N'',
    POSID        NVARCHAR(10)  DEFAULT N'',
    CheckNo      NVARCHAR(30)  DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Log_RecvNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Log'))
CREATE INDEX IX_Ticket_Log_RecvNo ON dbo.Ticket_Log (RecvNo, OPType, TKNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Log_TKNo' AND object_id = OBJECT_ID(N'dbo.Ticket_Log'))
CREATE INDEX IX_Ticket_Log_TKNo ON dbo.Ticket_Log (TKNo);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_Ticket_Log_OPDate' AND object_id = OBJECT_ID(N'dbo.Ticket_Log'))
CREATE INDEX IX_Ticket_Log_OPDate ON dbo.Ticket_Log (OPDate, CheckNo);
GO

-- One forced redemption per ticket number.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'UX_Ticket_Log_Forced' AND object_id = OBJECT_ID(N'dbo.Ticket_Log'))
CREATE UNIQUE INDEX UX_Ticket_Log_Forced ON dbo.Ticket_Log (TKNo) WHERE OPType = N'回收';
GO

IF OBJECT_ID(N'dbo.xxNO', N'U') IS NULL
CREATE TABLE dbo.xxNO (
    NoCode       NVARCHAR(20)  NOT NULL,
    NoBy         NVARCHAR(20)  NOT NULL,
    NoNext       INT      DEFAULT 1,
    NoType       NVARCHAR(20)  DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME,
    PRIMARY KEY (NoCode, NoBy)
);
GO

IF OBJECT_ID(N'dbo.xxAPLOG', N'U') IS NULL
CREATE TABLE dbo.xxAPLOG (
    RNo          INT IDENTITY(1,1) PRIMARY KEY,
    UserID       NVARCHAR(20)  DEFAULT N'',
    LoginWS      NVARCHAR(20)  DEFAULT N'',
    ProgID       NVARCHAR(30)  DEFAULT N'',
    ActionID     NVARCHAR(30)  DEFAULT N'',
    LogMsg       NVARCHAR(1000) DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME
);
GO

IF OBJECT_ID(N'dbo.xxPARAM', N'U') IS NULL
CREATE TABLE dbo.xxPARAM (
    ParamID      NVARCHAR(30)  NOT NULL PRIMARY KEY,
    ParamValue   NVARCHAR(255) DEFAULT N'',
    ParamDesc    NVARCHAR(100) DEFAULT N'',
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF OBJECT_ID(N'dbo.KQ_User', N'U') IS NULL
CREATE TABLE dbo.KQ_User (
    UserID       NVARCHAR(20)  NOT NULL PRIMARY KEY,
    UserName     NVARCHAR(50)  DEFAULT N'',
    UserPWD      NVARCHAR(100) DEFAULT N'',
    GrpID        NVARCHAR(20)  DEFAULT N'',
    FreezeDate   DATETIME,
    Remark       NVARCHAR(255) DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_KQ_User_UserPWD' AND object_id = OBJECT_ID(N'dbo.KQ_User'))
CREATE INDEX IX_KQ_User_UserPWD ON dbo.KQ_User (UserPWD);
GO

IF OBJECT_ID(N'dbo.KQ_Right', N'U') IS NULL
CREATE TABLE dbo.KQ_Right (
    GrpID        NVARCHAR(20)  NOT NULL,
    APID         NVARCHAR(20)  NOT NULL,
    ProgID       NVARCHAR(30)  NOT NULL,
    RFlag        NVARCHAR(1)   DEFAULT N'',
    AFlag        NVARCHAR(1)   DEFAULT N'',
    DFlag        NVARCHAR(1)   DEFAULT N'',
    UFlag        NVARCHAR(1)   DEFAULT N'',
    QFlag        NVARCHAR(1)   DEFAULT N'',
    PFlag        NVARCHAR(1)   DEFAULT N'',
    FileDate     DATETIME,
    UpdDate      DATETIME,
    PRIMARY KEY (GrpID, APID, ProgID)
);
GO

-- Serial numbers per (NoCode, NoBy): numbers from 1, each handed out once.
-- The update lock with HOLDLOCK also covers the missing row, so a second
-- caller waits instead of inserting the same pair.
IF OBJECT_ID(N'dbo.getNoNext', N'P') IS NULL
EXEC('CREATE PROCEDURE dbo.getNoNext AS RETURN 0');
GO
ALTER PROCEDURE dbo.getNoNext
    @NoCode NVARCHAR(20),
    @NoBy NVARCHAR(20),
    @pNoStr NVARCHAR(30) OUTPUT,
    @pNoNext INT OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @n INT;
    BEGIN TRANSACTION;
    UPDATE dbo.xxNO WITH (UPDLOCK, HOLDLOCK)
       SET @n = NoNext = NoNext + 1, UpdDate = GETDATE()
     WHERE NoCode = @NoCode AND NoBy = @NoBy;
    IF @@ROWCOUNT = 0
    BEGIN
        INSERT INTO dbo.xxNO (NoCode, NoBy, NoNext, NoType, FileDate, UpdDate)
        VALUES (@NoCode, @NoBy, 2, N'', GETDATE(), GETDATE());
        SET @n = 2;
    END
    COMMIT TRANSACTION;
    SET @pNoNext = @n - 1;
    SET @pNoStr = @NoBy + CASE WHEN @pNoNext <= 999 THEN N'-' + RIGHT(N'00' + CAST(@pNoNext AS NVARCHAR(10)), 3)
                               ELSE CAST(@pNoNext AS NVARCHAR(10)) END;
    RETURN 0;
END
GO
