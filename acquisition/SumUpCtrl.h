// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/ImageSumUp.h"

#include <QFrame>
#include <QVector>

#include <memory>

namespace Ui {
class SumUpCtrl;
}

// The list of I1 frame ranges that the image sum-up adds ("Sum Up Control"): "From" and "To"
// fields, "Add" and "Del", and the list as entries "from-to". Embedded in the analyzer window.
class SumUpCtrl : public QFrame
{
    Q_OBJECT

public:
    explicit SumUpCtrl(QWidget *parent = nullptr);
    ~SumUpCtrl() override;

    const QVector<ImageSumUp::FrameRange> &ranges() const { return list; }

public Q_SLOTS:
    // Appends the range of the two fields (no check: from >= to is an empty range). The
    // entry shown stays current, so that "Del" removes the one the user sees.
    void add();
    // Removes the current entry; the one before it (or the first) becomes current.
    void del();
    // The two fields take the range, then "Add" (the batch command's way to add a range).
    void addRange(ImageSumUp::FrameRange range);
    // Removes every entry.
    void clear();

private:
    std::unique_ptr<Ui::SumUpCtrl> ui;
    QVector<ImageSumUp::FrameRange> list;
};
