// The program's own modal message box: a message, an optional small table
// (a recordset on its side, or tab-separated lines) and one or two buttons.
// One shared instance; the buttons hide it, so it keeps its state between
// calls.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace ravelo {

class ElaPanel;
class FlexGrid;
class Recordset;

class frmSure : public QDialog
{
    Q_OBJECT

public:
    // Created on first use.
    static frmSure *instance();

    // True when ended with the OK button; false with Cancel, the title-bar
    // close box, or when the call failed.
    bool SHOWMSG(const QString &pvMsg, const QString &pvTitle = QStringLiteral("訊息視窗"),
                 const QString &pvReturn = QStringLiteral("Y"), Recordset *pRST = nullptr,
                 const QString &pvButtonOKTitle = QStringLiteral("確定"),
                 const QString &pvButtonCancelTitle = QStringLiteral("取消"), bool pbShortSize = false);
    // Field names down fixed column 0, one column per record from the
    // recordset's position to its end. Always false.
    bool PickRST(Recordset *pRST);
    void SetList(int pvFixedCols, int pvFixedRows, double pvFontSize);
    void AddLine(const QString &pvLine);
    void ClearMsgFrom();

    // Tests answer the dialog here: called once the window is shown and the
    // modal loop runs. Pass an empty function to remove.
    static void setTestHook(std::function<void(frmSure &)> hook);

    // The parts, by their names.
    ElaPanel *elaSure = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    ElaPanel *ela1 = nullptr;
    ElaPanel *elaMsg = nullptr;
    ElaPanel *elaList = nullptr;
    FlexGrid *fgList = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit frmSure(QWidget *parent = nullptr);
    void layoutBody();
    void finish(bool ok);

    bool m_result = false;
};

} // namespace ravelo
