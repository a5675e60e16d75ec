-- Ravelo schema for Oracle, with the serial-number procedure getNoNext.
-- Every statement or PL/SQL block ends with a line holding only "/".
-- Safe to run again: objects are created only when missing and no data is
-- dropped (getNoNext is brought to its current text). RNo comes from one
-- sequence per table, filled in by a trigger when the insert leaves it out.

DECLARE
    PROCEDURE create_missing(p_type VARCHAR2, p_name VARCHAR2, p_ddl VARCHAR2) IS
        n NUMBER;
    BEGIN
        SELECT COUNT(*) INTO n FROM user_objects WHERE object_type = p_type AND object_name = UPPER(p_name);
        IF n = 0 THEN
            EXECUTE IMMEDIATE p_ddl;
        END IF;
    END;
BEGIN
    create_missing('TABLE', 'Ticket_Recv', 'CREATE TABLE Ticket_Recv (
            RNo          NUMBER(10) PRIMARY KEY,
            RecvNo       VARCHAR2(20)  DEFAULT '''',
            GroupID      VARCHAR2(100) DEFAULT '''',
            TKType       VARCHAR2(10)  DEFAULT '''',
            TKNoB        VARCHAR2(20)  DEFAULT '''',
            TKNoE        VARCHAR2(20)  DEFAULT '''',
            IssueTKNo    VARCHAR2(20)  DEFAULT '''',
            TKCount      NUMBER(10)      DEFAULT 0,
            ExpiryDate   DATE,
            ReceiveDate  DATE,
            UserID       VARCHAR2(20)  DEFAULT '''',
            UpdUserID    VARCHAR2(20)  DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('SEQUENCE', 'SEQ_Ticket_Recv', 'CREATE SEQUENCE SEQ_Ticket_Recv START WITH 1 INCREMENT BY 1 NOCACHE');
    create_missing('TRIGGER', 'TRG_Ticket_Recv_RNo', 'CREATE TRIGGER TRG_Ticket_Recv_RNo BEFORE INSERT ON Ticket_Recv FOR EACH ROW WHEN (NEW.RNo IS NULL) BEGIN SELECT SEQ_Ticket_Recv.NEXTVAL INTO :NEW.RNo FROM DUAL; END;');
    create_missing('INDEX', 'IX_Ticket_Recv_RecvNo', 'CREATE INDEX IX_Ticket_Recv_RecvNo ON Ticket_Recv (RecvNo)');
    create_missing('INDEX', 'IX_Ticket_Recv_TKNo', 'CREATE INDEX IX_Ticket_Recv_TKNo ON Ticket_Recv (TKNoB, TKNoE)');
    create_missing('INDEX', 'IX_Ticket_Recv_TKNoE', 'CREATE INDEX IX_Ticket_Recv_TKNoE ON Ticket_Recv (TKNoE)');
    create_missing('TABLE', 'Ticket_Issue', 'CREATE TABLE Ticket_Issue (
            RNo          NUMBER(10) PRIMARY KEY,
            RecvNo       VARCHAR2(20)  DEFAULT '''',
            IssNo        VARCHAR2(20)  DEFAULT '''',
            GroupID      VARCHAR2(100) DEFAULT '''',
            TKType       VARCHAR2(10)  DEFAULT '''',
            TKNoB        VARCHAR2(20)  DEFAULT '''',
            TKNoE        VARCHAR2(20)  DEFAULT '''',
            TKCount      NUMBER(10)      DEFAULT 0,
            ExpiryDate   DATE,
            ReceiveDate  DATE,
            IssueUser    VARCHAR2(20)  DEFAULT '''',
            IssueDate    DATE,
            StoreID      VARCHAR2(20)  DEFAULT '''',
            UserID       VARCHAR2(20)  DEFAULT '''',
            UpdUserID    VARCHAR2(20)  DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('SEQUENCE', 'SEQ_Ticket_Issue', 'CREATE SEQUENCE SEQ_Ticket_Issue START WITH 1 INCREMENT BY 1 NOCACHE');
    create_missing('TRIGGER', 'TRG_Ticket_Issue_RNo', 'CREATE TRIGGER TRG_Ticket_Issue_RNo BEFORE INSERT ON Ticket_Issue FOR EACH ROW WHEN (NEW.RNo IS NULL) BEGIN SELECT SEQ_Ticket_Issue.NEXTVAL INTO :NEW.RNo FROM DUAL; END;');
    create_missing('INDEX', 'IX_Ticket_Issue_RecvNo', 'CREATE INDEX IX_Ticket_Issue_RecvNo ON Ticket_Issue (RecvNo)');
    create_missing('INDEX', 'IX_Ticket_Issue_TKNo', 'CREATE INDEX IX_Ticket_Issue_TKNo ON Ticket_Issue (TKNoB, TKNoE)');
    create_missing('TABLE', 'Tickets', 'CREATE TABLE Tickets (
            RNo          NUMBER(10) PRIMARY KEY,
            RecvNo       VARCHAR2(20)  DEFAULT '''',
            IssNo        VARCHAR2(20)  DEFAULT '''',
            GroupID      VARCHAR2(100) DEFAULT '''',
            TKNo         VARCHAR2(20)  DEFAULT '''',
            TKType       VARCHAR2(10)  DEFAULT '''',
            TKPrice      NUMBER      DEFAULT 0,
            IssueDate    DATE,
            SaleDate     DATE,
            UseDate      DATE,
            VoidDate     DATE,
            ExpiryDate   DATE,
            SCheckNo     VARCHAR2(30)  DEFAULT '''',
            UCheckNo     VARCHAR2(30)  DEFAULT '''',
            SShiftID     VARCHAR2(10)  DEFAULT '''',
            UShiftID     VARCHAR2(10)  DEFAULT '''',
            SPOSID       VARCHAR2(10)  DEFAULT '''',
            UPOSID       VARCHAR2(10)  DEFAULT '''',
            StoreID      VARCHAR2(20)  DEFAULT '''',
            UStoreID     VARCHAR2(20)  DEFAULT '''',
            UserID       VARCHAR2(20)  DEFAULT '''',
            IssueUser    VARCHAR2(20)  DEFAULT '''',
            SUserID      VARCHAR2(20)  DEFAULT '''',
            UUserID      VARCHAR2(20)  DEFAULT '''',
            VUserID      VARCHAR2(20)  DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            SOrderPID    VARCHAR2(30)  DEFAULT '''',
            UOrderPID    VARCHAR2(30)  DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('SEQUENCE', 'SEQ_Tickets', 'CREATE SEQUENCE SEQ_Tickets START WITH 1 INCREMENT BY 1 NOCACHE');
    create_missing('TRIGGER', 'TRG_Tickets_RNo', 'CREATE TRIGGER TRG_Tickets_RNo BEFORE INSERT ON Tickets FOR EACH ROW WHEN (NEW.RNo IS NULL) BEGIN SELECT SEQ_Tickets.NEXTVAL INTO :NEW.RNo FROM DUAL; END;');
    create_missing('INDEX', 'IX_Tickets_TKNo', 'CREATE INDEX IX_Tickets_TKNo ON Tickets (TKNo)');
    create_missing('INDEX', 'IX_Tickets_RecvNo', 'CREATE INDEX IX_Tickets_RecvNo ON Tickets (RecvNo)');
    create_missing('INDEX', 'IX_Tickets_UseDate', 'CREATE INDEX IX_Tickets_UseDate ON Tickets (UseDate)');
    create_missing('TABLE', 'Ticket_Log', 'CREATE TABLE Ticket_Log (
            RNo          NUMBER(10) PRIMARY KEY,
            RecvNo       VARCHAR2(20)  DEFAULT '''',
            IssueNo      VARCHAR2(20)  DEFAULT '''',
            OPType       VARCHAR2(10)  DEFAULT '''',
            TKNo         VARCHAR2(20)  DEFAULT '''',
            TKType       VARCHAR2(10)  DEFAULT '''',
            OPDate       VARCHAR2(30)  DEFAULT '''',
            UserID       VARCHAR2(20)  DEFAULT '''',
            StoreID      VARCHAR2(20)  DEFAULT '''',
            POSID        VARCHAR2(10)  DEFAULT '''',
            CheckNo      VARCHAR2(30)  DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('SEQUENCE', 'SEQ_Ticket_Log', 'CREATE SEQUENCE SEQ_Ticket_Log START WITH 1 INCREMENT BY 1 NOCACHE');
    create_missing('TRIGGER', 'TRG_Ticket_Log_RNo', 'CREATE TRIGGER TRG_Ticket_Log_RNo BEFORE INSERT ON Ticket_Log FOR EACH ROW WHEN (NEW.RNo IS NULL) BEGIN SELECT SEQ_Ticket_Log.NEXTVAL INTO :NEW.RNo FROM DUAL; END;');
    create_missing('INDEX', 'IX_Ticket_Log_RecvNo', 'CREATE INDEX IX_Ticket_Log_RecvNo ON Ticket_Log (RecvNo, OPType, TKNo)');
    create_missing('INDEX', 'IX_Ticket_Log_TKNo', 'CREATE INDEX IX_Ticket_Log_TKNo ON Ticket_Log (TKNo)');
    create_missing('INDEX', 'IX_Ticket_Log_OPDate', 'CREATE INDEX IX_Ticket_Log_OPDate ON Ticket_Log (OPDate, CheckNo)');
    -- One forced redemption per ticket number: other rows index as NULL, which is never a duplicate.
    create_missing('INDEX', 'UX_Ticket_Log_Forced', 'CREATE UNIQUE INDEX UX_Ticket_Log_Forced ON Ticket_Log (CASE WHEN OPType = ''回收'' THEN TKNo END)');
    create_missing('TABLE', 'xxNO', 'CREATE TABLE xxNO (
            NoCode       VARCHAR2(20)  NOT NULL,
            NoBy         VARCHAR2(20)  NOT NULL,
            NoNext       NUMBER(10)      DEFAULT 1,
            NoType       VARCHAR2(20)  DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE,
            PRIMARY KEY (NoCode, NoBy)
        )');
    create_missing('TABLE', 'xxAPLOG', 'CREATE TABLE xxAPLOG (
            RNo          NUMBER(10) PRIMARY KEY,
            UserID       VARCHAR2(20)  DEFAULT '''',
            LoginWS      VARCHAR2(20)  DEFAULT '''',
            ProgID       VARCHAR2(30)  DEFAULT '''',
            ActionID     VARCHAR2(30)  DEFAULT '''',
            LogMsg       VARCHAR2(1000) DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE
        )');
    create_missing('SEQUENCE', 'SEQ_xxAPLOG', 'CREATE SEQUENCE SEQ_xxAPLOG START WITH 1 INCREMENT BY 1 NOCACHE');
    create_missing('TRIGGER', 'TRG_xxAPLOG_RNo', 'CREATE TRIGGER TRG_xxAPLOG_RNo BEFORE INSERT ON xxAPLOG FOR EACH ROW WHEN (NEW.RNo IS NULL) BEGIN SELECT SEQ_xxAPLOG.NEXTVAL INTO :NEW.RNo FROM DUAL; END;');
    create_missing('TABLE', 'xxPARAM', 'CREATE TABLE xxPARAM (
            ParamID      VARCHAR2(30)  NOT NULL PRIMARY KEY,
            ParamValue   VARCHAR2(255) DEFAULT '''',
            ParamDesc    VARCHAR2(100) DEFAULT '''',
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('TABLE', 'KQ_User', 'CREATE TABLE KQ_User (
            UserID       VARCHAR2(20)  NOT NULL PRIMARY KEY,
            UserName     VARCHAR2(50)  DEFAULT '''',
            UserPWD      VARCHAR2(100) DEFAULT '''',
            GrpID        VARCHAR2(20)  DEFAULT '''',
            FreezeDate   DATE,
            Remark       VARCHAR2(255) DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE
        )');
    create_missing('INDEX', 'IX_KQ_User_UserPWD', 'CREATE INDEX IX_KQ_User_UserPWD ON KQ_User (UserPWD)');
    create_missing('TABLE', 'KQ_Right', 'CREATE TABLE KQ_Right (
            GrpID        VARCHAR2(20)  NOT NULL,
            APID         VARCHAR2(20)  NOT NULL,
            ProgID       VARCHAR2(30)  NOT NULL,
            RFlag        VARCHAR2(1)   DEFAULT '''',
            AFlag        VARCHAR2(1)   DEFAULT '''',
            DFlag        VARCHAR2(1)   DEFAULT '''',
            UFlag        VARCHAR2(1)   DEFAULT '''',
            QFlag        VARCHAR2(1)   DEFAULT '''',
            PFlag        VARCHAR2(1)   DEFAULT '''',
            FileDate     DATE,
            UpdDate      DATE,
            PRIMARY KEY (GrpID, APID, ProgID)
        )');
END;
/

-- Serial numbers per (NoCode, NoBy): numbers from 1, each handed out once.
-- The UPDATE locks the row; a pair inserted by a concurrent caller between
-- our UPDATE and INSERT is counted by a second UPDATE.
CREATE OR REPLACE PROCEDURE getNoNext (
    pNoCode IN VARCHAR2,
    pNoBy IN VARCHAR2,
    pNoStr OUT VARCHAR2,
    pNoNext OUT NUMBER
) AS
    n NUMBER;
BEGIN
    UPDATE xxNO SET NoNext = NoNext + 1, UpdDate = SYSDATE
     WHERE NoCode = pNoCode AND NoBy = pNoBy
     RETURNING NoNext - 1 INTO n;
    IF SQL%ROWCOUNT = 0 THEN
        BEGIN
            INSERT INTO xxNO (NoCode, NoBy, NoNext, NoType, FileDate, UpdDate)
            VALUES (pNoCode, pNoBy, 2, NULL, SYSDATE, SYSDATE);
            n := 1;
        EXCEPTION
            WHEN DUP_VAL_ON_INDEX THEN
                UPDATE xxNO SET NoNext = NoNext + 1, UpdDate = SYSDATE
                 WHERE NoCode = pNoCode AND NoBy = pNoBy
                 RETURNING NoNext - 1 INTO n;
        END;
    END IF;
    pNoNext := n;
    IF n <= 999 THEN
        pNoStr := pNoBy || '-' || LPAD(TO_CHAR(n), 3, '0');
    ELSE
        pNoStr := pNoBy || TO_CHAR(n);
    END IF;
END;
/
