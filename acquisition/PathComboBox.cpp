// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/PathComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

// Paints the closed box in two passes, first the frame and arrow, then a label whose text has been
// shortened to fit, while the popup list gets its eliding once, from its view.
PathComboBox::PathComboBox(QWidget *parent)
    : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideLeft);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int) { setToolTip(currentText()); });
}

void PathComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textRect
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only the option's copy of the text is shortened, so currentText() and the tool tip keep the
    // whole path.
    option.currentText
        = fontMetrics().elidedText(option.currentText, Qt::ElideLeft, textRect.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
