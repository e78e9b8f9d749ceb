// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

// A scroll area for rows of controls (reference rows, element rows): where there is room it
// asks for the whole width of its rows, so that none is cut at the right, but it can be made
// as narrow as a few fields, the rows then scrolling sideways, so that its window fits beside
// the image on a small screen. Its height is left to the window (a minimum height set on it).
class RowsScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit RowsScrollArea(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

private:
    // The whole width of the rows with the vertical scroll bar and the frame.
    int rowsWidth() const;
};
