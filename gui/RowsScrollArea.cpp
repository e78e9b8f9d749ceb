// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RowsScrollArea.h"

#include <QScrollBar>

#include <algorithm>

RowsScrollArea::RowsScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int RowsScrollArea::rowsWidth() const
{
    const QWidget *w = widget();
    const int rows = w ? w->sizeHint().width() : 0;
    return rows + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

QSize RowsScrollArea::minimumSizeHint() const
{
    // About the first four fields of a row: enough to tell the rows apart while scrolling.
    const int narrow = 40 * fontMetrics().averageCharWidth();
    return QSize(std::min(rowsWidth(), narrow), std::max(minimumHeight(), 0));
}

QSize RowsScrollArea::sizeHint() const
{
    return QSize(rowsWidth(), std::max(minimumHeight(), QScrollArea::sizeHint().height()));
}
