// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// A combo box of file paths that keeps the end of a long path in view: the closed box and the
// list elide on the left, since the file name (which carries the energy) is what tells the
// entries apart, and the whole path of the current entry is the box's tool tip.
class PathComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PathComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
