// A program folder holding the message catalogue built from the shipped
// texts, opened as the running program opens it, with a scripted user
// interface answering every box. Restores the globals it changed.
#pragma once

#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "db/catalogue.h"
#include "tools/admin/Admin.h"

#include <QTemporaryDir>

namespace ravelo::test {

// The shipped text of a message id ("" when there is none).
inline QString shippedText(const admin::MsgTexts &texts, const QString &id)
{
    for (const auto &t : texts)
        if (t.first == id)
            return t.second;
    return QString();
}

class CatalogueFixture
{
public:
    CatalogueFixture()
    {
        if (!m_dir.isValid())
            return;
        ui.install();
        setProgramDir(m_dir.path());
        gIniFile = m_dir.filePath(QStringLiteral("KQPARAM.INI"));
        gLogFile = m_dir.filePath(QStringLiteral("Ravelo.LOG"));
        gErrFile = m_dir.filePath(QStringLiteral("Ravelo.ERR"));
        texts = admin::ReadCatalogueTexts();
        m_ok = admin::BuildCatalogue(m_dir.filePath(QStringLiteral("KQMSG.MDB")), texts) > 0 && InitMsgDB();
    }

    ~CatalogueFixture()
    {
        gMsgRs.reset();
        gMsgCmd.reset();
        gMsgCn.reset();
        setProgramDir(QString());
        ScriptedUi::uninstall();
    }

    CatalogueFixture(const CatalogueFixture &) = delete;
    CatalogueFixture &operator=(const CatalogueFixture &) = delete;

    bool ok() const { return m_ok; }
    QString dir() const { return m_dir.path(); }

    // The shipped text of a message id, read from the texts, not the catalogue.
    QString text(const QString &id) const { return shippedText(texts, id); }

    ScriptedUi ui;
    admin::MsgTexts texts;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace ravelo::test
