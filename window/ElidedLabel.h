// A label for texts from the service: shown whole when they fit, cut with "…" when not, and
// never wider than the frame gives it.
#pragma once

#include <QLabel>

namespace zelvar {

// text() stays the whole text; only what is drawn is cut. Its size hints do not depend on the
// text, so a user name of any length leaves the window's layout as it is.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What is drawn in the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override; // the whole text as a tooltip when it is cut
};

} // namespace zelvar
