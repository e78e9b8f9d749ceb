// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

#include <QFrame>

#include <memory>

namespace Ui {
class Analyzer2;
}

// The quality window: the dark-check settings and its button, the switch of the main
// error-point list with the name of its file, and a Q-information button that does nothing
// yet. It holds fields only; the main window runs the check.
class Analyzer2 : public QFrame
{
    Q_OBJECT

public:
    explicit Analyzer2(QWidget *parent = nullptr);
    ~Analyzer2() override;

    // The fields as typed; text that is no number reads as 0.
    double darkThreshold() const;
    double histogramMax() const;
    int histogramBins() const;

Q_SIGNALS:
    void startCollectQInfo();
    void askedDarkCheck();
    void useErrPMaskToggled(bool f);

public Q_SLOTS:
    void doCollectQInfo(AnalyzeCond ac);
    void setUseErrPMaskEnabled(bool f);
    void setUseErrPMaskChecked(bool f);
    // Checked and enabled: a greyed box stays checked but switches nothing on.
    bool useErrPMask();
    void setErrPMaskFileName(QString fname);

private:
    std::unique_ptr<Ui::Analyzer2> ui;
};
