// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/ErrPoints.h"

#include <QFrame>
#include <QRectF>
#include <QString>

#include <memory>

namespace Ui {
class SelectDataFilesAdditionalSetup;
}
class QFileDialog;

// The less used settings of one stack's data-file panel: its dark area, whether arriving
// frames are shown, whether "Live" files are passed over, and the stack's own error-point
// list, which the window owns. The list is read at construction from the file named by the
// "ErrPoints" configuration entry (any case) and whenever the user picks a definition file.
//
// The stack's loader reads the list during a load; the list's switch is atomic, its points
// are replaced only here, on the GUI thread.
class SelectDataFilesAdditionalSetup : public QFrame
{
    Q_OBJECT

public:
    explicit SelectDataFilesAdditionalSetup(QWidget *parent = nullptr);
    ~SelectDataFilesAdditionalSetup() override;

    ErrPoints &errPoints() { return errPs; }
    const ErrPoints &errPoints() const { return errPs; }
    bool showLatest() const;
    void setShowLatest(bool on);
    bool ignoreLive() const;
    QFileDialog *errPsDefDialog() const { return errPsDialog; }

Q_SIGNALS:
    void setDarkArea();
    void clearDarkArea();

public Q_SLOTS:
    // Replaces the list by the file's points, switched as "UseErrPs" stands; a file that
    // cannot be opened leaves the list empty and off and the file label empty.
    void errPsDefSelected(QString fname);
    // Switches the list, whether or not a file has been read.
    void toggledUseErrPs(bool f);
    // Shows the area in whole pixels: corners truncated towards zero.
    void darkArea(QRectF area);

private:
    std::unique_ptr<Ui::SelectDataFilesAdditionalSetup> ui;
    QFileDialog *errPsDialog;
    ErrPoints errPs;
};
