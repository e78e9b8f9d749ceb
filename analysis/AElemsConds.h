// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/ElementAnalysis.h"

#include <QFrame>

#include <memory>

namespace Ui {
class AElemsConds;
}

// The background values of the element analysis ("BG Values : "), which replace a row's
// results where its jump does not exceed the threshold. Embedded in the analyzer window.
class AElemsConds : public QFrame
{
    Q_OBJECT

public:
    explicit AElemsConds(QWidget *parent = nullptr);
    ~AElemsConds() override;

    // The five fields as doubles (text that is no number gives 0), read at every request.
    ElementAnalysis::Background values() const;

public Q_SLOTS:
    // Write a field with 6 significant digits.
    void setBGDMut(double v);
    void setBGDMutR(double v);
    void setBGDE(double v);
    void setBGROI(double v);
    void setBGNROI(double v);

private:
    std::unique_ptr<Ui::AElemsConds> ui;
};
