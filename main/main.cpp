// Ravelo: stock-in of numbered tickets. No command-line arguments are read
// but --version.
//
// RAVELO_NONINTERACTIVE=1 prints every message box to standard error instead
// of showing it (questions are answered No), so scripts and tests can watch a
// refused start without a display.
#include "app/globals.h"
#include "app/msgbox.h"
#include "app/version.h"
#include "main/bmMain.h"
#include "ui/dialogs/GuiUserInterface.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

int main(int argc, char **argv)
{
    // Before the application: it needs no display.
    if (ravelo::printedVersion(argc, argv, "Ravelo"))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelo"));
    QApplication::setApplicationVersion(QStringLiteral(RAVELO_VERSION));
    // One look on every desktop: the layout's sizes and colours assume it.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    // The platform's own dialogs (save file, printer) speak the screens'
    // language, whatever the workstation's locale.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    ravelo::GuiUserInterface gui;
    if (qEnvironmentVariable("RAVELO_NONINTERACTIVE") != QLatin1String("1"))
        ravelo::setUserInterface(&gui);

    ravelo::Main();
    if (!ravelo::gMainForm || !ravelo::gMainForm->isVisible())
        return 1;
    return app.exec();
}
