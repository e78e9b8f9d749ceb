// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: parameters, settings, translation, the main window, an optional script, the loop.
#include "app/DebugLog.h"
#include "app/Settings.h"
#include "app/Translation.h"
#include "batch/BatchCtrl.h"
#include "gui/Body.h"

#include <QApplication>
#include <QDebug>
#include <QStyleFactory>
#include <QTranslator>

int main(int argc, char *argv[])
{
    installDebugLog();
    ParamList &params = globalParams();
    params.addArguments(argc, argv);

    QApplication app(argc, argv);
    QTranslator translator;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qDebug().noquote() << QCoreApplication::applicationDirPath();

    const QString cfg = configFilePath(params, QCoreApplication::applicationDirPath());
    qDebug().noquote() << "cfg file" << cfg;
    params.readFile(cfg);
    settings().derive(params);

    if (!params.contains(QStringLiteral("-e")) && loadJapaneseTranslation(translator))
        QApplication::installTranslator(&translator);
    const QString batchFile = params.value(QStringLiteral("-b"));

    Body body;
    QObject::connect(&body, &Body::finishing, &app, &QApplication::closeAllWindows);
    body.show();
    if (!batchFile.isEmpty())
        body.batchWindow()->setBatchFile(batchFile);
    if (params.contains(QStringLiteral("-x")))
        body.batchWindow()->execBatchSlot();
    return app.exec();
}
