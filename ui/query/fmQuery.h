// The query conditions dialog of the stock-in list: ten condition fields give
// the WHERE text; the matching records of the table are counted, an empty
// result is refused and a large one asked about. Created per call.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ravelo {

class ElaPanel;

// The condition texts, as the fields hold them.
struct QueryConditions
{
    QString receiveDateB, receiveDateE;
    QString tkNoB, tkNoE;
    QString tkCode1, tkCode2, tkCode3;
    QString userID;
    QString expiryDateB, expiryDateE;
};

// " Where  1 = 1 " followed by one fragment per non-empty condition: dates
// through QuotDate, every other value through QuotText (the operator as
// '%text%' for LIKE).
QString QueryWhere(const QueryConditions &c);
// "Select count(*) From <table><where>".
QString QueryCountSQL(const QString &table, const QString &where);

class fmQuery : public QDialog
{
    Q_OBJECT

public:
    explicit fmQuery(QWidget *parent = nullptr);
    ~fmQuery() override;

    // Shows a new dialog modally on pvQueryTable. True when the user
    // confirmed a query that matches at least one record: pvWhere then holds
    // the WHERE text (to append to a SELECT ... FROM pvQueryTable) and
    // pvRecCount the count. False on cancel (button or Esc) or error.
    static bool SetQuery(const QString &pvQueryTable, QString &pvWhere, double &pvRecCount,
                         QWidget *parent = nullptr);

    // Tests answer the dialog here: called once the modal loop runs. Pass an
    // empty function to remove.
    static void setTestHook(std::function<void(fmQuery &)> hook);

    // Above this count the user is asked before the query is accepted.
    static constexpr int kMaxBrowseCount = 2000;
    int MaxBrowseCount = kMaxBrowseCount;

    // The query's count check, also for conditions given without the
    // dialog: the matching records of table are counted; none says
    // "找不到資料", more than maxBrowse asks whether to browse them. True to
    // go on, with the count. Throws RvError when the count fails.
    static bool CheckQueryCount(const QString &table, const QString &where, int maxBrowse, double &count);

    QueryConditions conditions() const;
    QString queryTable() const { return m_table; }
    // What the last accepted query gave.
    QString acceptedWhere() const { return m_where; }
    double acceptedCount() const { return m_recCount; }

    // The fields and buttons, by their names.
    QLineEdit *txtReceiveDateB = nullptr;
    QLineEdit *txtReceiveDateE = nullptr;
    QLineEdit *txtTKNoB = nullptr;
    QLineEdit *txtTKNoE = nullptr;
    QLineEdit *txtTKCode1 = nullptr;
    QLineEdit *txtTKCode2 = nullptr;
    QLineEdit *txtTKCode3 = nullptr;
    QLineEdit *txtUserID = nullptr;
    QLineEdit *txtExpiryDateB = nullptr;
    QLineEdit *txtExpiryDateE = nullptr;
    // 0 入庫日期-起, 1 入庫日期-迄, 2 有效期限-起, 3 有效期限-迄.
    QPushButton *cmdSelectDate[4] = {};
    QPushButton *cmdClearText = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    ElaPanel *elaMsg = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdClearText_Click();
    void cmdSelectDate_Click(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    QLineEdit *addField(const char *name, const QRect &place);
    QLabel *addLabel(const char *name, const QString &caption, int left, const QRect &fieldPlace);
    bool checkDate(QLineEdit *field, const QString &message);
    bool checkDigits(QLineEdit *field, int length, const QString &lengthMessage, const QString &numberMessage);
    bool checkUserID();

    QString m_table;
    QString m_where;
    double m_recCount = 0;
};

} // namespace ravelo
