// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

// A scroll area for a column of controls: it scrolls up and down only and is always wide
// enough for its widget's minimum width and the vertical scroll bar, following the widget as
// its texts (a translation, a longer title) change, so that nothing of the column is cut off
// at the side. It resizes its widget to the viewport (widgetResizable), never below the
// widget's natural height: what does not fit is scrolled, not squeezed.
class VerticalScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit VerticalScrollArea(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The scroll bar's and the frame's width added to a width of the widget.
    int withBar(int widgetWidth) const;
};
