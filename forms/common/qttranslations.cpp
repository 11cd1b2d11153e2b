#include "forms/common/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtChineseTranslations(QCoreApplication &application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The translators live as long as the application that uses them.
    auto *translator = new QTranslator(&application);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // The other Qt modules' texts (serial port, help) come in a catalogue of their own.
    auto *modules = new QTranslator(&application);
    if (modules->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(modules);
    else
        delete modules;
    // Dates and numbers in the standard dialogs follow the same language.
    QLocale::setDefault(chinese);
    return true;
}
