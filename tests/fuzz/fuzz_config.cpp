// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file ("config.cfg" and its INCLUDE files), through ParamList::readFile,
// and the start-up settings taken from it.
#include "FuzzInput.h"

#include "app/ParamList.h"
#include "app/Settings.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // Named as the program names it, so that "INCLUDE config.cfg" meets the file being read.
    const QString path = fuzz::inputFile(data, size, QStringLiteral("config.cfg"));
    // Relative INCLUDE names are taken from the working folder, as at start-up.
    static const bool inFolder = QDir::setCurrent(QFileInfo(path).absolutePath());
    Q_UNUSED(inFolder);
    ParamList params;
    params.readFile(path);
    Settings s;
    s.derive(params);
    const QString cfg = configFilePath(params, QFileInfo(path).absolutePath());
    Q_UNUSED(cfg);
    for (const ParamList::Entry &e : params.entries()) {
        const QString v = params.valueNoCase(e.key);
        const QStringList rests = params.restsOf(e.key);
        Q_UNUSED(v);
        Q_UNUSED(rests);
    }
    return 0;
}
